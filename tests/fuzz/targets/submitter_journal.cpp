// A long record's submitter journal ("<key>.json") as a crash or another
// version left it, as the start-up check reads it for a draft to bring
// back: a draft counts only when the journal holds one with text, for this
// very session folder, and no deletion. "@IDENTITY@" in the input stands for
// the session folder's identity, so a draft of this folder can be written.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using velmora::LongRecordSubmitter;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(submitter_journal)
{
    const QString journals = velmora::fuzz::scratchPath(QStringLiteral("submitter"));
    const QString session = velmora::fuzz::scratchPath(QStringLiteral("sessions/Weekly"));
    QDir().mkpath(journals);
    QDir().mkpath(session);
    const std::optional<QString> identity = LongRecordSubmitter::fileIdentity(session);
    require(identity.has_value(), "a session folder has an identity");
    QByteArray bytes = input.toByteArray();
    bytes.replace("@IDENTITY@", identity->toUtf8());

    QFile file(QDir(journals).filePath(LongRecordSubmitter::key(session) + QStringLiteral(".json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return;
    file.close();
    const bool draft = LongRecordSubmitter::hasJournaledDraft(journals, session);
    require(LongRecordSubmitter::hasJournaledDraft(journals, session) == draft,
        "a journal reads the same twice");
    if (!draft)
        return;
    const QJsonObject journal = QJsonDocument::fromJson(bytes).object();
    const QJsonObject kept = journal.value(QStringLiteral("draft")).toObject();
    require(!kept.value(QStringLiteral("text")).toString().trimmed().isEmpty(),
        "a draft brought back has text");
    require(kept.value(QStringLiteral("sessionIdentity")).toString() == *identity,
        "a draft is of this folder");
    require(journal.value(QStringLiteral("deletionToken")).isUndefined()
            || journal.value(QStringLiteral("deletionToken")).isNull(),
        "a deleted record's draft is not brought back");
}
