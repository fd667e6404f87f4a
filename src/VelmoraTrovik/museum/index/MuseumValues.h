#pragma once

#include "VelmoraTrovik/museum/index/MuseumReadingInsight.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/TextRange.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <map>
#include <optional>
#include <set>

namespace velmora {

// Sets and maps of the museum keep code-point order, so whatever is written
// from them comes out the same on every run.
using MuseumStringSet = std::set<QString, CodePointOrder>;

// One record as the museum indexes it. A plain value; identity is `id`.
struct MuseumSource {
    QString id;
    QString title;
    QString text;
    QDateTime date;
    std::optional<QUrl> sessionDirectory;
    std::optional<QUrl> fileURL;
    // "短录音" for short recordings.
    QString folder;
    QList<MuseumReadingInsight> readingInsights;
    bool usesDefaultTitle = false;
    std::optional<QString> overview;
    bool isManualNote = false;
    bool isUnorganizedRawTranscript = false;
    bool hasCompletedEmptyExtraction = false;

    bool operator==(const MuseumSource&) const = default;
};

// One entry of the user's vocabulary. Identity is `id`.
struct MuseumKeyword {
    QString id;
    QString name;
    QStringList aliases;
    bool enabled = true;
    // Proposed by discovery and not yet accepted; absent means false.
    std::optional<bool> pendingReview;
    std::optional<double> discoveryScore;
    // Chosen automatically; absent or false marks the user's own keyword.
    std::optional<bool> automaticallySelected;
    std::optional<int> colorSlot;

    bool operator==(const MuseumKeyword&) const = default;

    bool isPending() const { return pendingReview.value_or(false); }
    // Takes part in the index as the user's vocabulary.
    bool isMaintained() const { return enabled && !isPending(); }
    bool isManual() const { return !automaticallySelected.value_or(false); }
};

// The user's museum settings and vocabulary, the content of the rules file.
struct MuseumRules {
    static constexpr int kVersion = 1;
    // The keyword network generation the store works with.
    static constexpr int kNetworkRevision = 2;

    int version = kVersion;
    std::optional<int> networkRevision;
    std::optional<int> extractionRevision;
    bool discoversKeywords = true;
    bool includesVerbs = false;
    QList<MuseumKeyword> keywords;
    // Keyword id to the records the user removed from it.
    std::map<QString, MuseumStringSet, CodePointOrder> excludedRecords;
    // Source id to the user's decision on a short recording.
    std::optional<std::map<QString, bool, CodePointOrder>> shortRecordingOverrides;
    std::optional<MuseumStringSet> deletedKeywordTerms;

    bool operator==(const MuseumRules&) const = default;

    // The rules when there is no file yet.
    static MuseumRules forMissingFile();
    bool isExcluded(const QString& keywordID, const QString& sourceID) const;
};

// The hits of one keyword in one record. Identity is the record's id.
struct MuseumExcerpt {
    MuseumSource source;
    int count = 0;
    QStringList contexts;
    bool excluded = false;
    // UTF-16 ranges of the source text; absent when the keyword was found
    // only in the record's viewpoints.
    std::optional<QList<TextRange>> hitRanges;
    QList<int> matchedInsightIndices;
    bool isUnorganizedFallback = false;
    bool isBroadAliasOnly = false;

    bool operator==(const MuseumExcerpt&) const = default;
};

// A keyword with its excerpts. Identity is the keyword's id.
struct MuseumTopic {
    MuseumKeyword keyword;
    QList<MuseumExcerpt> excerpts;

    bool operator==(const MuseumTopic&) const = default;

    // The excerpts not excluded, in order.
    QList<MuseumExcerpt> visible() const;
    // The visible ones not found only through broad aliases; all visible
    // ones when that leaves none.
    QList<MuseumExcerpt> focusedVisible() const;
    int occurrenceCount() const;
    MuseumStringSet recordIDs() const;
};

// The result of one index build, later narrowed by scoping.
struct MuseumSnapshot {
    MuseumRules rules;
    QList<MuseumTopic> topics;
    int sourceCount = 0;
    int skippedCount = 0;
    QList<MuseumSource> sources;
    QStringList folders;
    QList<MuseumSource> shortRecordings;
    bool includesInstructions = false;
    int hiddenShortCount = 0;

    bool operator==(const MuseumSnapshot&) const = default;

    // Does a record folder belong to a selection (absent: every folder),
    // comparing folded forms.
    static bool folderMatches(const QString& folder, const std::optional<MuseumStringSet>& selection);
    // The selection with each name replaced by the available folder of the
    // same folded form (the later of two such folders wins).
    static std::optional<MuseumStringSet> normalizeSelectedFolders(
        const std::optional<MuseumStringSet>& selection, const QStringList& available);

    // The snapshot narrowed to folders, a period and a kind of record, with
    // hidden short recordings taken out and, when asked, the topics of
    // keywords pending review added last. Fails only when cancelled.
    Result<MuseumSnapshot> scoped(const std::optional<MuseumStringSet>& folderSelection,
        const std::optional<QDateTime>& since, MuseumSourceFilter sourceFilter, bool showInstructions,
        bool includeCandidates, const CancellationToken& cancellation) const;
};

// The rules file, "keywords-v1.json".
namespace MuseumRulesFile {

inline constexpr QStringView kFileName = u"keywords-v1.json";

// Pretty JSON with sorted keys; absent optionals left out.
std::expected<QByteArray, JsonWriteError> encode(const MuseumRules& rules);
// Strict: the first missing, null or mistyped required key fails the whole
// file; a version other than 1 is a damaged file.
Result<MuseumRules> decode(const QByteArray& bytes);

JsonValue toJson(const MuseumKeyword& keyword);
JsonReadResult<MuseumKeyword> decodeKeyword(const JsonReader& reader);

} // namespace MuseumRulesFile

} // namespace velmora
