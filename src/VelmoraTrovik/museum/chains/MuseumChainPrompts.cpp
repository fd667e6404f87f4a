/*
 * Builds the modes and the user texts for the five model calls of the thinking chain. Each input
 * is a set of bracketed headings with one item per line below them, and text from records is
 * flattened to one line before it enters a slot. Batches are measured with the same line format
 * that the nodes input prints, so the two must change together. The prefix pattern describes this
 * layout as well, and is used to take such line openings out of a text again.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainPrompts.h"

#include "VelmoraTrovik/museum/chains/MuseumChainMaterials.h"
#include "VelmoraTrovik/museum/chains/MuseumChainPromptTexts.h"

#include "VelmoraBase/dates/DateFormatter.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/RegularExpression.h"

#include <QStringList>

#include <span>

namespace velmora::MuseumChainPrompts {

namespace {

// Matches at the start of a line: a heading alone on its line, a material's id, day, folder and
// kind up to the third bar, a stage label with its kind, a bracketed id list, or an entry id. The
// material form stands before the bare `[S1]` form, so a dated line loses its whole opening and
// not just the id. It follows what `line`, `stageLines` and `shortInput` write; a change of layout
// there needs one here.
constexpr char16_t kProtocolPrefix[]
    = uR"((?m)^(?:\[[A-Z_]+\]$|\[[A-Z]\d+\]\s*\d{4}-\d{2}-\d{2}\s*\|\s*[^|]*\|\s*[^|]*\|\s*|[NSA]\d+\s+\[[a-z_]+\]\s+|\([a-z]+:\s*[^)]*\)|\[S\d+\]\s*))";

QString joinedLines(std::span<const char16_t* const> lines)
{
    QStringList joined;
    joined.reserve(qsizetype(lines.size()));
    for (const char16_t* line : lines)
        joined.append(QString::fromUtf16(line));
    return joined.join(QLatin1Char('\n'));
}

// What the five modes share. The user template is nothing but the transcript slot, so headings and
// layout come wholly from the input builders below. One token figure sets both the general and the
// local output limit.
StructureMode mode(const QString& id, const QString& name, std::span<const char16_t* const> prompt,
    qint64 outputTokens, qint64 inputCharacters)
{
    StructureMode mode;
    mode.id = id;
    mode.displayName = { { QStringLiteral("zh-CN"), name }, { QStringLiteral("en"), name } };
    mode.systemPrompt = joinedLines(prompt);
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.1;
    mode.maxOutputTokens = outputTokens;
    mode.localMaxOutputTokens = outputTokens;
    mode.allowsFoundationModels = false;
    mode.usesCommonPrefix = false;
    mode.maxTranscriptCharsOverride = inputCharacters;
    mode.usesSourceUnitDetailJSON = false;
    return mode;
}

// A record's text may hold line breaks; left in a slot of one protocol line,
// they would start lines of their own that read as materials, nodes or
// entries with real ids.
using LineBreaks::oneLine;

// Flattens first and cuts second, so the limit applies to the text as it will be printed.
QString clippedLine(QStringView text, qsizetype limit)
{
    return MuseumChainMaterials::clipped(oneLine(text), limit);
}

// The fixed pattern and POSIX locale keep the digits and order the same in every app language, as
// the prefix pattern expects. The zone decides which day a time near midnight falls on.
QString day(const QDateTime& date, const QTimeZone& zone)
{
    return DateFormatter::format(date, QStringLiteral("yyyy-MM-dd"), QStringLiteral("en_US_POSIX"), zone);
}

QString opening(const MuseumChainMaterial& material, const QTimeZone& zone)
{
    return u'[' + oneLine(material.id) + QStringLiteral("] ") + day(material.date, zone);
}

// Shorter than `line`: no folder, the role in place of the kind when there is one, and the text
// cut.
QString linkLine(const MuseumChainMaterial& material, const QTimeZone& zone)
{
    return opening(material, zone) + QStringLiteral(" | ")
        + oneLine(material.role.value_or(toString(material.kind))) + QStringLiteral(" | ")
        + clippedLine(material.text, kLinkTextLimit);
}

QString earlierLine(const MuseumChainMaterial& material, const QTimeZone& zone)
{
    return opening(material, zone) + QStringLiteral(" | ") + clippedLine(material.text, kEarlierTextLimit);
}

// Labels count from 1 by position in the list: the third node is written as `N3 [pivot] summary
// (ids: M4,M7)`. An answer names a saved stage by this label, so the list must be in the same
// order when the answer is read.
QString stageLines(QChar letter, const QList<MuseumChainStage>& stages)
{
    QStringList lines;
    for (qsizetype index = 0; index < stages.size(); ++index) {
        const MuseumChainStage& stage = stages[index];
        lines.append(letter + QString::number(index + 1) + QStringLiteral(" [") + toString(stage.kind)
            + QStringLiteral("] ") + oneLine(stage.summary) + QStringLiteral(" (ids: ")
            + oneLine(stage.materialIDs.join(u',')) + u')');
    }
    return lines.join(u'\n');
}

template <class Format> QString materialLines(const QList<MuseumChainMaterial>& materials, Format format)
{
    QStringList lines;
    lines.reserve(materials.size());
    for (const MuseumChainMaterial& material : materials)
        lines.append(format(material));
    return lines.join(u'\n');
}

} // namespace

StructureMode nodesMode(qint64 inputCharacters)
{
    return mode(QStringLiteral("museum_chain_nodes_v1"), QStringLiteral("Thinking chain nodes"),
        museum_chain_prompts::kNodesPromptLines, 2048, inputCharacters);
}

// One answer holds stages, edges and conflicts together, and this mode has the largest output
// limit of the five.
StructureMode linkMode(qint64 inputCharacters)
{
    return mode(QStringLiteral("museum_chain_link_v3"), QStringLiteral("Thinking chain links"),
        museum_chain_prompts::kLinkPromptLines, 3072, inputCharacters);
}

StructureMode historyMode(qint64 inputCharacters)
{
    return mode(QStringLiteral("museum_chain_history_v2"), QStringLiteral("History comparison"),
        museum_chain_prompts::kHistoryPromptLines, 1536, inputCharacters);
}

StructureMode extendMode(qint64 inputCharacters)
{
    return mode(QStringLiteral("museum_chain_extend_v2"), QStringLiteral("Thinking chain extension"),
        museum_chain_prompts::kExtendPromptLines, 2048, inputCharacters);
}

StructureMode shortMode(qint64 inputCharacters)
{
    return mode(QStringLiteral("museum_chain_short_v1"), QStringLiteral("Short dictation screening"),
        museum_chain_prompts::kShortPromptLines, 2048, inputCharacters);
}

// Counts graphemes, so an emoji made of several UTF-16 units is one character. The 256 on top keep
// the limit above the text's own length: an input of 5000 gives 5256.
qint64 inputCharacters(QStringView input)
{
    return Graphemes::count(input) + 256;
}

// The full form of a material, with its text uncut. A kind with a role reads `kind/role`, and an
// empty folder becomes `-` so that the slot is never blank.
QString line(const MuseumChainMaterial& material, const QTimeZone& zone)
{
    QString kind = toString(material.kind);
    if (material.role)
        kind += u'/' + *material.role;
    return opening(material, zone) + QStringLiteral(" | ")
        + (material.folder.isEmpty() ? QStringLiteral("-") : oneLine(material.folder)) + QStringLiteral(" | ")
        + oneLine(kind) + QStringLiteral(" | ") + oneLine(material.text);
}

QString nodesInput(const QString& subject, const QList<MuseumChainMaterial>& batch, const QTimeZone& zone)
{
    return QStringLiteral("[SUBJECT]\n") + oneLine(subject) + QStringLiteral("\n[MATERIALS]\n")
        + materialLines(batch, [&](const MuseumChainMaterial& material) { return line(material, zone); });
}

// The N labels only list the nodes. The prompt asks for edges by position in the answer's own
// stages, so these numbers must not be used to resolve them.
QString linkInput(const QString& subject, const QList<MuseumChainStage>& nodes,
    const QList<MuseumChainMaterial>& materials, const QTimeZone& zone)
{
    return QStringLiteral("[SUBJECT]\n") + oneLine(subject) + QStringLiteral("\n[NODES]\n")
        + stageLines(u'N', nodes) + QStringLiteral("\n[MATERIALS]\n")
        + materialLines(
            materials, [&](const MuseumChainMaterial& material) { return linkLine(material, zone); });
}

// New materials are printed in full, earlier ones only as id, day and cut text. The earlier ones
// are there because a conflict may pair a new material with an old one.
QString extendInput(const QString& subject, const QList<MuseumChainStage>& existing,
    const QList<MuseumChainStage>& nodes, const QList<MuseumChainMaterial>& newMaterials,
    const QList<MuseumChainMaterial>& oldMaterials, const QTimeZone& zone)
{
    return QStringLiteral("[SUBJECT]\n") + oneLine(subject) + QStringLiteral("\n[EXISTING_STAGES]\n")
        + stageLines(u'S', existing) + QStringLiteral("\n[NEW_NODES]\n") + stageLines(u'N', nodes)
        + QStringLiteral("\n[NEW_MATERIALS]\n")
        + materialLines(
            newMaterials, [&](const MuseumChainMaterial& material) { return line(material, zone); })
        + QStringLiteral("\n[EARLIER_MATERIALS]\n")
        + materialLines(
            oldMaterials, [&](const MuseumChainMaterial& material) { return earlierLine(material, zone); });
}

QString historyInput(
    const MuseumChainMaterial& now, const QList<MuseumChainMaterial>& history, const QTimeZone& zone)
{
    // The viewpoint is printed without its id; the prompt calls it NOW, and only the history lines
    // carry ids an answer can cite.
    return QStringLiteral("[NOW]\n") + oneLine(now.text) + QStringLiteral("\n[HISTORY]\n")
        + materialLines(history, [&](const MuseumChainMaterial& material) { return line(material, zone); });
}

QString shortInput(const QString& subject, const QList<std::pair<QString, MuseumShortEntry>>& entries)
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const auto& [id, entry] : entries)
        lines.append(u'[' + oneLine(id) + QStringLiteral("] ") + clippedLine(entry.text, kShortEntryLimit));
    return QStringLiteral("[SUBJECT]\n") + oneLine(subject) + QStringLiteral("\n[ENTRIES]\n")
        + lines.join(u'\n');
}

// Fills batches greedily in input order and never splits a material. With a budget of 100 and
// costs of 60, 30 and 20, the first two share a batch at 90 and the third starts another, as 110
// would be too much. A sum of exactly 100 still fits. The budget covers the material lines, not
// the headings or the subject. No materials give no batches.
QList<QList<MuseumChainMaterial>> batches(
    const QList<MuseumChainMaterial>& materials, qsizetype budget, const QTimeZone& zone)
{
    QList<QList<MuseumChainMaterial>> result;
    QList<MuseumChainMaterial> current;
    qsizetype running = 0;
    for (const MuseumChainMaterial& material : materials) {
        // The 1 is for the line feed that joins the lines.
        const qsizetype cost = Graphemes::count(line(material, zone)) + 1;
        // Without the test for an empty batch, a first line longer than the budget would add an
        // empty batch to the result. Such a line gets a batch to itself.
        if (!current.isEmpty() && running + cost > budget) {
            result.append(current);
            current.clear();
            running = 0;
        }
        current.append(material);
        running += cost;
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

const RegularExpression& protocolPrefixPattern()
{
    // Compiled once, on first use. The result is dereferenced without a check, so an edit of the
    // constant must leave it a valid pattern.
    static const RegularExpression pattern = *RegularExpression::compile(kProtocolPrefix);
    return pattern;
}

// None means that the pattern gave up, which is different from an empty string, the result for a
// text that held nothing but prefixes. A caller must not fall back on the input as if it had been
// stripped.
std::optional<QString> withoutProtocolPrefixes(const QString& input)
{
    auto stripped = protocolPrefixPattern().replaceAll(input, u"");
    if (!stripped)
        return std::nullopt;
    return std::move(*stripped);
}

} // namespace velmora::MuseumChainPrompts
