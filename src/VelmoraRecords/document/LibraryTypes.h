#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace velmora {

class UserDefaults;
struct CloudDrive;

// No record file, candidate, conflict version, recovery copy or
// configuration file above this many bytes is read or written.
inline constexpr qint64 kRecordMaximumByteCount = 20'000'000;

// The interface language of the records module's own messages: the same
// three languages as the application's.
using RecordsStringsLanguage = AppLanguage;

// Where the module learns its message language: the interface-language keys
// of the defaults it is given, then the user's preferred languages, then
// English. Computed anew at every call, never stored.
struct RecordsLanguageSource {
    UserDefaults* defaults = nullptr;
    // Most preferred first; the application sets the system's.
    QStringList preferredLanguages;

    RecordsStringsLanguage current() const;
    // The rule itself over the stored texts ("mobile.appLanguage", else
    // "appLanguage") and the preferred languages.
    static RecordsStringsLanguage choose(const std::optional<QString>& mobileLanguage,
        const std::optional<QString>& appLanguage, const QStringList& preferredLanguages);
};

// The one error of the records library. The text of `unavailable` is a
// diagnostic reason for logs, never shown; its message is the same whatever
// the text.
struct RecordLibraryError {
    enum class Kind {
        unavailable,
        invalidPath,
        invalidDocument,
        documentTooLarge,
        invalidEncoding,
        missingDocument,
        conflict,
        duplicateIdentity,
        accountChanged,
        documentNotDownloaded,
    };

    Kind kind = Kind::unavailable;
    // unavailable: a diagnostic reason; missingDocument: where the record
    // was moved to (relative to the root), when that is known; conflict:
    // where the file holding the other save is now (relative to the root),
    // when another program moved it during the save.
    QString reason;
    // For the log, never shown and no part of equality: the file the files
    // layer refused (user content, logged redacted) and what it said of it,
    // behind a message that speaks only of the library or the location.
    QString file;
    QString diagnostic;

    bool operator==(const RecordLibraryError& other) const
    {
        return kind == other.kind && reason == other.reason;
    }

    static RecordLibraryError of(Kind kind, QString reason = {})
    {
        RecordLibraryError error;
        error.kind = kind;
        error.reason = std::move(reason);
        return error;
    }
    static RecordLibraryError unavailable(QString reason) { return of(Kind::unavailable, std::move(reason)); }
    static RecordLibraryError invalidPath() { return of(Kind::invalidPath); }
    static RecordLibraryError invalidDocument() { return of(Kind::invalidDocument); }
    static RecordLibraryError documentTooLarge() { return of(Kind::documentTooLarge); }
    static RecordLibraryError invalidEncoding() { return of(Kind::invalidEncoding); }
    static RecordLibraryError missingDocument() { return of(Kind::missingDocument); }
    static RecordLibraryError movedDocument(QString movedTo)
    {
        return of(Kind::missingDocument, std::move(movedTo));
    }
    static RecordLibraryError conflict() { return of(Kind::conflict); }
    static RecordLibraryError movedConflict(QString movedTo)
    {
        return of(Kind::conflict, std::move(movedTo));
    }
    static RecordLibraryError duplicateIdentity() { return of(Kind::duplicateIdentity); }
    static RecordLibraryError accountChanged() { return of(Kind::accountChanged); }
    static RecordLibraryError documentNotDownloaded() { return of(Kind::documentNotDownloaded); }

    // The same error with the file and the files layer's reason for the log.
    RecordLibraryError refusing(QString refusedFile, QString why) const
    {
        RecordLibraryError error = *this;
        error.file = std::move(refusedFile);
        error.diagnostic = std::move(why);
        return error;
    }

    // The user-facing message.
    QString message(RecordsStringsLanguage language) const;
};

QString errorDomain(const RecordLibraryError& error);
int errorCode(const RecordLibraryError& error);
QString errorMessage(const RecordLibraryError& error, AppLanguage language);

// Where a library lives: a local folder, or the documents folder of the
// cloud drive's container for one account.
struct LibraryLocation {
    enum class Kind { local, iCloud };

    // The root folder, in its clean absolute form.
    QString rootPath;
    Kind kind = Kind::local;
    QString displayName;
    // Why a local location stands in for a wanted cloud one, in the language
    // of the moment it was made.
    std::optional<QString> fallbackReason;
    // For a cloud location, the account it was made for; none otherwise.
    std::optional<QString> accountIdentity;

    bool operator==(const LibraryLocation&) const = default;

    // A location over `rootPath`. Without a display name: the cloud drive's
    // name for a cloud location, "On Device" (in `language`) for a local one.
    // A cloud location takes the account now signed in on `drive`.
    static LibraryLocation make(const QString& rootPath, Kind kind, const std::optional<QString>& displayName,
        const std::optional<QString>& fallbackReason, const CloudDrive* drive,
        RecordsStringsLanguage language);

    // The cloud location when an account and the container are available,
    // else the local one with the reason. Never fails; reads the drive, so
    // call it away from the main thread.
    static LibraryLocation preferred(
        const CloudDrive& drive, const QString& localDirectory, RecordsStringsLanguage language);

    // The account now signed in on the drive (its scope, 64 lowercase hex
    // digits), or none.
    static std::optional<QString> currentAccountIdentity(const CloudDrive& drive);

    const std::optional<QString>& accountScopeIdentifier() const { return accountIdentity; }

    static QString toString(Kind kind);
    static std::optional<Kind> kindFromString(const QString& raw);
    // The texts a location shows.
    static QString localDisplayName(RecordsStringsLanguage language);
    static QString cloudDisplayName(RecordsStringsLanguage language);
    static QString notSignedInReason(RecordsStringsLanguage language);
    static QString cloudUnavailableReason(RecordsStringsLanguage language);
};

// One entry of a library listing; its identity for lists is `relativePath`.
struct RecordSummary {
    std::optional<QUuid> recordID;
    QString relativePath;
    QString title;
    QString preview;
    QString folder;
    QDateTime modifiedAt;
    bool isDownloaded = false;
    bool hasConflict = false;
    bool isDeleted = false;
    bool isUploaded = false;
    bool isUploading = false;
    std::optional<double> downloadProgress;
    // The only field set after listing: the record is in the presentation index.
    bool isIndexed = false;

    bool operator==(const RecordSummary&) const = default;
};

// What importing a folder of Markdown files did.
struct LibraryImportReport {
    struct ImportedDocument {
        QString relativePath;
        QString revision;
        bool operator==(const ImportedDocument&) const = default;
    };

    int importedCount = 0;
    // Files already here with the same identity and content, and files whose
    // name is not UTF-8 (no path can open them).
    int skippedCount = 0;
    QStringList failures;
    std::vector<ImportedDocument> importedDocuments;

    bool operator==(const LibraryImportReport&) const = default;
};

// One completed gathering of cloud metadata: compare two to learn whether
// the library's cloud state changed in between.
struct LibraryMetadataCheckpoint {
    QUuid observationID;
    quint64 revision = 0;
    bool operator==(const LibraryMetadataCheckpoint&) const = default;
};

// The cloud state of one document.
struct CloudDocumentMetadata {
    QString path;
    QDateTime modifiedAt;
    bool isDownloaded = false;
    bool hasConflict = false;
    bool isUploaded = false;
    bool isUploading = false;
    std::optional<double> downloadProgress; // 0…1
    bool operator==(const CloudDocumentMetadata&) const = default;
};

enum class LibraryEvent { changed, accountChanged };

} // namespace velmora
