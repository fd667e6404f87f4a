/*
 * Turns the values of a thinking chain and of a history check into JSON and back. Writing nests
 * downwards: a result passes its lists to valueArray, which calls toJson on each item, and enums
 * go out as the strings of toString. Reading takes the same path back, looks enums up among those
 * same strings, and stops at the first failed read with that error. Keys, strings and types
 * therefore have to change in toJson and decode together. Apart from the JSON code, graphEdges
 * works out extra links from the conflicts on request, and these are not written out.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"

#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <algorithm>
#include <set>
#include <utility>

namespace velmora {

namespace {

// Propagates the first failed read of a member.
#define VELMORA_CHAIN_READ(var, expr)                                                                        \
    auto var = (expr);                                                                                       \
    if (!var)                                                                                                \
        return std::unexpected(var.error());

// An empty list gives an empty array rather than no key, which the stage needs because its decode
// requires materialIDs.
JsonValue stringArray(const QStringList& strings)
{
    JsonArray array;
    array.reserve(static_cast<std::size_t>(strings.size()));
    for (const QString& string : strings)
        array.emplace_back(string);
    return JsonValue(std::move(array));
}

// Works for a type whose toJson gives a JsonValue. The list order is kept, and for stages it
// carries meaning, because edges name stages by position.
template <class T> JsonValue valueArray(const QList<T>& values)
{
    JsonArray array;
    array.reserve(static_cast<std::size_t>(values.size()));
    for (const T& value : values)
        array.push_back(value.toJson());
    return JsonValue(std::move(array));
}

// Reads the key as text first, so a missing key or a value that is not text keeps the reader's own
// error. Text that does not parse as a date is reported as a wrong type at the path of the key.
JsonReadResult<QDateTime> requiredDate(const JsonReader& reader, QStringView key)
{
    auto text = reader.required<QString>(key);
    if (!text)
        return std::unexpected(text.error());
    const std::optional<QDateTime> date = Iso8601::parse(*text);
    if (!date)
        return std::unexpected(JsonReadError {
            JsonReadError::Kind::wrongType, reader.pathOf(key), QStringLiteral("ISO-8601 date") });
    return *date;
}

// Decodes in order and gives up on the first item that fails, so a caller gets the full list or an
// error, never a shortened list. No readers give an empty list, which counts as success.
template <class T> JsonReadResult<QList<T>> objectList(const QList<JsonReader>& readers)
{
    QList<T> values;
    values.reserve(readers.size());
    for (const JsonReader& reader : readers) {
        auto value = T::decode(reader);
        if (!value)
            return std::unexpected(value.error());
        values.append(*std::move(value));
    }
    return values;
}

// An empty array passes; a missing key is an error. Optional lists call objectList directly
// instead, once they know the key is there.
template <class T> JsonReadResult<QList<T>> requiredObjects(const JsonReader& reader, QStringView key)
{
    auto readers = reader.required<QList<JsonReader>>(key);
    if (!readers)
        return std::unexpected(readers.error());
    return objectList<T>(*readers);
}

// Compares the text with toString of each listed value, so the strings are spelled in one place
// for both directions. A value left out of the list can be written but not read back.
template <class Enum, std::size_t N>
std::optional<Enum> enumFromString(QStringView raw, const std::array<Enum, N>& all)
{
    for (Enum value : all) {
        if (raw == toString(value))
            return value;
    }
    return std::nullopt;
}

} // namespace

// These strings are the stored form, so renaming one makes values written earlier fail to decode.
QString toString(MuseumChainMaterial::Kind kind)
{
    switch (kind) {
    case MuseumChainMaterial::Kind::viewpoint:
        return QStringLiteral("viewpoint");
    case MuseumChainMaterial::Kind::note:
        return QStringLiteral("note");
    // Leaves the switch for the return below it, which gives the function a value on every path. A
    // kind added without its own case would also be written as "shortRecording".
    case MuseumChainMaterial::Kind::shortRecording:
        break;
    }
    return QStringLiteral("shortRecording");
}

std::optional<MuseumChainMaterial::Kind> museumChainMaterialKindFromString(QStringView raw)
{
    using Kind = MuseumChainMaterial::Kind;
    // The kinds are listed here by hand, unlike the other enums, which have a shared array in the
    // header. A new kind has to be added here too, or decode rejects what toJson wrote.
    return enumFromString(raw, std::array { Kind::viewpoint, Kind::note, Kind::shortRecording });
}

// The last kind is handled by the final return, so a new kind needs its own case or it is stored
// as "open" and read back as that.
QString toString(MuseumChainStageKind kind)
{
    switch (kind) {
    case MuseumChainStageKind::problem:
        return QStringLiteral("problem");
    case MuseumChainStageKind::attempt:
        return QStringLiteral("attempt");
    case MuseumChainStageKind::constraint:
        return QStringLiteral("constraint");
    case MuseumChainStageKind::pivot:
        return QStringLiteral("pivot");
    case MuseumChainStageKind::resolution:
        return QStringLiteral("resolution");
    case MuseumChainStageKind::open:
        break;
    }
    return QStringLiteral("open");
}

std::optional<MuseumChainStageKind> museumChainStageKindFromString(QStringView raw)
{
    // The array has a fixed size of its own, so a new stage kind must be added there as well as to
    // the enum.
    return enumFromString(raw, kAllMuseumChainStageKinds);
}

// The stored strings use underscores where the case names use capitals: leadsTo is written as
// "leads_to", and the text "leadsTo" is not recognised on reading.
QString toString(MuseumChainEdge::Kind kind)
{
    switch (kind) {
    case MuseumChainEdge::Kind::leadsTo:
        return QStringLiteral("leads_to");
    case MuseumChainEdge::Kind::blockedBy:
        return QStringLiteral("blocked_by");
    case MuseumChainEdge::Kind::answers:
        return QStringLiteral("answers");
    case MuseumChainEdge::Kind::revises:
        return QStringLiteral("revises");
    case MuseumChainEdge::Kind::conflicts:
        break;
    }
    return QStringLiteral("conflicts");
}

std::optional<MuseumChainEdge::Kind> museumChainEdgeKindFromString(QStringView raw)
{
    // Gives none for an unknown string, which fails the edge and with it the whole chain being
    // decoded.
    return enumFromString(raw, kAllMuseumChainEdgeKinds);
}

// Serves chain conflicts and history findings alike, so a changed string affects both stored
// forms.
QString toString(MuseumChainFindingType type)
{
    switch (type) {
    case MuseumChainFindingType::conflict:
        return QStringLiteral("conflict");
    case MuseumChainFindingType::premiseDiffers:
        return QStringLiteral("premise_differs");
    case MuseumChainFindingType::changed:
        break;
    }
    return QStringLiteral("changed");
}

std::optional<MuseumChainFindingType> museumChainFindingTypeFromString(QStringView raw)
{
    return enumFromString(raw, kAllMuseumChainFindingTypes);
}

bool MuseumChainMaterial::hasVerbatimEvidence() const
{
    if (kind != Kind::viewpoint)
        return true;
    // The presence test has to come first, because reading through an empty optional is undefined.
    return quote && !TextTrimming::isBlank(*quote);
}

JsonValue MuseumChainMaterial::toJson() const
{
    JsonObject object;
    // Counts all nine keys, though role and quote may be left out.
    object.reserve(9);
    object.append(QStringLiteral("id"), id);
    object.append(QStringLiteral("sourceID"), sourceID);
    object.append(QStringLiteral("sourceTitle"), sourceTitle);
    object.append(QStringLiteral("folder"), folder);
    object.append(QStringLiteral("date"), Iso8601::format(date));
    object.append(QStringLiteral("kind"), toString(kind));
    // Absence is stored as a missing key, not as an empty string, so a role that is present but
    // empty stays distinct from no role after a round trip.
    if (role)
        object.append(QStringLiteral("role"), *role);
    object.append(QStringLiteral("text"), text);
    if (quote)
        object.append(QStringLiteral("quote"), *quote);
    return JsonValue(std::move(object));
}

// All reads come before the material is filled, so a failure returns no half-built value. With
// several bad keys, the error names the first one in this order.
JsonReadResult<MuseumChainMaterial> MuseumChainMaterial::decode(const JsonReader& reader)
{
    VELMORA_CHAIN_READ(id, reader.required<QString>(u"id"));
    VELMORA_CHAIN_READ(sourceID, reader.required<QString>(u"sourceID"));
    VELMORA_CHAIN_READ(sourceTitle, reader.required<QString>(u"sourceTitle"));
    VELMORA_CHAIN_READ(folder, reader.required<QString>(u"folder"));
    VELMORA_CHAIN_READ(date, requiredDate(reader, u"date"));
    VELMORA_CHAIN_READ(kind, reader.requiredEnum(u"kind", museumChainMaterialKindFromString));
    VELMORA_CHAIN_READ(role, reader.optional<QString>(u"role"));
    VELMORA_CHAIN_READ(text, reader.required<QString>(u"text"));
    VELMORA_CHAIN_READ(quote, reader.optional<QString>(u"quote"));
    MuseumChainMaterial material;
    material.id = *std::move(id);
    material.sourceID = *std::move(sourceID);
    material.sourceTitle = *std::move(sourceTitle);
    material.folder = *std::move(folder);
    material.date = *date;
    material.kind = *kind;
    // The star unwraps the read result only. What is assigned is still an optional, empty when the
    // key was absent; the same holds for quote.
    material.role = *std::move(role);
    material.text = *std::move(text);
    material.quote = *std::move(quote);
    return material;
}

JsonValue MuseumChainStage::toJson() const
{
    JsonObject object;
    object.reserve(3);
    object.append(QStringLiteral("kind"), toString(kind));
    object.append(QStringLiteral("summary"), summary);
    object.append(QStringLiteral("materialIDs"), stringArray(materialIDs));
    return JsonValue(std::move(object));
}

// The ids are taken as they stand. A stage cannot tell whether they name real materials, since
// those are held by the enclosing result.
JsonReadResult<MuseumChainStage> MuseumChainStage::decode(const JsonReader& reader)
{
    VELMORA_CHAIN_READ(kind, reader.requiredEnum(u"kind", museumChainStageKindFromString));
    VELMORA_CHAIN_READ(summary, reader.required<QString>(u"summary"));
    VELMORA_CHAIN_READ(ids, reader.required<QList<QString>>(u"materialIDs"));
    // The values are matched to the fields by position, so reordering the fields of the struct
    // means reordering them here.
    return MuseumChainStage { *kind, *std::move(summary), *std::move(ids) };
}

// The positions refer to the stage list of the result that holds the edge, so reordering or
// removing stages changes what a stored edge means.
JsonValue MuseumChainEdge::toJson() const
{
    JsonObject object;
    object.reserve(3);
    object.append(QStringLiteral("from"), from);
    object.append(QStringLiteral("to"), to);
    object.append(QStringLiteral("kind"), toString(kind));
    return JsonValue(std::move(object));
}

// An edge alone cannot tell whether its positions fit, because the stage list belongs to the
// enclosing result.
JsonReadResult<MuseumChainEdge> MuseumChainEdge::decode(const JsonReader& reader)
{
    VELMORA_CHAIN_READ(from, reader.required<int>(u"from"));
    VELMORA_CHAIN_READ(to, reader.required<int>(u"to"));
    VELMORA_CHAIN_READ(kind, reader.requiredEnum(u"kind", museumChainEdgeKindFromString));
    return MuseumChainEdge { *from, *to, *kind };
}

JsonValue MuseumChainConflict::toJson() const
{
    JsonObject object;
    object.reserve(4);
    object.append(QStringLiteral("a"), a);
    object.append(QStringLiteral("b"), b);
    object.append(QStringLiteral("type"), toString(type));
    object.append(QStringLiteral("note"), note);
    return JsonValue(std::move(object));
}

JsonReadResult<MuseumChainConflict> MuseumChainConflict::decode(const JsonReader& reader)
{
    VELMORA_CHAIN_READ(a, reader.required<QString>(u"a"));
    VELMORA_CHAIN_READ(b, reader.required<QString>(u"b"));
    VELMORA_CHAIN_READ(type, reader.requiredEnum(u"type", museumChainFindingTypeFromString));
    VELMORA_CHAIN_READ(note, reader.required<QString>(u"note"));
    // Filled by position, and a and b have the same type, so swapping them would still compile
    // while reversing which material is the earlier one.
    return MuseumChainConflict { *std::move(a), *std::move(b), *type, *std::move(note) };
}

// Scans from the front and returns a copy, so changing the returned material leaves the result as
// it was. An unknown id gives none.
std::optional<MuseumChainMaterial> MuseumThinkingChainResult::material(QStringView id) const
{
    for (const MuseumChainMaterial& candidate : materials) {
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

// Take stages 0 with M1, 1 with M2 and M3, and 2 with M4, and one stored edge from 0 to 1. A
// conflict of M2 and M1 adds nothing, as 0 and 1 are joined; M2 and M3 share a stage and add
// nothing; M4 and M1 add a conflicts edge from 0 to 2.
QList<MuseumChainEdge> MuseumThinkingChainResult::graphEdges() const
{
    // Absent edges and an empty list act alike here. Stored edges are passed on unchanged, even if
    // two of them join the same stages.
    QList<MuseumChainEdge> result = edges.value_or(QList<MuseumChainEdge> {});
    // Each pair is kept as lower and higher position, so a stored edge blocks a derived one
    // whatever its direction or kind.
    std::set<std::pair<int, int>> pairs;
    for (const MuseumChainEdge& edge : result)
        pairs.emplace(std::min(edge.from, edge.to), std::max(edge.from, edge.to));
    // An id cited by several stages resolves to the one with the lowest position, so a conflict
    // yields at most one edge.
    const auto stageOf = [this](const QString& id) -> std::optional<int> {
        for (int index = 0; index < stages.size(); ++index) {
            if (stages[index].materialIDs.contains(id))
                return index;
        }
        return std::nullopt;
    };
    for (const MuseumChainConflict& conflict : conflicts) {
        const std::optional<int> first = stageOf(conflict.a);
        if (!first)
            continue;
        const std::optional<int> second = stageOf(conflict.b);
        // A conflict inside one stage would link the stage to itself, and an id that no stage
        // cites has no position to link.
        if (!second || *first == *second)
            continue;
        const std::pair<int, int> pair { std::min(*first, *second), std::max(*first, *second) };
        // The insert both tests and records the pair, so a second conflict between the same two
        // stages adds no second edge.
        if (!pairs.insert(pair).second)
            continue;
        result.append(MuseumChainEdge { pair.first, pair.second, MuseumChainEdge::Kind::conflicts });
    }
    return result;
}

JsonValue MuseumThinkingChainResult::toJson() const
{
    JsonObject object;
    object.reserve(11);
    object.append(QStringLiteral("scopeKey"), scopeKey);
    object.append(QStringLiteral("scopeTitle"), scopeTitle);
    object.append(QStringLiteral("materialHash"), materialHash);
    object.append(QStringLiteral("promptVersion"), promptVersion);
    object.append(QStringLiteral("createdAt"), Iso8601::format(createdAt));
    object.append(QStringLiteral("materials"), valueArray(materials));
    object.append(QStringLiteral("stages"), valueArray(stages));
    object.append(QStringLiteral("conflicts"), valueArray(conflicts));
    object.append(QStringLiteral("omittedCount"), omittedCount);
    object.append(QStringLiteral("includesShortRecordings"), includesShortRecordings);
    // An empty list is still written, as an empty array, so it reads back as present and not as
    // absent.
    if (edges)
        object.append(QStringLiteral("edges"), valueArray(*edges));
    return JsonValue(std::move(object));
}

// One bad material, stage, conflict or edge fails the whole chain; nothing is dropped to save the
// rest.
JsonReadResult<MuseumThinkingChainResult> MuseumThinkingChainResult::decode(const JsonReader& reader)
{
    VELMORA_CHAIN_READ(scopeKey, reader.required<QString>(u"scopeKey"));
    VELMORA_CHAIN_READ(scopeTitle, reader.required<QString>(u"scopeTitle"));
    VELMORA_CHAIN_READ(materialHash, reader.required<QString>(u"materialHash"));
    VELMORA_CHAIN_READ(promptVersion, reader.required<QString>(u"promptVersion"));
    VELMORA_CHAIN_READ(createdAt, requiredDate(reader, u"createdAt"));
    VELMORA_CHAIN_READ(materials, requiredObjects<MuseumChainMaterial>(reader, u"materials"));
    VELMORA_CHAIN_READ(stages, requiredObjects<MuseumChainStage>(reader, u"stages"));
    VELMORA_CHAIN_READ(conflicts, requiredObjects<MuseumChainConflict>(reader, u"conflicts"));
    VELMORA_CHAIN_READ(omittedCount, reader.required<int>(u"omittedCount"));
    VELMORA_CHAIN_READ(includesShort, reader.required<bool>(u"includesShortRecordings"));
    // There are two layers here: the read can fail, and a successful read can still hold no list.
    // The macro deals with the first and the test below with the second.
    VELMORA_CHAIN_READ(edgeReaders, reader.optional<QList<JsonReader>>(u"edges"));
    MuseumThinkingChainResult result;
    if (*edgeReaders) {
        auto edges = objectList<MuseumChainEdge>(**edgeReaders);
        if (!edges)
            return std::unexpected(edges.error());
        // Assigned only when the key held a list; otherwise edges keeps its default, absent.
        result.edges = *std::move(edges);
    }
    result.scopeKey = *std::move(scopeKey);
    result.scopeTitle = *std::move(scopeTitle);
    result.materialHash = *std::move(materialHash);
    result.promptVersion = *std::move(promptVersion);
    result.createdAt = *createdAt;
    result.materials = *std::move(materials);
    result.stages = *std::move(stages);
    result.conflicts = *std::move(conflicts);
    result.omittedCount = *omittedCount;
    result.includesShortRecordings = *includesShort;
    return result;
}

JsonValue MuseumHistoryFinding::toJson() const
{
    JsonObject object;
    object.reserve(3);
    object.append(QStringLiteral("material"), material.toJson());
    object.append(QStringLiteral("type"), toString(type));
    object.append(QStringLiteral("note"), note);
    return JsonValue(std::move(object));
}

// The material is a nested object, so its own reader is fetched first and handed to the material's
// decode. An error in there fails the finding.
JsonReadResult<MuseumHistoryFinding> MuseumHistoryFinding::decode(const JsonReader& reader)
{
    VELMORA_CHAIN_READ(materialReader, reader.required<JsonReader>(u"material"));
    VELMORA_CHAIN_READ(material, MuseumChainMaterial::decode(*materialReader));
    VELMORA_CHAIN_READ(type, reader.requiredEnum(u"type", museumChainFindingTypeFromString));
    VELMORA_CHAIN_READ(note, reader.required<QString>(u"note"));
    return MuseumHistoryFinding { *std::move(material), *type, *std::move(note) };
}

// Each finding carries its material in full, so a saved check can be read without the chain or
// notes it came from.
JsonValue MuseumHistoryConflictResult::toJson() const
{
    JsonObject object;
    object.reserve(7);
    object.append(QStringLiteral("seedKey"), seedKey);
    object.append(QStringLiteral("seedPoint"), seedPoint);
    object.append(QStringLiteral("materialHash"), materialHash);
    object.append(QStringLiteral("promptVersion"), promptVersion);
    object.append(QStringLiteral("createdAt"), Iso8601::format(createdAt));
    object.append(QStringLiteral("findings"), valueArray(findings));
    object.append(QStringLiteral("comparedCount"), comparedCount);
    return JsonValue(std::move(object));
}

// The findings may be an empty array, which is a valid check that found nothing, but the key
// itself must be there.
JsonReadResult<MuseumHistoryConflictResult> MuseumHistoryConflictResult::decode(const JsonReader& reader)
{
    VELMORA_CHAIN_READ(seedKey, reader.required<QString>(u"seedKey"));
    VELMORA_CHAIN_READ(seedPoint, reader.required<QString>(u"seedPoint"));
    VELMORA_CHAIN_READ(materialHash, reader.required<QString>(u"materialHash"));
    VELMORA_CHAIN_READ(promptVersion, reader.required<QString>(u"promptVersion"));
    VELMORA_CHAIN_READ(createdAt, requiredDate(reader, u"createdAt"));
    VELMORA_CHAIN_READ(findings, requiredObjects<MuseumHistoryFinding>(reader, u"findings"));
    VELMORA_CHAIN_READ(comparedCount, reader.required<int>(u"comparedCount"));
    MuseumHistoryConflictResult result;
    result.seedKey = *std::move(seedKey);
    result.seedPoint = *std::move(seedPoint);
    result.materialHash = *std::move(materialHash);
    result.promptVersion = *std::move(promptVersion);
    result.createdAt = *createdAt;
    result.findings = *std::move(findings);
    result.comparedCount = *comparedCount;
    return result;
}

#undef VELMORA_CHAIN_READ

} // namespace velmora
