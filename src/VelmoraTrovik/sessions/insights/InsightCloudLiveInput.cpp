/*
 * Builds the prompt for one stretch of a transcript snapshot and proves that its parts agree.
 * prepareCloudLiveRollingInput splits the stretch into units, lists as many as the budget allows
 * as numbered candidates, and puts background and published items before them. The result carries
 * its own snapshot, window and anchors, so validatePreparedCloudLiveInput can repeat the same
 * checks later without other data. validatePreparedCloudLiveMessages then compares the assembled
 * message with that prompt. Offsets are in characters of the snapshot, not of the window.
 */
#include "VelmoraTrovik/sessions/insights/InsightCloudLiveInput.h"

#include "VelmoraTrovik/sessions/insights/InsightModelInput.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/LineBreaks.h"

#include <QStringList>

#include <algorithm>

namespace velmora::LongSessionInsightService {

namespace {

using Error = PreparedCloudRollingInputError;

const QString& candidateSectionTag()
{
    static const QString tag = QStringLiteral("[SELECTABLE_CANDIDATES]");
    return tag;
}

// "\n" "C" n ": " quote: one line of the candidate section, with the line
// feed that leads it; the quote's own line breaks are spaces there.
QString candidateLine(qsizetype number, const QString& quote)
{
    return QStringLiteral("\nC%1: ").arg(number) + LineBreaks::oneLine(quote);
}

// Rebuilds the text that the preparation assembles line by line, with numbers from 1 in list
// order. Both must go through candidateLine, or validation would reject every prepared prompt.
QString candidateSection(const QList<LongSessionInsightSourceAnchor>& sources)
{
    QString section = candidateSectionTag();
    for (qsizetype i = 0; i < sources.size(); ++i)
        section += candidateLine(i + 1, sources[i].quote);
    return section;
}

bool isBlankRange(const GraphemeIndex& text, qsizetype from, qsizetype to)
{
    for (qsizetype position = from; position < to; ++position) {
        if (!InsightText::isWhitespaceCharacter(text.view({ position, 1 })))
            return false;
    }
    return true;
}

// The range is checked first, because the later steps subtract `start` and read the window through
// the offsets it vouches for.
std::expected<void, Error> validate(
    const PreparedCloudRollingInput& prepared, const GraphemeIndex& snapshot, const GraphemeIndex& window)
{
    const qint64 start = prepared.startChar;
    const qint64 end = prepared.endChar;
    // The comparison of the texts comes last, so the snapshot is viewed only with bounds known to
    // lie inside it.
    if (start < 0 || start >= end || end > snapshot.count() || end - start != window.count()
        || snapshot.view({ start, end - start }) != prepared.window)
        return std::unexpected(Error::invalidRange);
    if (prepared.sources.isEmpty())
        return std::unexpected(Error::emptySource);

    // End of the text covered so far, relative to the window. With `start` 100 and anchors 100 to
    // 104 and 105 to 110, the character at 4 must be white space, as no anchor covers it.
    qsizetype cursor = 0;
    for (const LongSessionInsightSourceAnchor& anchor : prepared.sources) {
        const qint64 anchorStart = anchor.startChar - start;
        const qint64 anchorEnd = anchor.endChar - start;
        // A start before the cursor means overlapping or unordered anchors.
        if (anchorStart < cursor || anchorStart >= anchorEnd || anchorEnd > window.count()
            || anchorEnd - anchorStart > LongSessionSourceSegmenter::kMaxUnitChars
            || InsightText::trimmed(anchor.quote).isEmpty()
            || window.view({ anchorStart, anchorEnd - anchorStart }) != anchor.quote
            || !isBlankRange(window, cursor, anchorStart))
            return std::unexpected(Error::invalidSourceCoverage);
        cursor = anchorEnd;
    }
    // Text after the last anchor has to be blank too, so that no words are sent without a
    // candidate.
    if (!isBlankRange(window, cursor, window.count()))
        return std::unexpected(Error::invalidSourceCoverage);

    // Context may stand in front, but the candidate section must be complete and last.
    if (!prepared.prompt.endsWith(candidateSection(prepared.sources)))
        return std::unexpected(Error::alteredPrompt);
    if (InsightText::length(prepared.prompt) > kCloudLiveInputBudget)
        return std::unexpected(Error::inputBudgetExceeded);
    return {};
}

} // namespace

QString toString(PreparedCloudRollingInputError error)
{
    switch (error) {
    case Error::invalidRange:
        return QStringLiteral("invalidRange");
    case Error::emptySource:
        return QStringLiteral("emptySource");
    case Error::invalidSourceCoverage:
        return QStringLiteral("invalidSourceCoverage");
    case Error::inputBudgetExceeded:
        return QStringLiteral("inputBudgetExceeded");
    case Error::wrongProvider:
        return QStringLiteral("wrongProvider");
    // Leaves the switch for the final return, which also answers for a value outside the
    // enumerators.
    case Error::alteredPrompt:
        break;
    }
    return QStringLiteral("alteredPrompt");
}

QString errorDomain(PreparedCloudRollingInputError)
{
    return QStringLiteral("Velmora.LongSessionInsightService.PreparedCloudRollingInputError");
}

int errorCode(PreparedCloudRollingInputError error)
{
    // The reported code is the enumerator's number, so renumbering the enumerators changes it.
    return int(error);
}

// The language is ignored: the message is the case name in every language.
QString errorMessage(PreparedCloudRollingInputError error, AppLanguage)
{
    return toString(error);
}

QString publishedContextLine(const LongSessionInsightItem& item)
{
    QString line = QStringLiteral("#%1 ").arg(item.seq) + item.point;
    if (!item.detail.isEmpty())
        line += QStringLiteral("——") + item.detail;
    return LineBreaks::oneLine(line);
}

// Picks from the newest backwards until the item count or the length budget is reached, then
// returns the choice with `seq` ascending.
QList<LongSessionInsightItem> publishedContextItems(const QList<LongSessionInsightItem>& items)
{
    QList<LongSessionInsightItem> newestFirst = items;
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
        [](const LongSessionInsightItem& a, const LongSessionInsightItem& b) { return a.seq > b.seq; });
    QList<LongSessionInsightItem> selected;
    qsizetype total = 0;
    for (const LongSessionInsightItem& item : newestFirst) {
        if (selected.size() == kPublishedContextMaxItems)
            break;
        // The extra 1 pays for the line feed that joins the lines.
        total += InsightText::length(publishedContextLine(item)) + 1;
        // Stops instead of trying older, shorter items, which leaves no gap: if 9 fits and 8 does
        // not, 7 is not considered.
        if (total > kPublishedContextBudget)
            break;
        selected.append(item);
    }
    std::reverse(selected.begin(), selected.end());
    return selected;
}

std::expected<PreparedCloudRollingInput, PreparedCloudRollingInputError> prepareCloudLiveRollingInput(
    const QString& sourceSnapshot, qint64 startChar, qint64 proposedEndChar,
    const std::optional<QString>& background, const QList<LongSessionInsightItem>& publishedItems,
    const SourceUnitBuilder& sourceUnitBuilder)
{
    // Offsets are checked against the character count before any substring is taken.
    const GraphemeIndex snapshot(sourceSnapshot);
    if (startChar < 0 || proposedEndChar <= startChar || proposedEndChar > snapshot.count())
        return std::unexpected(Error::invalidRange);

    const QString proposedWindow = snapshot.substring({ startChar, proposedEndChar - startChar });
    // Units are cut from the proposed window, so their offsets start at 0 there, while the hash is
    // that of the whole snapshot.
    const QList<LongSessionSourceUnit> units
        = sourceUnitBuilder(proposedWindow, LongSessionStableSHA256::hexDigest(sourceSnapshot));
    if (units.isEmpty())
        return std::unexpected(Error::emptySource);

    QString section = candidateSectionTag();
    qsizetype sectionLength = InsightText::length(section);
    QList<LongSessionInsightSourceAnchor> sources;
    bool tookEveryUnit = true;
    for (const LongSessionSourceUnit& unit : units) {
        const GraphemeIndex unitText(unit.text);
        qsizetype lead = 0;
        while (lead < unitText.count() && InsightText::isWhitespaceCharacter(unitText.view({ lead, 1 })))
            ++lead;
        // A unit of pure white space fails the preparation instead of being skipped, since it can
        // give no quote.
        if (lead == unitText.count())
            return std::unexpected(Error::invalidSourceCoverage);
        qsizetype end = unitText.count();
        // Needs no lower bound: the check above proved that a character other than white space
        // exists.
        while (InsightText::isWhitespaceCharacter(unitText.view({ end - 1, 1 })))
            --end;
        const QString quote = unitText.substring({ lead, end - lead });

        const QString line = candidateLine(sources.size() + 1, quote);
        const qsizetype lineLength = InsightText::length(line);
        // The candidates get the budget before any context. If even the first does not fit there
        // is nothing to send; otherwise the list ends here, and units are not shortened.
        if (sectionLength + lineLength > kCloudLiveInputBudget) {
            if (sources.isEmpty())
                return std::unexpected(Error::inputBudgetExceeded);
            tookEveryUnit = false;
            break;
        }
        section += line;
        sectionLength += lineLength;
        // Adds the window and unit offsets: with `startChar` 100, a unit at 20, `lead` 2 and `end`
        // 30, the anchor runs from 122 to 150.
        sources.append(LongSessionInsightSourceAnchor {
            startChar + unit.startChar + lead, startChar + unit.startChar + end, quote });
    }

    PreparedCloudRollingInput prepared;
    prepared.startChar = startChar;
    // When units were left over, the window shrinks to the last quote taken, as validation refuses
    // uncovered text. Callers must therefore go on from this `endChar`, not from the end they
    // proposed.
    prepared.endChar = tookEveryUnit ? proposedEndChar : sources.back().endChar;
    prepared.window = snapshot.substring({ startChar, prepared.endChar - startChar });
    prepared.sourceSnapshot = sourceSnapshot;
    prepared.sources = sources;

    QStringList context;
    if (background && !background->isEmpty()) {
        const GraphemeIndex backgroundText(*background);
        const qsizetype shown = std::min<qsizetype>(backgroundText.count(), kCloudLiveBackgroundChars);
        // Keeps the end of the background, the part nearest to what follows: with a limit of 3,
        // "abcdef" would give "def".
        context.append(QStringLiteral("[BACKGROUND_ONLY]\n")
            + backgroundText.substring({ backgroundText.count() - shown, shown }));
    }
    const QList<LongSessionInsightItem> published = publishedContextItems(publishedItems);
    if (!published.isEmpty()) {
        QStringList lines;
        for (const LongSessionInsightItem& item : published)
            lines.append(publishedContextLine(item));
        context.append(QStringLiteral("[PUBLISHED_CONTEXT_ONLY]\n") + lines.join(QLatin1Char('\n')));
    }
    // The candidates are passed apart from the context because validation requires them whole at
    // the end of the prompt.
    prepared.prompt = sectionsWithinBudget(context, section, kCloudLiveInputBudget);

    // Holds the fresh result to the same rules as a later check, so a unit builder that skips text
    // or gives wrong offsets fails here.
    if (const auto valid = validate(prepared, snapshot, GraphemeIndex(prepared.window)); !valid)
        return std::unexpected(valid.error());
    return prepared;
}

std::expected<void, PreparedCloudRollingInputError> validatePreparedCloudLiveInput(
    const PreparedCloudRollingInput& prepared)
{
    // Both indexes are rebuilt from the strings in `prepared`, so a change to any of its fields
    // since preparation is measured against its own snapshot.
    return validate(prepared, GraphemeIndex(prepared.sourceSnapshot), GraphemeIndex(prepared.window));
}

// Covers only the provider and the user message. It does not repeat the range and coverage checks,
// which belong to validatePreparedCloudLiveInput.
std::expected<void, PreparedCloudRollingInputError> validatePreparedCloudLiveMessages(
    const PreparedCloudRollingInput& prepared, const PromptAssembler::Assembled& assembled)
{
    if (assembled.provider != StructureProviderKind::cloud)
        return std::unexpected(Error::wrongProvider);
    // The text must be identical, as a shortened or edited message could lack candidates that
    // `sources` still lists.
    if (assembled.truncated || assembled.user != prepared.prompt)
        return std::unexpected(Error::alteredPrompt);
    return {};
}

} // namespace velmora::LongSessionInsightService
