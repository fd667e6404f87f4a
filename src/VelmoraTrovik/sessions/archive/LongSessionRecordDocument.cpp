/*
 * Converts a session record between its semantic content, its Markdown text and its JSON form, and
 * reduces each section to a digest for comparison. One heading table serves both the recognition
 * of headings and the choice of the heading to write, and the body-line escaping relies on it to
 * decide which lines need a backslash. Digests are taken from the semantic content, while the
 * Markdown text is joined from blocks the document already holds, so the two are independent views
 * of one record. The JSON readers are all-or-nothing: one value of the wrong type makes the whole
 * result none.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonValue>

namespace velmora::LongSessionRecordDocument {

namespace {

struct HeadingRow {
    QStringView text;
    Section section;
    AppLanguage language;
};

// Searched from the top in both directions, so row order matters. Two rows share raw and zhCN:
// heading() accepts either text, but headingText() writes 原文 because it comes first. A further
// accepted spelling belongs below the one to be written.
constexpr std::array<HeadingRow, 11> kHeadings { {
    { u"总览", Section::overview, AppLanguage::zhCN },
    { u"總覽", Section::overview, AppLanguage::zhTW },
    { u"Summary", Section::overview, AppLanguage::en },
    { u"观点", Section::insights, AppLanguage::zhCN },
    { u"觀點", Section::insights, AppLanguage::zhTW },
    { u"Insights", Section::insights, AppLanguage::en },
    { u"整理稿", Section::structured, AppLanguage::zhCN },
    { u"Draft", Section::structured, AppLanguage::en },
    { u"原文", Section::raw, AppLanguage::zhCN },
    { u"Transcript", Section::raw, AppLanguage::en },
    { u"合并段落", Section::raw, AppLanguage::zhCN },
} };

// An absent text differs from a present but empty one. Two present texts are compared by canonical
// equivalence, so a precomposed é equals an e followed by a combining accent.
bool optionalTextEqual(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || Normalization::canonicallyEqual(*a, *b);
}

// The "value:" prefix keeps an absent value apart from a text that happens to be "missing": the
// first hashes "missing", the second "value:missing". An empty text hashes "value:" and so also
// differs from an absent one.
QString digestOf(const std::optional<QString>& value)
{
    return LongSessionStableSHA256::hexDigest(
        value ? QStringLiteral("value:") + *value : QStringLiteral("missing"));
}

// Puts the length in front, counted in graphemes and not in UTF-16 units: "ab" becomes "2:ab". The
// result goes into the insights digest, so another way of counting would make digests saved
// earlier stop matching.
QString framed(const QString& text)
{
    return QString::number(Graphemes::count(text)) + u':' + text;
}

// A trimmed line that would read as a title, a section heading or, inside
// insight details, an insight heading.
bool readsAsHeading(QStringView trimmed, bool insightDetail)
{
    // Expects a line already trimmed. "# " counts everywhere, "### " only inside insight details,
    // and "## " only before a text from the heading table: "## Summary" is a heading here, "##
    // Notes" is ordinary text.
    if (trimmed.startsWith(u"# "))
        return true;
    if (trimmed.startsWith(u"### "))
        return insightDetail;
    if (trimmed.startsWith(u"## "))
        return heading(TextTrimming::trimmedSpacesAndTabs(trimmed.sliced(3))).has_value();
    return false;
}

// Where the line's content starts, and whether that content, once its
// leading backslashes are gone, reads as a heading.
struct BodyLineShape {
    qsizetype contentStart = 0;
    qsizetype backslashes = 0;
    bool headingAfterBackslashes = false;
};

// For two spaces, one backslash and "## Summary", contentStart is 2, backslashes is 1 and
// headingAfterBackslashes is true. Escaping and unescaping both decide from this shape, which
// keeps them inverse to each other.
BodyLineShape shapeOf(QStringView line, bool insightDetail)
{
    BodyLineShape shape;
    while (shape.contentStart < line.size() && TextTrimming::isSpaceOrTab(line[shape.contentStart].unicode()))
        ++shape.contentStart;
    qsizetype position = shape.contentStart;
    while (position < line.size() && line[position] == u'\\')
        ++position;
    shape.backslashes = position - shape.contentStart;
    shape.headingAfterBackslashes
        = readsAsHeading(TextTrimming::trimmedSpacesAndTabs(line.sliced(position)), insightDetail);
    return shape;
}

// Where `text` holds "<", `backslashes` backslashes and the rest of the
// session marker's opening from `at` on.
struct MarkerOpening {
    qsizetype at = 0;
    qsizetype backslashes = 0;
};

// An opening with one backslash at the start of the text gives at 0 and backslashes 1. A "<" that
// leads to no marker is passed by a single character, so in "<<!-- velmora-session:" the second
// "<" is still found.
std::optional<MarkerOpening> nextMarkerOpening(QStringView text, qsizetype from)
{
    static constexpr QStringView rest = u"!-- velmora-session:";
    for (qsizetype at = text.indexOf(u'<', from); at >= 0; at = text.indexOf(u'<', at + 1)) {
        qsizetype position = at + 1;
        while (position < text.size() && text[position] == u'\\')
            ++position;
        if (text.sliced(position).startsWith(rest))
            return MarkerOpening { at, position - at - 1 };
    }
    return std::nullopt;
}

// `text` with one backslash added after (`add`) or taken from behind the "<"
// of each marker opening; an opening without backslashes stays when taking.
QString withMarkerBackslashes(QStringView text, bool add)
{
    QString result;
    // End of the input already dealt with. The search runs over the input and not over the result,
    // so a backslash just added is never met again.
    qsizetype copied = 0;
    for (auto opening = nextMarkerOpening(text, 0); opening;
         opening = nextMarkerOpening(text, opening->at + 1)) {
        if (!add && opening->backslashes == 0)
            continue;
        result += text.sliced(copied, opening->at + 1 - copied);
        if (add)
            result += u'\\';
        // Adding resumes right behind the "<"; taking resumes one character later, which drops
        // exactly one backslash and keeps the others.
        copied = opening->at + (add ? 1 : 2);
    }
    // A changed opening sets this to at least 1, so 0 means that nothing changed.
    if (copied == 0)
        return text.toString();
    result += text.sliced(copied);
    return result;
}

} // namespace

QString toString(Section section)
{
    switch (section) {
    case Section::overview:
        return QStringLiteral("overview");
    case Section::insights:
        return QStringLiteral("insights");
    case Section::structured:
        return QStringLiteral("structured");
    case Section::raw:
        break;
    }
    return QStringLiteral("raw");
}

// Accepts exactly the names toString() gives, in the same case; any other text gives none.
// Renaming a section there also changes what is read here.
std::optional<Section> sectionFromString(const QString& raw)
{
    for (Section section : kAllSections) {
        if (toString(section) == raw)
            return section;
    }
    return std::nullopt;
}

// Exact match on the bare heading text: the caller has to strip the "## " and the surrounding
// blanks first, as readsAsHeading() does.
std::optional<Heading> heading(QStringView text)
{
    for (const HeadingRow& row : kHeadings) {
        if (row.text == text)
            return Heading { row.section, row.language };
    }
    return std::nullopt;
}

QString headingText(Section section, AppLanguage language)
{
    // Traditional Chinese has headings of its own for the first two
    // sections only.
    if (language == AppLanguage::zhTW && (section == Section::structured || section == Section::raw))
        language = AppLanguage::zhCN;
    for (const HeadingRow& row : kHeadings) {
        if (row.section == section && row.language == language)
            return row.text.toString();
    }
    return {};
}

// Adds a backslash even when the line already has some: "\## Summary" becomes "\\## Summary". The
// single one taken off on reading then gives back what the user typed.
QString escapedBodyLine(QStringView line, bool insightDetail)
{
    const BodyLineShape shape = shapeOf(line, insightDetail);
    if (!shape.headingAfterBackslashes)
        return line.toString();
    QString escaped = line.first(shape.contentStart).toString();
    escaped += u'\\';
    escaped += line.sliced(shape.contentStart);
    return escaped;
}

// Must get the same insightDetail as the escaping did. A typed "\### x" is left alone when escaped
// with false, and would lose its backslash if unescaped with true. A heading line without a
// backslash is returned as it is.
QString unescapedBodyLine(QStringView line, bool insightDetail)
{
    const BodyLineShape shape = shapeOf(line, insightDetail);
    if (!shape.headingAfterBackslashes || shape.backslashes == 0)
        return line.toString();
    QString unescaped = line.first(shape.contentStart).toString();
    unescaped += line.sliced(shape.contentStart + 1);
    return unescaped;
}

// Afterwards each marker opening in the text has at least one backslash behind its "<", so none
// equals the opening that Document::text() writes at the end of the record.
QString escapedSessionMarkers(QStringView text)
{
    return withMarkerBackslashes(text, true);
}

QString unescapedSessionMarkers(QStringView text)
{
    return withMarkerBackslashes(text, false);
}

bool ParsedInsight::operator==(const ParsedInsight& other) const
{
    return Normalization::canonicallyEqual(point, other.point)
        && Normalization::canonicallyEqual(detail, other.detail)
        && personalPlacement == other.personalPlacement && meetingPlacement == other.meetingPlacement;
}

// An absent placement leaves its key out instead of writing null; fromJson() takes a missing key
// as none but refuses a null.
QJsonObject ParsedInsight::toJson() const
{
    QJsonObject object { { QStringLiteral("point"), point }, { QStringLiteral("detail"), detail } };
    if (personalPlacement)
        object.insert(QStringLiteral("personalPlacement"), personalPlacement->toJson().toQJsonValue());
    if (meetingPlacement)
        object.insert(QStringLiteral("meetingPlacement"), meetingPlacement->toJson().toQJsonValue());
    return object;
}

std::optional<ParsedInsight> ParsedInsight::fromJson(const QJsonObject& object)
{
    const QJsonValue point = object.value(QStringLiteral("point"));
    const QJsonValue detail = object.value(QStringLiteral("detail"));
    if (!point.isString() || !detail.isString())
        return std::nullopt;
    ParsedInsight insight { point.toString(), detail.toString(), std::nullopt, std::nullopt };
    if (object.contains(QStringLiteral("personalPlacement"))) {
        const QJsonValue value = object.value(QStringLiteral("personalPlacement"));
        if (!value.isObject())
            return std::nullopt;
        insight.personalPlacement = PersonalInsightPlacement::fromJson(value.toObject());
        if (!insight.personalPlacement)
            return std::nullopt;
    }
    if (object.contains(QStringLiteral("meetingPlacement"))) {
        const QJsonValue value = object.value(QStringLiteral("meetingPlacement"));
        if (!value.isObject())
            return std::nullopt;
        insight.meetingPlacement = MeetingTopicPlacement::fromJson(value.toObject());
        if (!insight.meetingPlacement)
            return std::nullopt;
    }
    return insight;
}

// The text a section's digest is made from. An empty insight list gives none, so it hashes as
// missing, while an overview that is present but empty counts as a value.
std::optional<QString> SemanticContent::value(Section section) const
{
    switch (section) {
    case Section::overview:
        return overview;
    case Section::structured:
        return structuredText;
    case Section::raw:
        return rawText;
    case Section::insights:
        break;
    }
    if (insights.isEmpty())
        return std::nullopt;
    QStringList texts;
    texts.reserve(insights.size());
    for (const ParsedInsight& insight : insights) {
        // Framing shows where the point ends: "a\nb" with "c" gives "3:a\nb\n1:c", while "a" with
        // "b\nc" gives "1:a\n3:b\nc". Without the lengths both would be the same text.
        QString text = framed(insight.point) + u'\n' + framed(insight.detail);
        if (insight.personalPlacement) {
            // A placement without a Markdown comment adds nothing, so it does not affect the
            // digest, though operator== still sees it.
            if (const std::optional<QString> comment = insight.personalPlacement->markdownComment())
                text += u'\n' + framed(*comment);
        }
        if (insight.meetingPlacement) {
            if (const std::optional<QString> comment = insight.meetingPlacement->markdownComment())
                text += u'\n' + framed(*comment);
        }
        texts.append(text);
    }
    return texts.join(QChar(0x1E));
}

bool SemanticContent::operator==(const SemanticContent& other) const
{
    return Normalization::canonicallyEqual(title, other.title) && optionalTextEqual(overview, other.overview)
        && insights == other.insights && optionalTextEqual(structuredText, other.structuredText)
        && optionalTextEqual(rawText, other.rawText);
}

QJsonObject SemanticContent::toJson() const
{
    QJsonObject object { { QStringLiteral("title"), title } };
    if (overview)
        object.insert(QStringLiteral("overview"), *overview);
    QJsonArray array;
    for (const ParsedInsight& insight : insights)
        array.append(insight.toJson());
    // Written even when empty, because fromJson() requires the array.
    object.insert(QStringLiteral("insights"), array);
    if (structuredText)
        object.insert(QStringLiteral("structuredText"), *structuredText);
    if (rawText)
        object.insert(QStringLiteral("rawText"), *rawText);
    return object;
}

std::optional<SemanticContent> SemanticContent::fromJson(const QJsonObject& object)
{
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue insights = object.value(QStringLiteral("insights"));
    if (!title.isString() || !insights.isArray())
        return std::nullopt;
    SemanticContent content;
    content.title = title.toString();
    // Returns false only for a key that is present with something other than a string, null
    // included. A missing key is fine and leaves the target none.
    const auto optionalString = [&](const QString& key, std::optional<QString>& target) {
        if (!object.contains(key))
            return true;
        const QJsonValue value = object.value(key);
        if (!value.isString())
            return false;
        target = value.toString();
        return true;
    };
    if (!optionalString(QStringLiteral("overview"), content.overview)
        || !optionalString(QStringLiteral("structuredText"), content.structuredText)
        || !optionalString(QStringLiteral("rawText"), content.rawText))
        return std::nullopt;
    for (const QJsonValue& element : insights.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        std::optional<ParsedInsight> insight = ParsedInsight::fromJson(element.toObject());
        if (!insight)
            return std::nullopt;
        content.insights.append(std::move(*insight));
    }
    return content;
}

// Returns a reference into this object, so it must not be kept from a temporary such as the result
// of sectionHashes().
const QString& SectionHashes::hash(Section section) const
{
    switch (section) {
    case Section::overview:
        return overview;
    case Section::insights:
        return insights;
    case Section::structured:
        return structured;
    case Section::raw:
        break;
    }
    return raw;
}

QJsonObject SectionHashes::toJson() const
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("overview"), overview },
        { QStringLiteral("insights"), insights }, { QStringLiteral("structured"), structured },
        { QStringLiteral("raw"), raw } };
}

// All five keys are required; a missing one reads as undefined, which is not a string, and gives
// none.
std::optional<SectionHashes> SectionHashes::fromJson(const QJsonObject& object)
{
    SectionHashes hashes;
    const std::array<std::pair<const char*, QString*>, 5> fields { { { "title", &hashes.title },
        { "overview", &hashes.overview }, { "insights", &hashes.insights },
        { "structured", &hashes.structured }, { "raw", &hashes.raw } } };
    for (const auto& [key, target] : fields) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        *target = value.toString();
    }
    return hashes;
}

// Blocks follow the order of kAllSections, and a section without a block leaves no gap. A title
// block T and a raw block R give T, R and the marker line, with a blank line between each. Only
// the stored blocks are used, so changing `semantic` alone does not change this text.
QString Document::text(const QString& sessionID) const
{
    QStringList blocks { titleBlock };
    for (Section section : kAllSections) {
        if (const auto found = sectionBlocks.find(section); found != sectionBlocks.end())
            blocks.append(found->second);
    }
    if (portableMetadataLine)
        blocks.append(*portableMetadataLine);
    return blocks.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n<!-- velmora-session:") + sessionID
        + QStringLiteral(" -->\n");
}

// Ignores the title and section blocks, so a difference in layout that leaves the semantic content
// alone does not count. The metadata line, in contrast, must match exactly. Both documents are
// hashed anew on each call.
bool sameRecordContent(const Document& a, const Document& b)
{
    return a.sectionHashes() == b.sectionHashes() && a.portableMetadataLine == b.portableMetadataLine;
}

SectionHashes Document::sectionHashes() const
{
    // Filled by position, and all five fields are strings, so a swapped order would still compile
    // and put digests under the wrong section. The title is always present and never hashes as
    // missing.
    return { digestOf(semantic.title), digestOf(semantic.value(Section::overview)),
        digestOf(semantic.value(Section::insights)), digestOf(semantic.value(Section::structured)),
        digestOf(semantic.value(Section::raw)) };
}

} // namespace velmora::LongSessionRecordDocument
