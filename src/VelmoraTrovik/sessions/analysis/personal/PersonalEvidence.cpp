/*
 * Builds the texts sent for extracting and reviewing personal cards, and checks cards against the
 * source units they cite. Extraction shows just a window's core units, while a review shows the
 * cards as one-line entries followed by the span of units they cite, widened by neighbours while
 * the budget allows. The review input also reports which unit ids it showed, the set a review
 * answer can then be held to. Applying that answer rebuilds the batch and ends in the same
 * evidence check that is offered for cards on their own. Nothing is kept between calls, and a
 * failed check comes back as a reason string that often names the card.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidence.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;
using Detail = LongSessionMeetingCandidateDetail;
using Unit = LongSessionSourceUnit;
using Rejection = std::unexpected<PersonalFidelityValidationError>;

// Support a side gets before the context is widened: at least this many
// units, together at least this many characters.
constexpr int kSupportUnits = 2;
constexpr qint64 kSupportCharacters = 600;

Rejection rejected(const QString& reason)
{
    return Rejection(PersonalFidelityValidationError { reason });
}

// Empty blocks are skipped, so an absent record context or frame leaves no doubled separator.
// `ReviewRendering::codeUnits` counts on this and on the separator being two characters long.
QString joinedBlocks(const QStringList& blocks)
{
    QStringList kept;
    for (const QString& block : blocks) {
        if (!block.isEmpty())
            kept.append(block);
    }
    return kept.join(QStringLiteral("\n\n"));
}

// The length of these markers is added up by hand in `codeUnits`, so a change to the layout here
// needs the same change there.
QString unitBlock(const QString& name, const QList<Unit>& units)
{
    return u'[' + name + QStringLiteral("]\n") + personalUnitLines(units) + QStringLiteral("\n[END_") + name
        + u']';
}

QSet<QString> idSet(const QStringList& ids)
{
    return QSet<QString>(ids.begin(), ids.end());
}

// The review input over a range of the ordered units.
class ReviewRendering {
public:
    // `isCore` tells by position in `ordered` whether a unit is one of the
    // window's core.
    ReviewRendering(const std::vector<const Unit*>& ordered, std::vector<bool> isCore, QString recordContext,
        QString frame, QString candidateBlock)
        : m_ordered(ordered)
        , m_isCore(std::move(isCore))
        , m_recordContext(std::move(recordContext))
        , m_frame(std::move(frame))
        , m_candidateBlock(std::move(candidateBlock))
    {
    }

    // `range` holds positions in the ordered units, ascending.
    QString render(const std::vector<qsizetype>& range) const
    {
        // The three fixed parts come first, then the units, with each run of neighbours of the
        // same kind sharing one block.
        QStringList parts { m_recordContext, m_frame, m_candidateBlock };
        std::optional<BlockName> name;
        QList<Unit> block;
        bool coreSeen = false;
        for (const qsizetype position : range) {
            const Unit& unit = *m_ordered[std::size_t(position)];
            const BlockName unitName = blockOf(position, coreSeen);
            // On the first unit `name` is still empty and so is `block`, so nothing is flushed and
            // `*name` is read only once it has a value.
            if (unitName != name && !block.isEmpty()) {
                parts.append(unitBlock(blockName(*name), block));
                block.clear();
            }
            name = unitName;
            block.append(unit);
        }
        // The loop flushes a block only when the kind changes, so the last run is still pending
        // here.
        if (!block.isEmpty())
            parts.append(unitBlock(blockName(*name), block));
        return joinedBlocks(parts);
    }

    bool fits(const std::vector<qsizetype>& range) const
    {
        // No text holds more user-perceived characters than UTF-16 code
        // units, so an input that short fits without being built or counted.
        Q_ASSERT(codeUnits(range) == render(range).size());
        // Only an input over the budget in code units is rendered and counted exactly. It may
        // still fit, because a surrogate pair or a letter with combining marks takes several code
        // units but counts as one character. The assertion keeps the quick sum and the real text
        // in step in debug builds.
        return codeUnits(range) <= kPersonalInputBudget
            || withinCharacterLimit(render(range), kPersonalInputBudget);
    }

private:
    enum class BlockName { supportBefore, core, supportAfter };

    static const QString& blockName(BlockName name)
    {
        static const QString before = QStringLiteral("FIDELITY_SUPPORT_BEFORE");
        static const QString core = QStringLiteral("FIDELITY_CORE_SOURCE_UNITS");
        static const QString after = QStringLiteral("FIDELITY_SUPPORT_AFTER");
        switch (name) {
        case BlockName::supportBefore:
            return before;
        case BlockName::core:
            return core;
        case BlockName::supportAfter:
            break;
        }
        return after;
    }

    // `coreSeen` carries state along the range, so the positions must be passed in ascending
    // order, starting with the flag at false. A unit lying between two core units counts as
    // support after, and the next core unit opens a second core block: support, core, gap, core
    // gives four blocks.
    BlockName blockOf(qsizetype position, bool& coreSeen) const
    {
        if (m_isCore[std::size_t(position)]) {
            coreSeen = true;
            return BlockName::core;
        }
        return coreSeen ? BlockName::supportAfter : BlockName::supportBefore;
    }

    // The UTF-16 length of render(range), added up from its parts: blocks
    // joined by a blank line, each unit block "[name]\n", its lines
    // "[id] text" one a line, then "\n[END_name]".
    qsizetype codeUnits(const std::vector<qsizetype>& range) const
    {
        qsizetype total = 0;
        qsizetype blocks = 0;
        for (const QString* part : { &m_recordContext, &m_frame, &m_candidateBlock }) {
            if (!part->isEmpty()) {
                total += part->size();
                ++blocks;
            }
        }
        std::optional<BlockName> name;
        bool coreSeen = false;
        for (const qsizetype position : range) {
            const Unit& unit = *m_ordered[std::size_t(position)];
            const BlockName unitName = blockOf(position, coreSeen);
            // The three extra characters are the two brackets and the space: id "U7" with 40
            // characters of text makes 45.
            const qsizetype line = unit.id.size() + 3 + unit.text.size();
            if (unitName != name) {
                // A new block adds its name twice and ten more characters: three in "[name]" with
                // its line break, seven in the line break and "[END_name]". For the 26 letters of
                // the core name that is 62, plus the first line.
                total += 2 * blockName(unitName).size() + 10 + line;
                ++blocks;
            } else {
                // Within a block only the line break before the unit is added.
                total += 1 + line;
            }
            name = unitName;
        }
        // Blocks are joined by two characters each, so four blocks add six. The test keeps an
        // empty rendering at zero instead of minus two.
        return total + (blocks > 0 ? 2 * (blocks - 1) : 0);
    }

    // A reference, not a copy: the vector must outlive the rendering. `m_isCore` is indexed by the
    // same positions and has to be as long.
    const std::vector<const Unit*>& m_ordered;
    std::vector<bool> m_isCore;
    QString m_recordContext;
    QString m_frame;
    QString m_candidateBlock;
};

// Keeps the range ascending, which the block naming, the binary search and the use of its front
// and back as outer edges depend on.
void insertSorted(std::vector<qsizetype>& range, qsizetype position)
{
    range.insert(std::lower_bound(range.begin(), range.end(), position), position);
}

// The position must be in the range, as erasing at `end()` is undefined. The callers use it only
// to take back the insertion they have just made.
void removeValue(std::vector<qsizetype>& range, qsizetype position)
{
    range.erase(std::find(range.begin(), range.end(), position));
}

} // namespace

Result<PersonalEvidenceInput> personalExtractionEvidence(const LongSessionAnalysisWindow& window,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& recordContext,
    const QString& sourceFrame, qint64 characterLimit)
{
    QList<Unit> units;
    for (const QString& id : window.coreSourceIDs) {
        // An id without a unit fails the whole input, so no window is extracted with part of its
        // core silently left out.
        const auto unit = unitsByID.constFind(id);
        if (unit == unitsByID.constEnd())
            return std::unexpected(
                Error(PersonalFidelityValidationError { QStringLiteral("missing-core-source") }));
        units.append(*unit);
    }
    // A window that lists no core ids gives the same reason as one with an unknown id.
    if (units.isEmpty())
        return std::unexpected(
            Error(PersonalFidelityValidationError { QStringLiteral("missing-core-source") }));
    const QString input = joinedBlocks({ recordContext, sourceFrame,
        QStringLiteral("[CORE_SOURCE_UNITS]\n") + personalUnitLines(units)
            + QStringLiteral("\n[END_CORE_SOURCE_UNITS]") });
    // Characters are counted as graphemes over the complete text, context and markers included. An
    // input over the limit fails; it is not shortened.
    if (Graphemes::count(input) > characterLimit)
        return std::unexpected(Error(StructureError::of(StructureError::Kind::inputTruncated)));
    // No support units are shown here, so the ids handed back are just the window's core ids.
    return PersonalEvidenceInput { input, window.coreSourceIDs, {} };
}

// Holds each card to the units it cites and returns copies with their start position worked out
// anew. One bad card refuses the whole list, with its id in the reason.
std::expected<Candidates, PersonalFidelityValidationError> validatePersonalCandidateEvidence(
    const Candidates& candidates, const QSet<QString>& allowedIDs, const QSet<QString>& coreIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID)
{
    Candidates validated;
    validated.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        const QSet<QString> sources = idSet(candidate.sourceIDs);
        // Support may back a card but cannot carry it alone. With core U3 and U4 and allowed U2 to
        // U5, a card citing U2 and U3 passes, and one citing U2 and U5 is refused.
        bool valid = !sources.isEmpty() && sources.intersects(coreIDs);
        for (const QString& id : sources)
            valid = valid && allowedIDs.contains(id) && unitsByID.contains(id);
        // `contains` with a set is a subset test, which an empty set would pass, so a detail
        // without ids needs its own check.
        for (const Detail& detail : candidate.details)
            valid = valid && !detail.sourceIDs.isEmpty() && sources.contains(idSet(detail.sourceIDs));
        if (!valid)
            return rejected(QStringLiteral("invalid-or-support-only-evidence:") + candidate.id);
        Candidate checked = candidate;
        // The incoming value is discarded, and only core units count towards the new one: a card
        // citing support at 100 and core units at 450 and 700 starts at 450.
        checked.firstSourceStartChar = LongSessionMeetingCandidate::kNoSourceStartChar;
        for (const QString& id : sources) {
            if (coreIDs.contains(id))
                checked.firstSourceStartChar
                    = std::min(checked.firstSourceStartChar, unitsByID.value(id).startChar);
        }
        validated.append(std::move(checked));
    }
    return validated;
}

// Writes a card as its id in brackets followed by a compact JSON array of title, details and, at
// times, leftover ids. A card c1 titled T, with detail x citing U1 and U2 and a further source U3,
// becomes [c1] ["T",[["x","U1,U2"]],"U3"].
QString candidateReviewLine(const LongSessionMeetingCandidate& candidate)
{
    const QString prefix = u'[' + candidate.id + QStringLiteral("] ");
    JsonArray details;
    QSet<QString> cited;
    for (const Detail& detail : candidate.details) {
        details.emplace_back(JsonArray { JsonValue(detail.text), JsonValue(detail.sourceIDs.join(u',')) });
        cited.unite(idSet(detail.sourceIDs));
    }
    JsonArray line { JsonValue(candidate.title), JsonValue(std::move(details)) };
    QStringList uncited;
    for (const QString& id : candidate.sourceIDs) {
        if (!cited.contains(id))
            uncited.append(id);
    }
    // The third element appears only when the card cites units that no detail names, so those ids
    // are not lost to the reader of the line.
    if (!uncited.isEmpty())
        line.emplace_back(uncited.join(u','));
    const JsonWriter::Options options { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted, true };
    const auto bytes = JsonWriter::write(JsonValue(std::move(line)), options);
    // If the JSON cannot be written, the card is still listed by its id, which a review answer has
    // to name.
    if (!bytes)
        return prefix;
    // The caller joins these entries with line breaks, so a break inside one would look like the
    // start of another. The id stands outside the JSON and is not escaped by it.
    return LineBreaks::oneLine(prefix + QString::fromUtf8(*bytes));
}

// Holds pointers into the given table, not copies, so the table must outlive this order and stay
// unchanged while it is used.
PersonalUnitOrder::PersonalUnitOrder(const LongSessionSourceSegmenter::UnitsByID& unitsByID)
{
    // Equal starts by id, so the order never depends on the table's.
    ordered.reserve(std::size_t(unitsByID.size()));
    for (const Unit& unit : unitsByID)
        ordered.push_back(&unit);
    std::sort(ordered.begin(), ordered.end(), [](const Unit* a, const Unit* b) {
        return a->startChar != b->startChar ? a->startChar < b->startChar : a->id < b->id;
    });
    // The inverse of `ordered`: from a unit's id to its index there.
    positions.reserve(qsizetype(ordered.size()));
    for (qsizetype i = 0; i < qsizetype(ordered.size()); ++i)
        positions.insert(ordered[std::size_t(i)]->id, i);
}

std::expected<PersonalFidelityInput, PersonalFidelityValidationError> personalFidelityInput(
    const Candidates& candidates, const LongSessionAnalysisWindow& window,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& recordContext,
    const QString& frame, bool extendContext)
{
    // Sorts the table for this one call. For several batches over one table, the overload taking a
    // ready order avoids sorting again.
    return personalFidelityInput(
        candidates, window, PersonalUnitOrder(unitsByID), recordContext, frame, extendContext);
}

std::expected<PersonalFidelityInput, PersonalFidelityValidationError> personalFidelityInput(
    const Candidates& candidates, const LongSessionAnalysisWindow& window, const PersonalUnitOrder& order,
    const QString& recordContext, const QString& frame, bool extendContext)
{
    const std::vector<const Unit*>& ordered = order.ordered;
    QSet<QString> evidence;
    for (const Candidate& candidate : candidates)
        evidence.unite(idSet(candidate.sourceIDs));
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype found = 0;
    for (const QString& id : evidence) {
        const auto position = order.positions.constFind(id);
        if (position == order.positions.constEnd())
            continue;
        ++found;
        first = first < 0 ? *position : std::min(first, *position);
        last = std::max(last, *position);
    }
    // One cited id without a unit refuses the batch even if the rest were found, and so does a
    // batch that cites nothing.
    if (evidence.isEmpty() || found != evidence.size())
        return rejected(QStringLiteral("missing-review-evidence"));
    if (first < 0 || last < 0)
        return rejected(QStringLiteral("missing-review-range"));

    QStringList lines;
    for (const Candidate& candidate : candidates)
        lines.append(candidateReviewLine(candidate));
    std::vector<bool> isCore(ordered.size(), false);
    for (const QString& id : window.coreSourceIDs) {
        // A core id without a unit is passed over here, whereas extraction fails on it.
        if (const auto position = order.positions.constFind(id); position != order.positions.constEnd())
            isCore[std::size_t(*position)] = true;
    }
    const ReviewRendering rendering(ordered, std::move(isCore), recordContext, frame,
        QStringLiteral("[PERSONAL_FIDELITY_CANDIDATES]\n") + lines.join(u'\n')
            + QStringLiteral("\n[END_PERSONAL_FIDELITY_CANDIDATES]"));

    // The starting range is unbroken and includes units no card cites: evidence at positions 4 and
    // 7 gives 4, 5, 6 and 7. If this alone is over the budget there is nothing to trim, and the
    // review is refused.
    std::vector<qsizetype> range;
    for (qsizetype i = first; i <= last; ++i)
        range.push_back(i);
    if (!rendering.fits(range))
        return rejected(QStringLiteral("review-input-budget"));

    // Support on both sides, one unit a side in turn, each kept only while
    // the input still fits: a range near both ends of a full window keeps
    // what fits instead of failing the review.
    struct Side {
        qsizetype next;
        qsizetype step;
        int added = 0;
        qint64 characters = 0;
        bool open = true;
    };
    Side sides[] = { { first - 1, -1 }, { last + 1, 1 } };
    while (sides[0].open || sides[1].open) {
        for (Side& side : sides) {
            if (!side.open)
                continue;
            // Both minimums have to be met. Three units of 150 characters make 450, so a fourth is
            // tried; one unit of 900 characters still calls for a second.
            const bool satisfied = side.added >= kSupportUnits && side.characters >= kSupportCharacters;
            if (satisfied || side.next < 0 || side.next >= qsizetype(ordered.size())) {
                side.open = false;
                continue;
            }
            insertSorted(range, side.next);
            // The unit that breaks the budget is taken out again and its side closed for good,
            // even if a shorter one lies beyond it, so the range stays free of gaps. The other
            // side may go on.
            if (!rendering.fits(range)) {
                removeValue(range, side.next);
                side.open = false;
                continue;
            }
            ++side.added;
            // Counts the unit's text alone; its id and the block markers matter only to the
            // budget.
            side.characters += Graphemes::count(ordered[std::size_t(side.next)]->text);
            side.next += side.step;
        }
    }

    if (extendContext) {
        // The edges are fixed before anything is added, so the units are sorted into the two sides
        // against the supported range and not against one that grows.
        const qint64 rangeStart = ordered[std::size_t(range.front())]->startChar;
        const qint64 rangeEnd = ordered[std::size_t(range.back())]->endChar;
        std::vector<qsizetype> before;
        std::vector<qsizetype> after;
        for (qsizetype i = 0; i < qsizetype(ordered.size()); ++i) {
            if (std::binary_search(range.begin(), range.end(), i))
                continue;
            // Inserting at the front puts the nearest earlier unit first. A unit that overlaps an
            // edge, such as one ending at 520 when the range starts at 500, belongs to neither
            // side and is not offered.
            if (ordered[std::size_t(i)]->endChar <= rangeStart)
                before.insert(before.begin(), i);
            else if (ordered[std::size_t(i)]->startChar >= rangeEnd)
                after.push_back(i);
        }
        const std::vector<qsizetype>* offers[] = { &before, &after };
        bool open[] = { true, true };
        // `round` is the index into both lists, so the sides take turns from the range outwards:
        // for a range of 5 to 7 without overlaps the offers are 4, 8, 3, 9. There is no minimum to
        // stop at here; a side ends when its list runs out or a unit does not fit.
        for (std::size_t round = 0; open[0] || open[1]; ++round) {
            for (std::size_t side = 0; side < 2; ++side) {
                if (!open[side])
                    continue;
                if (round >= offers[side]->size()) {
                    open[side] = false;
                    continue;
                }
                const qsizetype position = (*offers[side])[round];
                insertSorted(range, position);
                if (!rendering.fits(range)) {
                    removeValue(range, position);
                    open[side] = false;
                }
            }
        }
    }

    PersonalFidelityInput result;
    result.input = rendering.render(range);
    // The allowed ids are exactly the units shown, support and uncited ones included.
    for (const qsizetype position : range)
        result.allowedIDs.insert(ordered[std::size_t(position)]->id);
    return result;
}

std::expected<Candidates, PersonalFidelityValidationError> applyPersonalFidelityReview(const QString& answer,
    const Candidates& batch, const QSet<QString>& allowedSourceIDs, const QSet<QString>& coreIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID)
{
    std::expected<QJsonObject, PersonalFidelityValidationError> object = personalJSONObject(answer);
    if (!object)
        return std::unexpected(object.error());

    QSet<QString> batchIDs;
    for (const Candidate& candidate : batch)
        batchIDs.insert(candidate.id);
    const QJsonValue reviewed = object->value(QStringLiteral("reviewedIDs"));
    const QJsonValue revisions = object->value(QStringLiteral("revisions"));
    // Values of the wrong type read as empty arrays in the loops below, so the verdict is carried
    // in `covered`. The test on `batchIDs` catches a batch that holds one id twice.
    bool covered = batchIDs.size() == batch.size() && reviewed.isArray() && revisions.isArray()
        && reviewed.toArray().size() == batch.size();
    QSet<QString> reviewedIDs;
    for (const QJsonValue& id : reviewed.toArray()) {
        covered = covered && id.isString();
        reviewedIDs.insert(id.toString());
    }
    for (const QJsonValue& revision : revisions.toArray())
        covered = covered && revision.isObject();
    // The equal count and the equal set together demand each card exactly once: for A, B and C,
    // the answer A, B, B has the right length but the wrong set.
    if (!covered || reviewedIDs != batchIDs)
        return rejected(QStringLiteral("review-coverage"));

    std::map<QString, Candidate> revised;
    for (const QJsonValue& value : revisions.toArray()) {
        const QJsonObject revision = value.toObject();
        const QJsonValue idValue = revision.value(QStringLiteral("candidateID"));
        const QString id = idValue.toString();
        const std::optional<QString> title = nonEmptyString(revision.value(QStringLiteral("title")), 500);
        const QJsonValue detailsValue = revision.value(QStringLiteral("details"));
        // A revision must name a card of this batch, and a second revision of the same card is
        // refused instead of replacing the first.
        bool valid = !revision.isEmpty() && idValue.isString() && batchIDs.contains(id)
            && !revised.contains(id) && title && detailsValue.isArray() && !detailsValue.toArray().isEmpty();
        for (const QJsonValue& detail : detailsValue.toArray())
            valid = valid && detail.isObject();
        if (!valid)
            return rejected(QStringLiteral("invalid-review-revision"));

        QList<Detail> details;
        QStringList detailUnion;
        for (const QJsonValue& detailValue : detailsValue.toArray()) {
            const QJsonObject detail = detailValue.toObject();
            const std::optional<QString> text = nonEmptyString(detail.value(QStringLiteral("text")), 4000);
            const QJsonValue ids = detail.value(QStringLiteral("sourceIDs"));
            bool idsValid = ids.isArray() && !ids.toArray().isEmpty();
            QStringList sourceIDs;
            for (const QJsonValue& sourceID : ids.toArray()) {
                idsValid = idsValid && sourceID.isString();
                sourceIDs.append(sourceID.toString());
            }
            // A detail has to bring text and at least one id, all of them strings. Whether those
            // ids may be cited is left to the final evidence check.
            if (!text || !idsValid)
                return rejected(QStringLiteral("invalid-review-detail:") + id);
            sourceIDs = orderedUnique(sourceIDs);
            detailUnion.append(sourceIDs);
            details.append({ *text, sourceIDs });
        }
        detailUnion = orderedUnique(detailUnion);
        QStringList evidence = detailUnion;
        // The card's own id list is optional; without it the union of its details' ids is used.
        if (revision.contains(QStringLiteral("sourceIDs"))) {
            const QJsonValue parent = revision.value(QStringLiteral("sourceIDs"));
            bool parentValid = parent.isArray() && !parent.toArray().isEmpty();
            QStringList parentIDs;
            for (const QJsonValue& sourceID : parent.toArray()) {
                parentValid = parentValid && sourceID.isString();
                parentIDs.append(sourceID.toString());
            }
            if (!parentValid)
                return rejected(QStringLiteral("invalid-review-parent-evidence:") + id);
            evidence = orderedUnique(parentIDs);
        }
        // A list that was given must match the union as a set, in whatever order. If the details
        // cite U1, U2 and U3, then U3, U1, U2 is accepted, while U1, U2 or a list with an added U4
        // is refused.
        if (idSet(evidence) != idSet(detailUnion))
            return rejected(QStringLiteral("review-evidence-union:") + id);

        // The id was checked against the batch above, so the search cannot miss and the result may
        // be dereferenced.
        const auto original = std::find_if(
            batch.begin(), batch.end(), [&](const Candidate& candidate) { return candidate.id == id; });
        // Starting from the original keeps the card's id and the other fields a revision does not
        // carry.
        Candidate candidate = *original;
        candidate.title = *title;
        candidate.details = details;
        candidate.sourceIDs = evidence;
        revised.emplace(id, std::move(candidate));
    }

    Candidates result;
    result.reserve(batch.size());
    // Walks the batch and not the revisions, so order and number of cards stay the same: a review
    // can reword a card or change its evidence, but not drop or add one.
    for (const Candidate& candidate : batch) {
        const auto revision = revised.find(candidate.id);
        result.append(revision == revised.end() ? candidate : revision->second);
    }
    // Unrevised cards go through the check too. It is here that a revision citing a unit outside
    // the allowed set is refused, and that start positions are brought in line with changed
    // evidence.
    return validatePersonalCandidateEvidence(result, allowedSourceIDs, coreIDs, unitsByID);
}

} // namespace velmora::PostMeetingAnalysis
