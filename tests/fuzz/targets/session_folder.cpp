// A session folder as a crash left it, read the way the application opens
// a session: the manifest, the published and edited transcripts, an edit's
// pending commit and a continuation's journal, each a part of the input
// (NUL-separated, in that order; an empty part is no file). The repairs the
// first load makes are complete: a second load finds the same session and
// changes no file.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/Clock.h"

#include <QDir>
#include <QFile>

using Store = velmora::LongSessionTranscriptStore;
using velmora::fuzz::require;

namespace {

const QStringList& fileNames()
{
    static const QStringList names { Store::manifestFileName(), Store::rawFileName(),
        Store::editedRawFileName(), Store::pendingEditedRawFileName(), Store::continuationJournalFileName() };
    return names;
}

// Every file of the folder with its bytes.
std::map<QString, QByteArray> files(const QString& folder)
{
    std::map<QString, QByteArray> all;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile file(dir.filePath(name));
        all[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    return all;
}

} // namespace

VELMORA_FUZZ_TARGET(session_folder)
{
    const QString folder = velmora::fuzz::scratchPath(QStringLiteral("session"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QList<QByteArray> parts = input.toByteArray().split('\0');
    for (qsizetype i = 0; i < fileNames().size() && i < parts.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        QFile file(folder + u'/' + fileNames()[i]);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(parts[i].data(), parts[i].size());
    }

    static velmora::GateFileManager gate([] { return velmora::AppLanguage::en; });
    static const velmora::LongSessionNoRecordPresentation records;
    static const Store::Environment environment { velmora::Clock::system(), gate, records };
    const Store store(folder, environment);

    const auto first = store.load();
    const auto repaired = files(folder);
    const auto second = store.load();
    require(first.has_value() == second.has_value(), "a session that loaded once loads again");
    // As stored: a repair's time stamp holds milliseconds until it is written.
    if (first)
        require(second->encode() == first->encode(), "a second load finds the same session");
    require(files(folder) == repaired, "a second load repairs nothing");
}
