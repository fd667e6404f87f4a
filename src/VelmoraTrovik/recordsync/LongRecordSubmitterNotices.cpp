/*
 * Builds the callbacks that post the submitter's events to a NotificationCenter, and turns a
 * posted refusal back into an Error. postingArchiveRefusals flattens the error into plain map
 * values in one of three shapes, and archiveRefusal tells the shapes apart by their keys, so the
 * two have to change together. The callbacks hold the center by reference, so it must outlive
 * them.
 */
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <mutex>

namespace velmora {

// The notifications that carry what the submitter tells (refusals, their
// end, outside edits, records made again) to the window.

LongRecordSubmitter::ArchiveRefusalNotice LongRecordSubmitter::postingArchiveRefusals(NotificationCenter& center)
{
    return [&center](const QString& sessionDirectory, const Error& error) {
        QVariantMap userInfo { { QStringLiteral("sessionDirectory"), sessionDirectory } };
        // An archive error is carried whole by its number and a file error by its four fields.
        // Anything else has no type to rebuild from, so its texts travel too.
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
            // The order of the three texts is fixed, because archiveRefusal reads them back by
            // position.
            userInfo.insert(QStringLiteral("errorMessages"),
                QStringList { messages.zhCN, messages.zhTW, messages.en });
        }
        center.post(archiveRefusedNotification(), userInfo);
    };
}

std::optional<Error> LongRecordSubmission::archiveRefusal(const QVariantMap& userInfo)
{
    // The test is on validity and not on the number, so a kind stored as 0 is still told from a
    // missing key. A kind posted as 2 comes back as ArchiveError(2).
    if (const QVariant kind = userInfo.value(QStringLiteral("archiveError")); kind.isValid())
        return Error(LongSessionRecordArchive::ArchiveError(kind.toInt()));
    // A missing key reads as an empty list, whose size of 0 sends the search on to the file error.
    if (const QStringList messages = userInfo.value(QStringLiteral("errorMessages")).toStringList();
        messages.size() == 3)
        return Error(userInfo.value(QStringLiteral("errorDomain")).toString(),
            userInfo.value(QStringLiteral("errorCode")).toInt(),
            LocalizedText { messages[0], messages[1], messages[2] });
    // The code's key stands for the whole file error; without it the map holds no refusal.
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
    // Sent under the same key as the refusal, so a receiver can match the end to the session it
    // was told of.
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
