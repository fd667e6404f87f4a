#pragma once

#include "VelmoraRecords/document/MarkdownRecord.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/TextRange.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora {

class RootAccess;
struct CloudDrive;

// The outbox that journals short-record entries and writes them into their
// day files later, on its own queue.
class ShortRecordOutbox {
public:
    enum class TextKind { processed, aiStructured };

    virtual ~ShortRecordOutbox() = default;

    // Journals one entry for appending to its day file; its day and time are
    // `createdAt` in `timeZone`, the zone current when it was dictated.
    // Never waits.
    virtual void enqueueAppend(const QString& text, const QString& entryID, const QDateTime& createdAt,
        AppLanguage language, TextKind kind, const QTimeZone& timeZone)
        = 0;
    // Replaces the text and kind of the journalled entry `entryID` and
    // schedules its day file for rewriting. Never waits.
    virtual void enqueueReplace(const QString& text, const QString& entryID, TextKind kind) = 0;
    // Rebuilds the working copy of every day of the current scope and
    // schedules their day files; called at start-up. Never waits.
    virtual void enqueueReconcile() { }
    // Waits, within a bound, for the queued writes; used when quitting.
    // What it does not finish stays in the journal for the next start.
    virtual void flushWritesForQuit() { }
};

// "processed" or "aiStructured", as stored in outbox entries.
QString toString(ShortRecordOutbox::TextKind kind);

// Where delivered short dictations are archived: one Markdown day file per
// calendar day in a language folder under the records root, each dictation a
// "### HH:mm:ss" heading followed by its text. A day file is either a plain
// list of entries or a record document of the records library whose original
// text holds them; the form found is kept.
//
// The day-file functions hold no state and may run on any thread; the outbox
// calls them on its serial queues. Paths are absolute and "/"-separated;
// file errors pass through as `Error`, the archive's own as `ArchiveError`.
// Dictated text is never logged.
class ShortRecordArchive {
public:
    using TextKind = ShortRecordOutbox::TextKind;

    enum class ArchiveError {
        emptyText,
        unsafePath,
        invalidDocument,
        filenameConflict,
        migrationVerificationFailed,
        invalidRootPath,
        rootRelocationFailed,
        layoutAmbiguous,
    };

    // --- The day file's text ---

    // One parsed entry; `bodyRange` covers its trimmed text in the entry
    // body, so replacing it leaves the heading and blank lines alone.
    struct DailyEntry {
        QString time; // as written in the heading
        QString text;
        TextRange bodyRange;

        bool operator==(const DailyEntry&) const = default;
    };

    // An entry as the merges compare them: two entries with the same time
    // and text are two occurrences of one key.
    struct PlainEntryKey {
        QString time;
        QString text;

        bool operator==(const PlainEntryKey&) const = default;
        bool operator<(const PlainEntryKey& other) const
        {
            return std::tie(time, text) < std::tie(other.time, other.text);
        }
    };

    // Where an applied entry sits in its day file: the outbox keeps one per
    // written entry to replace exactly that entry later.
    struct OutboxLocator {
        QString time;
        QString text;
        qint64 ordinal = 0; // among all entries of the entry body

        bool operator==(const OutboxLocator&) const = default;

        // {"time", "text", "ordinal"}; all three required, others ignored.
        QJsonObject toJson() const;
        static std::optional<OutboxLocator> fromJson(const QJsonObject& object);
    };

    // A day file's text as read, plain or in the records library's
    // record-document form.
    class DailyDocument {
    public:
        // invalidDocument for a text that carries an identity but does not
        // parse as a record. `now` stands in for missing record dates.
        static std::expected<DailyDocument, ArchiveError> make(
            const QString& text, const QDateTime& now = QDateTime::currentDateTimeUtc());

        const QString& original() const { return m_original; }
        const std::optional<MarkdownRecord>& portable() const { return m_portable; }
        // Where the entries live: the record's original text, else the whole file.
        QString entryBody() const { return m_portable ? m_portable->rawText() : m_original; }

    private:
        QString m_original;
        std::optional<MarkdownRecord> m_portable;
    };

    struct Applied {
        QString markdown; // the whole new day file
        OutboxLocator locator;

        bool operator==(const Applied&) const = default;
    };

    // The entries of an entry body in order; invalidDocument for a non-empty
    // body without headings or an entry without text. Text above the first
    // heading is not read.
    static std::expected<std::vector<DailyEntry>, ArchiveError> parsePlainDailyDocument(QStringView body);

    // "HH:mm:ss" from 00:00:00 to 23:59:59.
    static bool isValidTime(QStringView time);
    // Every time valid and every text non-blank; an empty list is valid.
    static bool isValidTimeEntries(const std::vector<std::pair<QString, QString>>& entries);

    // The block of one entry with the separator it needs after `existing`;
    // the text is trimmed here, the time used as given.
    static QString plainBlock(const QString& time, const QString& text, QStringView existing);

    template <typename T> static std::map<T, int> counts(const std::vector<T>& values)
    {
        std::map<T, int> result;
        for (const T& value : values)
            ++result[value];
        return result;
    }

    // Appends the entry to `document` (empty when the day file does not exist
    // yet) or, with a locator, replaces the entry it names, and proves the
    // result by parsing it again. A replacement must show it hits the entry
    // the receipt saw: the document equals `receiptDocument`, or is plain and
    // only continues it. emptyText for blank text or an invalid time;
    // invalidDocument for everything else, text that would add a heading
    // included. Pure.
    static std::expected<Applied, ArchiveError> outboxApply(const QString& text, const QString& time,
        const QString& document, const std::optional<OutboxLocator>& replacing,
        const std::optional<QString>& receiptDocument,
        const QDateTime& now = QDateTime::currentDateTimeUtc());

    // Whether outboxApply would take this entry into a day file of either
    // form, so the outbox can refuse it before it is journalled rather than
    // have it stop its day later. Pure.
    static std::expected<void, ArchiveError> checkArchivableEntry(const QString& text, const QString& time);

    // --- Day-file paths ---

    // "短录音", "短錄音", "Short Records".
    static QString languageFolderName(AppLanguage language);
    static const QStringList& generatedFolderNames();
    // The language folders directly in the root whose links, if any, stay
    // there; none for a missing or unreadable root.
    static QStringList generatedFolders(const QString& root);

    // The one spelling of a path the archive stores and compares: empty
    // components dropped, no trailing "/". Links are not resolved.
    static QString outboxPathURL(const QString& path);
    // The normalised file when it lies strictly inside the root, has no ".."
    // and no symbolic link below the root on its way (unsafePath otherwise).
    // With createParent the file's folder is made first and checked again.
    static std::expected<QString, Error> outboxValidatedPath(
        const QString& file, const QString& root, bool createParent);
    // The day's file under the root: the one generated folder that has it
    // (layoutAmbiguous for two), else the first generated folder, else the
    // language's folder. Creates nothing.
    static std::expected<QString, Error> outboxDailyURL(
        const QString& root, const QString& day, AppLanguage language);
    static bool isValidDay(QStringView day);

    // The file's text, none when nothing is there; invalidDocument for a
    // link, anything but a regular file, or bytes that are not UTF-8.
    static std::expected<std::optional<QString>, Error> outboxRead(const QString& file, const QString& root);

    // The caller's veto, run before each step that changes the file system.
    using Validate = std::function<std::expected<void, Error>()>;

    // The records root a coordinated write goes through; the root must be
    // the one the access was opened on (resolved once, when it was chosen).
    struct RecordsRoot {
        const RootAccess& access;
        const CloudDrive& drive;
    };

    // Replaces the day file's text only while it holds `expected` (none: the
    // file must not exist). Without a records root it writes the outbox's
    // own working copy (string comparison); with one it is the verified
    // write into the records root (byte comparison, conflict versions
    // settled, read back).
    static std::expected<void, Error> outboxWrite(const QString& text, const std::optional<QString>& expected,
        const QString& file, const QString& root, const std::optional<RecordsRoot>& coordinated,
        const Validate& validate);

    // The write into the records root itself. A new file is created without
    // ever replacing one (filenameConflict, or the file system's "exists"
    // error when one appears meanwhile); an existing one is replaced only
    // while it holds exactly the expected bytes, through the records
    // library's verified commit when `resolveVersions`, else refused while it
    // has conflict versions. `verifyWrite` reads the result back.
    static std::expected<void, Error> writePortableDocument(const QString& text,
        const std::optional<QString>& expected, const QString& file, const RecordsRoot& root,
        const Validate& validate, bool verifyWrite, bool resolveVersions);

    // --- Appending ---

    // Archives a delivered dictation into `outbox`, stamped in the time zone
    // current now, unless archiving is switched off (the user default
    // "shortRecordArchiveEnabled" is false) or the text is blank; without an
    // outbox the entry is dropped. Never waits.
    static void enqueueAppend(ShortRecordOutbox* outbox, const QString& text, const QString& entryID,
        const QDateTime& createdAt, AppLanguage language, TextKind kind);

    // Has the outbox rebuild the current scope's working copies and bring
    // their day files up to date, under the same switch as enqueueAppend;
    // at start-up and when the interface language, and with it the language
    // folder new days go to, changes. Never waits.
    static void enqueueReconcileDocumentName(ShortRecordOutbox* outbox, AppLanguage language);

    // The user default that switches archiving; absent means on.
    static bool isArchiveEnabled();

    // `date` in `timeZone` with an ICU pattern under "en_US_POSIX": ASCII
    // digits and the 24-hour clock whatever the user's settings.
    static QString formattedDate(const QDateTime& date, const QTimeZone& timeZone, const QString& format);
};

QString errorDomain(ShortRecordArchive::ArchiveError error);
int errorCode(ShortRecordArchive::ArchiveError error);
QString errorMessage(ShortRecordArchive::ArchiveError error, AppLanguage language);

} // namespace velmora
