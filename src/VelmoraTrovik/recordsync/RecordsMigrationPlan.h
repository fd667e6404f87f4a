#pragma once

#include "VelmoraTrovik/recordsync/RecordsLibraryMigration.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

class Clock;
class GateFileManager;

namespace LongSessionRecordArchive {
struct StarterGuideOperations;
}

// The persisted decision of one copy of the records library from one or more
// source roots into a destination root: which files are copied, under which
// names, with which revisions and session identities, and which long-session
// state files decided the owner of a shared identity. It is written as JSON
// before the first file is copied, so that a copy interrupted by a crash or
// a failed check continues later with the same decisions.
//
// A plan never changes once written. Every path it holds is absolute and in
// canonical form (RecordsLibraryMigration::canonicalLibraryRoot); relative
// paths are "/"-joined components below a root. A plan read from disk is
// outside input: every use checks it again against the disk.
struct RecordsMigrationPlan {
    static constexpr int kVersion = 1;

    struct Document {
        int sourceRoot = 0; // index into roots
        QString sourceRelativePath;
        QString destinationRelativePath;
        QString sourceRevision;
        // The bytes the copy must hold: the source's, or the source's with
        // the session identity rewritten.
        QString destinationRevision;
        std::optional<QUuid> originalIdentity;
        std::optional<QUuid> replacementIdentity;
        // An unedited built-in starter guide the destination does not need:
        // its source is still checked, but it is not copied.
        bool skipCopyForExistingCloudStarterGuide = false;

        bool operator==(const Document&) const = default;
        bool isCopied() const { return !skipCopyForExistingCloudStarterGuide; }
        std::optional<QUuid> effectiveIdentity() const
        {
            return replacementIdentity ? replacementIdentity : originalIdentity;
        }
    };

    struct Ownership {
        QString stateFile; // "record-archive.json" of the shared identity's session
        QString stateRevision;

        bool operator==(const Ownership&) const = default;
    };

    // What the caller of a staging gives: the folder of plan files, the
    // account-scope token (letters, digits and "-") and the long-session
    // folder.
    struct Context {
        QString directory;
        QString accountScope;
        QString sessionsRoot;
    };

    // The built-in starter guide (its fixed session id and its body in each
    // language), whose unedited copy need not join a library that already
    // has one.
    using StarterGuide = LongSessionRecordArchive::StarterGuideOperations;

    int version = kVersion;
    QString accountScope;
    QStringList roots; // index 0 is the primary root
    QString destination;
    QString sessionsRoot;
    std::map<QString, QString> destinationBaseline; // relative path -> revision
    std::vector<Document> documents;
    std::vector<Ownership> ownership;

    bool operator==(const RecordsMigrationPlan&) const = default;

    // ---- The plan file ----

    enum class Layout { firstPlan, replacement };
    // The JSON of the plan: pretty-printed with sorted keys for a first plan,
    // compact in field order for a replacement. URLs in their file-URL form,
    // "/" written as "\/", absent identities left out.
    QByteArray encoded(Layout layout) const;
    // Any layout and key order; a missing or mistyped key, an invalid URL or
    // UUID fails with the reader's error. The version is not looked at here.
    static Result<RecordsMigrationPlan> decode(const QByteArray& json);

    // The compact JSON array of the canonical root paths, the destination and
    // the sessions folder, in that order; its revision names the plan file.
    static QByteArray keyText(
        const QStringList& roots, const QString& destination, const QString& sessionsRoot);
    static QString planKey(const QStringList& roots, const QString& destination, const QString& sessionsRoot);
    // Letters, digits and "-" only, not empty.
    static bool isValidAccountScope(const QString& token);

    // ---- Plan making ----

    // Decides how the sources land in the destination, with `prior` (an
    // earlier plan of the same roots) keeping its replacement identities,
    // collision names and baseline. Writes nothing. The result has passed
    // validateDestinations().
    static Result<RecordsMigrationPlan> make(const QStringList& roots, const QString& destination,
        const QString& sessionsRoot, const QString& accountScope, const StarterGuide& starterGuide,
        const RecordsMigrationPlan* prior, const RecordsLibraryMigration::ValidateContext& validateContext);

    // The session identity a record's bytes carry; unsafePath for bytes that
    // are not UTF-8, the parser's error for a refused record.
    static Result<std::optional<QUuid>> identity(const QByteArray& bytes);
    // The bytes with the first session marker's identity replaced (unchanged
    // without a replacement); conflictingDocument when there is no marker.
    static Result<QByteArray> transformed(const QByteArray& bytes, const std::optional<QUuid>& replacement);
    // "yyyy-MM-dd.md" naming a real calendar day.
    static bool isDailyName(const QString& name);
    // Every Markdown file of the root: relative path -> revision.
    static Result<std::map<QString, QString>> destinationRevisions(const QString& root);

    // ---- Plan validation ----

    // The sources hold exactly the planned files with the planned bytes.
    // Returns each root's set of planned source files.
    Result<std::map<QString, std::set<QString>>> validateSources(
        const RecordsLibraryMigration::ValidateContext& validateContext) const;
    // The destination holds nothing that contradicts the plan.
    Result<void> validateDestinations() const;
    // The state files that decided owners are unchanged, and every
    // destination path lies strictly inside the destination.
    Result<void> validateOwnership() const;
    Result<QString> sourceURL(const Document& document) const;
    static Result<QString> descendant(const QString& relativePath, const QString& root);
    static bool overlaps(const QString& first, const QString& second);

    // ---- Staging ----

    // Copies the sources into the destination under the plan file of this
    // combination of roots, resuming it when present; returns the validated
    // receipt. See RecordsMigrationPlanStaging.cpp.
    static Result<RecordsLibraryMigration::CopyReceipt> stage(const QStringList& from, const QString& to,
        const Context& context, const std::optional<std::set<QString>>& completedDestinationPaths,
        const StarterGuide& starterGuide, GateFileManager& files, const Clock& clock,
        const RecordsLibraryMigration::ValidateContext& validateContext);
};

} // namespace velmora
