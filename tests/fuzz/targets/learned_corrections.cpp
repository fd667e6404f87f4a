// The learned-correction store's file ("learned-corrections-v1.json") as a
// crash, another version or a synced copy left it: the store opens on it,
// keeps at most its bound of entries with counts above zero and at most its
// bound of contexts each, and what it writes back opens again as the same
// entries.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"

#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

using velmora::LearnedCorrectionStore;
using velmora::fuzz::require;

namespace {

// The entries as the file keeps them: times to the second.
QList<LearnedCorrectionStore::Entry> toTheSecond(QList<LearnedCorrectionStore::Entry> entries)
{
    for (LearnedCorrectionStore::Entry& entry : entries) {
        for (QDateTime* date : { &entry.firstSeen, &entry.lastSeen }) {
            if (date->isValid())
                *date = QDateTime::fromSecsSinceEpoch(date->toSecsSinceEpoch(), QTimeZone::utc());
        }
    }
    return entries;
}

} // namespace

VELMORA_FUZZ_TARGET(learned_corrections, velmora::fuzz::Needs::coreApplication)
{
    const QString folder = velmora::fuzz::scratchPath(QStringLiteral("learned-corrections"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile file(folder + u'/' + LearnedCorrectionStore::kFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(input.data(), input.size()) != input.size())
        return;
    file.close();

    velmora::NotificationCenter notifications;
    QList<LearnedCorrectionStore::Entry> entries;
    {
        LearnedCorrectionStore store(folder, notifications);
        entries = store.allEntries();
        require(entries.size() <= LearnedCorrectionStore::kMaximumEntries,
            "the store keeps at most its bound");
        for (const LearnedCorrectionStore::Entry& entry : entries) {
            require(entry.count > 0, "a pair was seen at least once");
            require(entry.contexts.size() <= LearnedCorrectionStore::kMaximumContexts,
                "a pair keeps at most its bound of contexts");
        }
        LearnedCorrectionStore::groupedByReplacement(entries);
        store.eligibleRules(QString());
        // Rewriting the same entries is no change; one entry fewer is.
        require(!store.replaceAllEntries(entries, false), "the same entries change nothing");
        if (!entries.isEmpty()) {
            QList<LearnedCorrectionStore::Entry> fewer = entries;
            fewer.removeLast();
            require(store.replaceAllEntries(fewer, false), "one entry fewer is a change");
            require(store.allEntries() == fewer, "the store holds what it was given");
            entries = fewer;
        }
    }
    if (entries.isEmpty())
        return;
    LearnedCorrectionStore reopened(folder, notifications);
    require(toTheSecond(reopened.allEntries()) == toTheSecond(entries),
        "what the store wrote opens again as the same entries");
}
