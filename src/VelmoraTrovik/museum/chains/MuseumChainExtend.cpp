/*
 * Merges a model's answer about new material into a saved chain and returns the outcome as a new
 * result. Saved stages keep their indexes and can only gain new material ids; new stages are
 * filtered and sorted by date, then appended. Edges come after that, because the labels they use
 * can be turned into indexes only once the final order is known. Unusable attachments and edges
 * are skipped, whereas an error from reading the object, a stage or the conflicts fails the whole
 * merge.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"
#include "VelmoraTrovik/museum/chains/MuseumChainSupport.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QHash>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace velmora::MuseumChainParser {

namespace {

// "S3" or "A1": the letter, then a decimal number of at least one digit.
std::optional<int> labelNumber(const QJsonValue& value, QChar letter)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() < 2 || text.front() != letter)
        return std::nullopt;
    // Digits are checked by hand because toInt() would also accept a sign or leading spaces, as in
    // "S+3".
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    // A number too large for int, such as "S99999999999", passes the digit check and is refused
    // here.
    bool ok = false;
    const int number = text.mid(1).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Labels count from 1 and indexes from 0. With 4 saved stages, S1 gives 0 and S4 gives 3, while S0
// and S5 give nothing.
std::optional<int> existingStage(const QJsonValue& value, qsizetype existingCount)
{
    const std::optional<int> number = labelNumber(value, u'S');
    if (!number || *number < 1 || *number > existingCount)
        return std::nullopt;
    return *number - 1;
}

QJsonArray listOrEmpty(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    // A single element that is not an object empties the whole list, so callers can use toObject()
    // on what they get without testing it.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return {};
    }
    return array;
}

std::optional<MuseumChainEdge::Kind> edgeKindOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return museumChainEdgeKindFromString(TextTrimming::trimmedWhitespaces(value.toString()).toLower());
}

// Puts the smaller id first, so the pairs (m2, m1) and (m1, m2) both give "m1|m2".
QString unorderedKey(const QString& a, const QString& b)
{
    return CodePointOrder()(b, a) ? b + u'|' + a : a + u'|' + b;
}

} // namespace

ChainResult<MuseumThinkingChainResult> extend(QStringView answer, const MuseumThinkingChainResult& existing,
    const QList<MuseumChainMaterial>& newMaterials, const QDateTime& now)
{
    const ChainResult<QJsonObject> object = jsonObject(answer);
    if (!object)
        return std::unexpected(object.error());
    // One of the two keys is enough, even with an empty list. An answer with neither is an error,
    // not an extension that adds nothing.
    if (!object->contains(u"stages") && !object->contains(u"attach"))
        return std::unexpected(MuseumChainError::invalidResponse);

    QSet<QString> newIDs;
    for (const MuseumChainMaterial& material : newMaterials)
        newIDs.insert(material.id);
    const QList<MuseumChainMaterial> allMaterials = existing.materials + newMaterials;
    const MaterialDates dates(allMaterials);
    // Taken before any stage is added, so S labels can reach saved stages only.
    const qsizetype existingCount = existing.stages.size();

    QList<MuseumChainStage> chain = existing.stages;
    for (const QJsonValue& element : listOrEmpty(object->value(u"attach"))) {
        const QJsonObject entry = element.toObject();
        const std::optional<int> index = existingStage(entry.value(u"stage"), existingCount);
        if (!index)
            continue;
        const QJsonValue ids = entry.value(u"ids");
        for (const QJsonValue& id : ids.isArray() ? ids.toArray() : QJsonArray {}) {
            if (!id.isString())
                continue;
            const QString text = id.toString();
            // Accepts only ids of the new materials, and adds an id to a stage once even if the
            // answer repeats it.
            if (newIDs.contains(text) && !chain[*index].materialIDs.contains(text))
                chain[*index].materialIDs.append(text);
        }
    }

    struct NewStage {
        MuseumChainStage stage;
        // The number in the stage's A label: its place in the answer, counted from 1. It is stored
        // because filtering and sorting change the place in the vector.
        int position = 0;
    };
    std::vector<NewStage> added;
    const QJsonArray entries = listOrEmpty(object->value(u"stages"));
    for (qsizetype index = 0; index < std::min<qsizetype>(entries.size(), kExtendStageCap); ++index) {
        // Entries are read one at a time so that an empty reading does not shift the numbering: if
        // the second of three gives no stage, the third is still A3.
        const ChainResult<QList<MuseumChainStage>> read = stages(QJsonArray { entries.at(index) }, newIDs);
        if (!read)
            return std::unexpected(read.error());
        if (!read->isEmpty())
            added.push_back({ read->front(), static_cast<int>(index + 1) });
    }
    QList<MuseumChainStage> everything = chain;
    for (const NewStage& entry : added)
        everything.append(entry.stage);
    // The anchor is worked out from saved and new stages together, before any are removed. Only
    // new stages can then be dropped for ending ahead of it.
    const std::optional<QDateTime> anchor = dates.anchor(everything);
    std::erase_if(added, [&](const NewStage& entry) { return dates.endsBeforeAnchor(entry.stage, anchor); });
    // The stable sort leaves stages with equal earliest dates in the order of the answer.
    std::stable_sort(added.begin(), added.end(), [&](const NewStage& left, const NewStage& right) {
        return dates.earliest(left.stage) < dates.earliest(right.stage);
    });
    // With 4 saved stages and A2 dated before A1, A2 maps to 4 and A1 to 5. Dropped stages get no
    // entry, so edges that name them do not resolve.
    QHash<int, int> indexOfPosition;
    for (const NewStage& entry : added) {
        indexOfPosition.insert(entry.position, static_cast<int>(chain.size()));
        chain.append(entry.stage);
    }

    const auto resolve = [&](const QJsonValue& value) -> std::optional<int> {
        if (const std::optional<int> index = existingStage(value, existingCount))
            return index;
        const std::optional<int> position = labelNumber(value, u'A');
        if (position && indexOfPosition.contains(*position))
            return indexOfPosition.value(*position);
        return std::nullopt;
    };
    QList<MuseumChainEdge> edges = existing.edges.value_or(QList<MuseumChainEdge> {});
    // Starts with the saved edges, so the answer cannot add one of them a second time.
    std::set<std::tuple<int, int, MuseumChainEdge::Kind>> seen;
    for (const MuseumChainEdge& edge : edges)
        seen.emplace(edge.from, edge.to, edge.kind);
    for (const QJsonValue& element : listOrEmpty(object->value(u"edges"))) {
        const QJsonObject edge = element.toObject();
        const std::optional<int> from = resolve(edge.value(u"from"));
        const std::optional<int> to = resolve(edge.value(u"to"));
        if (!from || !to || *from == *to)
            continue;
        const std::optional<MuseumChainEdge::Kind> requested = edgeKindOf(edge.value(u"type"));
        if (!requested)
            continue;
        // Edges run from the lower index to the higher whatever direction the answer gave: 5 to 1
        // becomes 1 to 5. The kind is then normalized for the two stage kinds in that order, and
        // duplicates are judged by the normalized kind.
        const int lo = std::min(*from, *to);
        const int hi = std::max(*from, *to);
        const std::optional<MuseumChainEdge::Kind> kind
            = normalizedEdgeKind(*requested, chain[lo].kind, chain[hi].kind);
        if (!kind || !seen.emplace(lo, hi, *kind).second)
            continue;
        edges.append(MuseumChainEdge { lo, hi, *kind });
    }

    QSet<QString> conflictKeys;
    for (const MuseumChainConflict& conflict : existing.conflicts)
        conflictKeys.insert(unorderedKey(conflict.a, conflict.b));
    QList<MuseumChainConflict> allConflicts = existing.conflicts;
    const ChainResult<QList<MuseumChainConflict>> found
        = conflicts(object->value(u"conflicts"), allMaterials);
    if (!found)
        return std::unexpected(found.error());
    for (const MuseumChainConflict& conflict : *found) {
        // The parser was given old and new materials, so it may return a pair of two old ones. An
        // extension adds a conflict only if at least one side is new.
        if (!newIDs.contains(conflict.a) && !newIDs.contains(conflict.b))
            continue;
        const QString key = unorderedKey(conflict.a, conflict.b);
        // Catches a pair already saved or found earlier in this answer, in either order.
        if (conflictKeys.contains(key))
            continue;
        conflictKeys.insert(key);
        allConflicts.append(conflict);
    }

    // Starting from a copy carries over the fields that are not set below.
    MuseumThinkingChainResult result = existing;
    result.promptVersion = QStringLiteral("museum-chain-v3");
    result.materials = allMaterials;
    result.stages = chain;
    result.edges = edges;
    result.conflicts = allConflicts;
    result.createdAt = now;
    // Recomputed over old and new materials, so the flag matches the merged list.
    result.includesShortRecordings
        = std::any_of(allMaterials.cbegin(), allMaterials.cend(), [](const MuseumChainMaterial& material) {
              return material.kind == MuseumChainMaterial::Kind::shortRecording;
          });
    return result;
}

} // namespace velmora::MuseumChainParser
