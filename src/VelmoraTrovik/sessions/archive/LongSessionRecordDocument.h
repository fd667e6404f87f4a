#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordSectionHashes.h"
#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include "VelmoraRecords/document/MeetingTopicPlacement.h"
#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <map>
#include <optional>

namespace velmora {
class Calendar;
}

// A long-session record file as the long session sees it: the title, four
// sections in a fixed order, an optional metadata line of the records
// library and the closing session marker. The record is read back strictly,
// fingerprinted section by section and merged with edits made in the file
// outside the application. Plain values and pure functions; any thread.
//
// Lines of the summary, the draft and the insight details that would read
// as a record heading (a "# " line, a "## " line naming a section, and in
// insight details a "### " line) are written with one backslash before the
// first "#", and the reader takes that backslash off again. A line that
// already starts with backslashes before such a heading gets one more, so
// every text reads back exactly as it was written.
namespace velmora::LongSessionRecordDocument {

// "overview", "insights", "structured", "raw".
QString toString(Section section);
std::optional<Section> sectionFromString(const QString& raw);

struct Heading {
    Section section;
    AppLanguage language;
};

// The eleven heading texts a record may carry after "## ", exact match.
// "合并段落" is read as the transcript heading and never written.
std::optional<Heading> heading(QStringView text);
// The heading the writer uses for a section in a language; Traditional
// Chinese shares "整理稿" and "原文" with Simplified Chinese.
QString headingText(Section section, AppLanguage language);

struct ParsedInsight {
    QString point;
    QString detail;
    std::optional<PersonalInsightPlacement> personalPlacement;
    std::optional<MeetingTopicPlacement> meetingPlacement;

    // Texts compare as canonically equivalent Unicode.
    bool operator==(const ParsedInsight& other) const;

    QJsonObject toJson() const;
    static std::optional<ParsedInsight> fromJson(const QJsonObject& object);
};

// What a record says, independent of its layout.
struct SemanticContent {
    QString title;
    std::optional<QString> overview;
    QList<ParsedInsight> insights;
    std::optional<QString> structuredText;
    std::optional<QString> rawText;

    // The value a section is fingerprinted by: the texts, and for the
    // insights one length-framed text per insight joined with U+001E;
    // none for an absent section or no insights.
    std::optional<QString> value(Section section) const;

    // Texts compare as canonically equivalent Unicode.
    bool operator==(const SemanticContent& other) const;

    QJsonObject toJson() const;
    static std::optional<SemanticContent> fromJson(const QJsonObject& object);
};

// A record as its text blocks, with what they say. Has no equality of its
// own: two documents are the same when their section hashes are.
struct Document {
    SemanticContent semantic;
    // The title line, trimmed of spaces and tabs ("# " and the title).
    QString titleBlock;
    // Each present section's heading line and body, joined with "\n", blank
    // lines removed at both ends and kept inside.
    std::map<Section, QString> sectionBlocks;
    // The language of the first recognised section heading; the parser sets
    // it, a record has no language of its own before.
    AppLanguage language;
    std::optional<QString> portableMetadataLine;

    // The record text: the title, the sections in their order and the
    // metadata line, one blank line between them, then the session marker
    // and one line feed. Blocks are written exactly as held.
    QString text(const QString& sessionID) const;
    SectionHashes sectionHashes() const;
};

// Whether two documents say the same: the title, every section and the
// metadata line, however their text is laid out.
bool sameRecordContent(const Document& a, const Document& b);

struct MergeResult {
    Document document;
    bool externalContentChanged = false;
    bool externalTitleChanged = false;
};

// The largest record text, in UTF-8 bytes, that is read at all.
inline constexpr qsizetype kMaximumRecordByteCount = 20'000'000;

// The document a record text describes, when it is a well-formed record of
// `expectedSessionID` (the upper-case UUID, matched exactly); none
// otherwise, without a reason. Text after the marker is read as the end of
// the transcript.
std::optional<Document> parse(QStringView text, const QString& expectedSessionID);

// The insights section's body as insights; none when it breaks the rules.
std::optional<QList<ParsedInsight>> parseInsights(QStringView body);

// A line written into a summary, draft or insight detail, with a backslash
// put before a "#" that would read as a heading; `insightDetail` also
// protects "### ". `unescapedBodyLine` undoes it.
QString escapedBodyLine(QStringView line, bool insightDetail);
QString unescapedBodyLine(QStringView line, bool insightDetail);

// Content written into a record with a backslash put after the "<" of every
// "<!-- velmora-session:" it holds (and of every one already written so),
// so that only the record's own last line reads as its session marker.
// `unescapedSessionMarkers` undoes it.
QString escapedSessionMarkers(QStringView text);
QString unescapedSessionMarkers(QStringView text);

// Three-way merge, component by component (the title and each section):
// a component the external side left alone and the application changed
// comes from the application; everything else stays external.
MergeResult merge(const Document& external, const Document& app, const SectionHashes& externalBaseline,
    const SectionHashes& appBaseline);

// Both sides changed one component, to different results.
bool hasConcurrentEdits(const Document& external, const Document& app, const SectionHashes& externalBaseline,
    const SectionHashes& appBaseline);

// The merge for records without baselines: the application's title
// replaces a meaningless default one, its summary, insights and draft fill
// sections the file leaves empty, and the transcript stays the file's.
MergeResult mergeLegacyExternalEdit(
    const Document& external, const Document& app, const QDateTime& startedAt, const Calendar& calendar);

} // namespace velmora::LongSessionRecordDocument
