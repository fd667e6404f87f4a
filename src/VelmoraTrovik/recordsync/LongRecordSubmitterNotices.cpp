#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <mutex>

namespace velmora {

// What the submitter tells of refusals and outside edits: the lasting ones it
// keeps, and the notifications that carry them to the window.

void LongRecordSubmitter::tellRefusal(const QString& journalKey, const QString& sessionDirectory,
    const Error& error, std::optional<QString> keptIn)
{
    const Refusal refusal { CanonicalPath::standardized(sessionDirectory), error, std::move(keptIn) };
    {
        std::lock_guard guard(m_lock);
        const auto told = m_toldRefusals.find(journalKey);
        if (told != m_toldRefusals.end() && told->second == refusal)
            return;
        m_toldRefusals.insert_or_assign(journalKey, refusal);
        // Unjournaled, it is still said until the process ends.
        if (auto journal = m_journals.read(journalKey); journal && journal->refusal != refusal) {
            journal->refusal = refusal;
            (void)m_journals.write(*journal, journalKey);
        }
    }
    if (m_env.archiveRefused)
        m_env.archiveRefused(sessionDirectory, error);
}

void LongRecordSubmitter::tellRefusalEnded(const QString& journalKey, const QString& sessionDirectory)
{
    {
        std::lock_guard guard(m_lock);
        m_wordsRefusedBy.erase(journalKey);
        bool lasted = m_toldRefusals.erase(journalKey) > 0;
        if (auto journal = m_journals.read(journalKey); journal && journal->refusal) {
            journal->refusal.reset();
            (void)m_journals.write(*journal, journalKey);
            lasted = true;
        }
        if (!lasted)
            return;
    }
    if (m_env.archiveRefusalEnded)
        m_env.archiveRefusalEnded(sessionDirectory);
}

void LongRecordSubmitter::tellRootGone(const QString& journalKey, const Content& content, const Error& error)
{
    if (error.is(SubmissionError::scopeChanged) && rootGoneFromItsPath(content))
        tellRefusal(journalKey, content.sessionDirectory,
            Error(FileError::make(FileErrorCode::rootMoved, content.context.root)));
}

void LongRecordSubmitter::tellWriteFailed(
    const QString& journalKey, const QString& sessionDirectory, const Error& error)
{
    if (error.as<SubmissionError>() || error.isCancelled())
        return;
    const Refusal refusal { CanonicalPath::standardized(sessionDirectory), error, std::nullopt, true };
    {
        std::lock_guard guard(m_lock);
        const auto told = m_toldRefusals.find(journalKey);
        if (told != m_toldRefusals.end() && (!told->second.failedWrite || told->second == refusal))
            return;
        m_toldRefusals.insert_or_assign(journalKey, refusal);
    }
    if (m_env.archiveRefused)
        m_env.archiveRefused(sessionDirectory, error);
}

void LongRecordSubmitter::tellOutsideEditsMet(const QString& sessionDirectory, bool editKeptAside) const
{
    if (m_env.outsideEditsMet)
        m_env.outsideEditsMet(sessionDirectory, editKeptAside);
}

std::optional<QString> LongRecordSubmitter::editorWordsKeptAside(const QString& journalKey) const
{
    std::lock_guard guard(m_lock);
    const auto told = m_toldRefusals.find(journalKey);
    if (told == m_toldRefusals.end() || told->second.failedWrite
        || !told->second.error.is(LongSessionRecordArchive::ArchiveError::archivedDocumentChangedDuringWrite))
        return std::nullopt;
    return told->second.keptIn.value_or(QString());
}

std::optional<LongRecordSubmitter::Refusal> LongRecordSubmitter::lastingRefusal(
    const QString& sessionDirectory) const
{
    std::lock_guard guard(m_lock);
    const auto told = m_toldRefusals.find(key(sessionDirectory));
    if (told == m_toldRefusals.end())
        return std::nullopt;
    return told->second;
}

QList<LongRecordSubmitter::Refusal> LongRecordSubmitter::lastingRefusals() const
{
    std::lock_guard guard(m_lock);
    QList<Refusal> refusals;
    for (const auto& [journalKey, refusal] : m_toldRefusals)
        refusals.append(refusal);
    return refusals;
}

LongRecordSubmitter::ArchiveRefusalNotice LongRecordSubmitter::postingArchiveRefusals(NotificationCenter& center)
{
    return [&center](const QString& sessionDirectory, const Error& error) {
        QVariantMap userInfo { { QStringLiteral("sessionDirectory"), sessionDirectory } };
        if (const auto* kind = error.as<LongSessionRecordArchive::ArchiveError>()) {
            userInfo.insert(QStringLiteral("archiveError"), int(*kind));
        } else if (const auto* file = error.as<FileError>()) {
            userInfo.insert(QStringLiteral("fileErrorDomain"), int(file->domain));
            userInfo.insert(QStringLiteral("fileErrorCode"), file->code);
            userInfo.insert(QStringLiteral("fileErrorPosixCode"), file->posixCode);
            userInfo.insert(QStringLiteral("fileErrorPath"), file->path);
        } else {
            // Another failure of the write: its domain, code and messages.
            const LocalizedText& messages = error.messages();
            userInfo.insert(QStringLiteral("errorDomain"), error.domain());
            userInfo.insert(QStringLiteral("errorCode"), error.code());
            userInfo.insert(QStringLiteral("errorMessages"),
                QStringList { messages.zhCN, messages.zhTW, messages.en });
        }
        center.post(archiveRefusedNotification(), userInfo);
    };
}

std::optional<Error> LongRecordSubmission::archiveRefusal(const QVariantMap& userInfo)
{
    if (const QVariant kind = userInfo.value(QStringLiteral("archiveError")); kind.isValid())
        return Error(LongSessionRecordArchive::ArchiveError(kind.toInt()));
    if (const QStringList messages = userInfo.value(QStringLiteral("errorMessages")).toStringList();
        messages.size() == 3)
        return Error(userInfo.value(QStringLiteral("errorDomain")).toString(),
            userInfo.value(QStringLiteral("errorCode")).toInt(),
            LocalizedText { messages[0], messages[1], messages[2] });
    if (!userInfo.contains(QStringLiteral("fileErrorCode")))
        return std::nullopt;
    FileError file;
    file.domain = FileError::Domain(userInfo.value(QStringLiteral("fileErrorDomain")).toInt());
    file.code = userInfo.value(QStringLiteral("fileErrorCode")).toInt();
    file.posixCode = userInfo.value(QStringLiteral("fileErrorPosixCode")).toInt();
    file.path = userInfo.value(QStringLiteral("fileErrorPath")).toString();
    return Error(file);
}

LongRecordSubmitter::ArchiveRefusalEndNotice LongRecordSubmitter::postingArchiveRefusalEnds(
    NotificationCenter& center)
{
    return [&center](const QString& sessionDirectory) {
        center.post(
            archiveRefusalEndedNotification(), { { QStringLiteral("sessionDirectory"), sessionDirectory } });
    };
}

LongRecordSubmitter::OutsideEditsNotice LongRecordSubmitter::postingOutsideEdits(NotificationCenter& center)
{
    return [&center](const QString& sessionDirectory, bool editKeptAside) {
        center.post(outsideEditsMetNotification(),
            { { QStringLiteral("sessionDirectory"), sessionDirectory },
                { QStringLiteral("editKeptAside"), editKeptAside } });
    };
}

LongRecordSubmitter::RecordRebuiltNotice LongRecordSubmitter::postingRecordRebuilds(NotificationCenter& center)
{
    return [&center](const QString& sessionDirectory) {
        center.post(recordRebuiltNotification(), { { QStringLiteral("sessionDirectory"), sessionDirectory } });
    };
}

} // namespace velmora
