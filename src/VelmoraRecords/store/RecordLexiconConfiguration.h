#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordConfigurationFile.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace velmora {

struct CloudDrive;
class JsonValue;

// The keywords and learned corrections of each record folder ("" is the
// default folder) and the automatic-correction switch, kept in the library
// so they follow it to other devices. Dates are stored as whole seconds.
struct RecordLexiconConfiguration {
    struct KeywordEntry {
        QString text;
        bool isEnabled = true;

        bool operator==(const KeywordEntry&) const = default;
    };

    struct LearnedCorrectionEntry {
        QString folderName;
        QString source;
        QString replacement;
        qint64 count = 1;
        QDateTime firstSeen;
        QDateTime lastSeen;
        // Oldest first.
        QStringList contexts;

        bool operator==(const LearnedCorrectionEntry&) const = default;

        // Folder, source and replacement, NUL-separated and in NFC: the
        // identity of a correction.
        QString correctionKey() const;
    };

    qint64 version = 1;
    bool autoCorrectionEnabled = false;
    // In the user's order per folder.
    std::map<QString, std::vector<KeywordEntry>> folderKeywords;
    // In entryLess order once validated.
    std::vector<LearnedCorrectionEntry> learnedCorrections;

    bool operator==(const RecordLexiconConfiguration&) const = default;

    // "" or a canonical folder name.
    static bool isValidFolderKey(const QString& key);
    // White space collapsed and trimmed, cut to 120 characters; none when
    // empty or holding a NUL. Not normalized: a keyword stays as typed.
    static std::optional<QString> normalizeKeywordText(const QString& text);
    // Keywords differing only by case, accents or width are duplicates.
    static QString keywordComparisonKey(const QString& text);
    // By folder, then source, then replacement, in code-point order.
    static bool entryLess(const LearnedCorrectionEntry& a, const LearnedCorrectionEntry& b);

    // The normalized copy (duplicates dropped, empty folders left out,
    // corrections sorted), or invalidDocument when a rule breaks.
    std::expected<RecordLexiconConfiguration, RecordLibraryError> validated() const;

    JsonValue toJson() const;
    static std::expected<RecordLexiconConfiguration, Error> fromJson(const QByteArray& json);
};

struct RecordLexiconConfigurationSnapshot {
    RecordLexiconConfiguration configuration;
    QString revision;
    bool hasUnresolvedConflicts = false;

    bool operator==(const RecordLexiconConfigurationSnapshot&) const = default;
};

// Reads and writes ".velmora-lexicon.md" in a library's root, exactly as the
// folder configuration store does its file: no cache, conflict versions
// merged into loads and resolved by the next save over the revision read,
// one call at a time on its own executor, blocking the caller. A save writes
// and returns the normalized configuration. Any thread.
class RecordLexiconConfigurationStore {
public:
    static const RecordConfigurationFile& file();

    // Through the access held open on the location's root; the drive and
    // the access must outlive the store.
    RecordLexiconConfigurationStore(
        LibraryLocation location, const CloudDrive& drive, const RootAccess& root);

    const LibraryLocation& location() const { return m_access.location(); }

    std::expected<std::optional<RecordLexiconConfigurationSnapshot>, Error> load();
    std::expected<RecordLexiconConfigurationSnapshot, Error> save(
        const RecordLexiconConfiguration& configuration, const std::optional<QString>& expectedRevision);

    static std::expected<RecordLexiconConfiguration, Error> decode(QByteArrayView bytes);
    // Flags OR-ed, new keywords appended per folder, and corrections with
    // the same key combined (larger count, earliest first and latest last
    // sighting, contexts joined to the last five).
    static std::expected<RecordLexiconConfiguration, RecordLibraryError> mergingConflicts(
        const RecordLexiconConfiguration& current, const std::vector<RecordLexiconConfiguration>& conflicts);

private:
    SerialExecutor m_executor { QStringLiteral("Velmora.RecordLexiconConfiguration") };
    RecordConfigurationFile::Access m_access;
};

} // namespace velmora
