/*
 * Supplies the submission's basic pieces: strict reading of text files, the capture of the records
 * scope, and the naming of errors for logs and for people. The captured context fixes the library,
 * root and account that a content or draft is stamped with, so a later change of the preferences
 * can be told by comparison. Errors take two separate ways: safeErrorCategory() gives logs a name
 * without message or path, while errorMessage() gives the localized text.
 */
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmission.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitterFiles.h"

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora {

using SubmissionError = LongRecordSubmission::SubmissionError;

namespace LongRecordSubmitterFiles {

// None covers a file that cannot be opened, a failed read and bytes that are not valid UTF-8, so a
// caller cannot tell these apart. No partial or repaired text is returned.
std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() has no way to report a failure and may return only the bytes read so far; without
    // this check a cut-off file could pass for the whole text.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    auto text = Utf8Decoder::decode(bytes);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

} // namespace LongRecordSubmitterFiles

namespace {

// The names are written out because C++ enumerators carry none at run time. With no default label,
// compilers can warn when a new enumerator is not handled. The last case leaves the switch for the
// final return, which also answers for a value outside the enumeration.
QString archiveCaseName(LongSessionRecordArchive::ArchiveError error)
{
    using E = LongSessionRecordArchive::ArchiveError;
    switch (error) {
    case E::desktopUnavailable:
        return QStringLiteral("desktopUnavailable");
    case E::invalidFolderName:
        return QStringLiteral("invalidFolderName");
    case E::invalidArchiveState:
        return QStringLiteral("invalidArchiveState");
    case E::archivedDocumentMissing:
        return QStringLiteral("archivedDocumentMissing");
    case E::archivedDocumentModified:
        return QStringLiteral("archivedDocumentModified");
    case E::archivedDocumentChangedDuringWrite:
        return QStringLiteral("archivedDocumentChangedDuringWrite");
    case E::archivedDocumentCloudConflict:
        return QStringLiteral("archivedDocumentCloudConflict");
    case E::continuationSourceConflict:
        return QStringLiteral("continuationSourceConflict");
    case E::documentIdentityUnverified:
        return QStringLiteral("documentIdentityUnverified");
    case E::recordsUnavailableForDeletion:
        return QStringLiteral("recordsUnavailableForDeletion");
    case E::unsafeArchivePath:
        return QStringLiteral("unsafeArchivePath");
    case E::recordsRootStillAvailable:
        return QStringLiteral("recordsRootStillAvailable");
    case E::folderAlreadyExists:
        return QStringLiteral("folderAlreadyExists");
    case E::folderNotFound:
        return QStringLiteral("folderNotFound");
    case E::invalidFolderDestination:
        return QStringLiteral("invalidFolderDestination");
    case E::folderContainsUnmanagedItems:
        return QStringLiteral("folderContainsUnmanagedItems");
    case E::notYetArchived:
        break;
    }
    return QStringLiteral("notYetArchived");
}

// Built like archiveCaseName(): missingSession shares the final return with values outside the
// enumeration.
QString submissionCaseName(SubmissionError error)
{
    switch (error) {
    case SubmissionError::scopeChanged:
        return QStringLiteral("scopeChanged");
    case SubmissionError::sourceChanged:
        return QStringLiteral("sourceChanged");
    case SubmissionError::missingSession:
        break;
    }
    return QStringLiteral("missingSession");
}

} // namespace

// Reads the preferences once and returns a self-contained value. With the cloud library enabled,
// incomplete settings are an error and never fall back to the local root, which would put a shared
// record in the wrong library.
Result<LongRecordSubmissionContext> LongRecordSubmissionContext::capture(
    const LongSessionRecordArchive::RecordsRootSources& sources)
{
    LongRecordSubmissionContext context;
    context.shared = sources.defaults.boolValue(RecordsSyncConfiguration::cloudEnabledKey);
    if (context.shared) {
        const std::optional<QString> path = sources.defaults.string(RecordsSyncConfiguration::cloudRootKey);
        const std::optional<QByteArray> identity
            = sources.defaults.data(RecordsSyncConfiguration::cloudIdentityKey);
        // All three must hold: a stored path, an absolute one, and an account identity.
        // "/lib/records" with an identity passes; "records" fails even with one.
        if (!path || !path->startsWith(u'/') || !identity)
            return std::unexpected(Error(SubmissionError::scopeChanged));
        // Standardized in both branches, so that two spellings of one folder do not make two
        // contexts differ.
        context.root = CanonicalPath::standardized(*path);
        context.account = identity;
    } else {
        // The local library has no account, so the context's account keeps its default; the
        // resolver's own error is passed on unchanged.
        const auto root = LongSessionRecordArchive::resolvedRecordsRoot(std::nullopt, sources);
        if (!root)
            return std::unexpected(root.error());
        context.root = CanonicalPath::standardized(*root);
    }
    // Taken from the folder itself, so a different folder put at the same path can be told apart
    // from the one captured. A root whose identity cannot be read does not fail the capture.
    context.rootIdentity = LongRecordSubmission::fileIdentity(context.root);
    return context;
}

// The two known error types are tried first and give their case, such as
// "SubmissionError.scopeChanged". Any other error is reduced to type, domain and code, in the form
// "Type(domain:7)"; its message is left out because it may hold a path or content.
QString LongRecordSubmission::safeErrorCategory(const Error& error)
{
    if (const auto* submission = error.as<SubmissionError>())
        return QStringLiteral("SubmissionError.") + submissionCaseName(*submission);
    if (const auto* archive = error.as<LongSessionRecordArchive::ArchiveError>())
        return QStringLiteral("ArchiveError.") + archiveCaseName(*archive);
    // The arg() call with several strings fills all places in one pass, so a percent sign inside a
    // type name or domain is not taken for a place.
    return QStringLiteral("%1(%2:%3)").arg(error.typeName(), error.domain(), QString::number(error.code()));
}

// One domain serves all the cases; the code tells them apart.
QString LongRecordSubmission::errorDomain(SubmissionError)
{
    return QStringLiteral("Velmora.LongRecordSubmitter.SubmissionError");
}

// Enumerators count from 0, so the codes are scopeChanged 1, sourceChanged 2 and missingSession 3,
// and none is 0. Reordering the enumeration would change the codes.
int LongRecordSubmission::errorCode(SubmissionError error)
{
    return static_cast<int>(error) + 1;
}

// The literals are passed in the order simplified Chinese, traditional Chinese, English. The texts
// for a changed scope or session also say what becomes of the content, since neither case means
// that it is lost.
QString LongRecordSubmission::errorMessage(SubmissionError error, AppLanguage language)
{
    switch (error) {
    case SubmissionError::scopeChanged:
        return localizedLiteral(language, "记录位置已更改，内容仍保存在本机，稍后重试。",
            "記錄位置已變更，內容仍保存在本機，稍後重試。",
            "The records location changed; the content stays saved on this computer.");
    case SubmissionError::sourceChanged:
        return localizedLiteral(language, "会话内容已更改，将提交较新的版本。",
            "會話內容已變更，將提交較新的版本。",
            "The session changed; its newer content will be submitted.");
    case SubmissionError::missingSession:
        break;
    }
    return localizedLiteral(language, "找不到该会话，或会话正在删除。", "找不到該會話，或會話正在刪除。",
        "The session is missing or being deleted.");
}

} // namespace velmora
