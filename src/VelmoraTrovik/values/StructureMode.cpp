/*
 * Decides which form of answer a structuring mode demands from a local model, and reads and writes
 * the mode itself as JSON. localResponseJSONSchema() calls chooseSchema(), which picks a builder
 * by the mode's response shape or else by its flags and markers in its id. The builders assemble
 * small schema pieces, and some offer the ids found in the transcript as the permitted values.
 * requiresSingleJSONObject() shares the test for shapeless modes but can say yes where no schema
 * exists. toJson() and fromJson() must agree on their keys. Nothing is kept between calls.
 */
#include "VelmoraTrovik/values/StructureMode.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QJsonObject>

#include <algorithm>
#include <cstdlib>

namespace velmora {

// toJson() stores these names and fromJson() looks them up, so changing one breaks the match with
// modes already written.
QString toString(LocalMeetingResponseShape shape)
{
    using S = LocalMeetingResponseShape;
    switch (shape) {
    case S::rolling:
        return QStringLiteral("rolling");
    case S::extraction:
        return QStringLiteral("extraction");
    case S::merge:
        return QStringLiteral("merge");
    case S::overview:
        return QStringLiteral("overview");
    case S::citedSummary:
        return QStringLiteral("citedSummary");
    case S::grouping:
        return QStringLiteral("grouping");
    case S::topicScan:
        return QStringLiteral("topicScan");
    case S::topicAlignment:
        return QStringLiteral("topicAlignment");
    case S::topicSubstageNotes:
        return QStringLiteral("topicSubstageNotes");
    case S::topicSynthesis:
        return QStringLiteral("topicSynthesis");
    case S::singleWindowTopics:
        return QStringLiteral("singleWindowTopics");
    }
    return QStringLiteral("rolling");
}

std::optional<LocalMeetingResponseShape> localMeetingResponseShapeFromString(const QString& raw)
{
    // A shape missing from kAllLocalMeetingResponseShapes could be written but not recognised on
    // reading.
    for (LocalMeetingResponseShape shape : kAllLocalMeetingResponseShapes) {
        if (toString(shape) == raw)
            return shape;
    }
    return std::nullopt;
}

// Tries the requested language, then "zhCN", then "en", and falls back to the id. An entry that
// exists but is blank is returned as it stands.
QString StructureMode::name(AppLanguage language) const
{
    for (const QString& key : { toString(language), QStringLiteral("zhCN"), QStringLiteral("en") }) {
        const auto found = displayName.constFind(key);
        if (found != displayName.constEnd())
            return *found;
    }
    return id;
}

namespace {

// Case-sensitive; one matching prefix is enough, and an empty list gives false.
bool startsWithAny(const QString& id, std::initializer_list<const char16_t*> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
        [&id](const char16_t* prefix) { return id.startsWith(QStringView(prefix)); });
}

bool isRollingDirectJSON(const QString& id)
{
    // The first id must match whole, while the second test is a prefix:
    // "personal_reflection_rolling_local_direct_json_v2" passes, but a "_v12" ending on the
    // insight id does not.
    return id == u"insight_rolling_local_direct_json_v11"
        || id.startsWith(u"personal_reflection_rolling_local_direct_json_");
}

// The shapeless conditions under which the answer is one JSON object.
bool shapelessRequiresJSON(const StructureMode& mode)
{
    // "museum_chain_" modes count as JSON here although chooseSchema() gives them no schema.
    return mode.usesSourceUnitDetailJSON
        || startsWithAny(mode.id, { u"post_meeting_", u"post_personal_", u"museum_chain_" })
        || isRollingDirectJSON(mode.id);
}

// ---- schema building blocks ----

JsonObject stringSchema()
{
    // Sets no length or pattern, so an empty string passes wherever this is used.
    return JsonObject { { QStringLiteral("type"), QStringLiteral("string") } };
}

JsonArray stringArray(const QStringList& values)
{
    JsonArray array;
    for (const QString& value : values)
        array.emplace_back(value);
    return array;
}

// Every object is closed; without an explicit list all properties are
// required (the writer sorts the keys, the list is sorted here).
JsonObject objectSchema(const JsonObject& properties, std::optional<QStringList> required = std::nullopt)
{
    // An absent list and an empty one differ: absent requires every property, empty requires none.
    if (!required) {
        QStringList names;
        for (const JsonObject::Member& member : properties.members())
            names.append(member.key);
        // The result does not depend on the order in which properties were added: "title" and
        // "summary" give ["summary","title"].
        std::sort(names.begin(), names.end());
        required = names;
    }
    // Since the object is closed, a property left out of `properties` makes an answer invalid; it
    // is not merely ignored.
    return JsonObject { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"), properties }, { QStringLiteral("required"), stringArray(*required) },
        { QStringLiteral("additionalProperties"), false } };
}

// Both bounds are inclusive, and an absent one leaves its keyword out, so by default an empty
// array passes. Equal bounds fix the length, as with 1 and 1 for a single detail.
JsonObject arraySchema(const JsonObject& items, std::optional<int> minItems = std::nullopt,
    std::optional<int> maxItems = std::nullopt)
{
    JsonObject schema { { QStringLiteral("type"), QStringLiteral("array") },
        { QStringLiteral("items"), items } };
    if (minItems)
        schema.insert(QStringLiteral("minItems"), *minItems);
    if (maxItems)
        schema.insert(QStringLiteral("maxItems"), *maxItems);
    return schema;
}

// An empty list would permit no value at all, so callers whose list may be empty must check first,
// as sourceIDSchema() does.
JsonObject enumSchema(const QStringList& values)
{
    return JsonObject { { QStringLiteral("type"), QStringLiteral("string") },
        { QStringLiteral("enum"), stringArray(values) } };
}

JsonObject kindSchema(const StructureMode& mode)
{
    // The base set that the mode's own list can narrow but never widen; personal modes start with
    // "discussion" alone.
    const QStringList start = startsWithAny(mode.id, { u"post_personal_", u"personal_reflection_" })
        ? QStringList { QStringLiteral("discussion") }
        : QStringList { QStringLiteral("decision"), QStringLiteral("action"), QStringLiteral("pending"),
              QStringLiteral("discussion") };
    QStringList kinds = start;
    // With all four base kinds, a list of "action" and "other" leaves just "action". The order
    // follows the mode's list, not the base set.
    if (mode.localAllowedInsightKinds && !mode.localAllowedInsightKinds->isEmpty()) {
        QStringList allowed;
        for (const QString& kind : *mode.localAllowedInsightKinds) {
            if (start.contains(kind))
                allowed.append(kind);
        }
        // If nothing survives the filter, the base set stays, so the enum is never empty. A
        // personal mode that allows only "action" still gets "discussion".
        if (!allowed.isEmpty())
            kinds = allowed;
    }
    return enumSchema(kinds);
}

// A fixed set without "discussion"; the mode's localAllowedInsightKinds has no effect on it.
JsonObject outcomeTypeSchema()
{
    return enumSchema({ QStringLiteral("decision"), QStringLiteral("action"), QStringLiteral("pending") });
}

// QChar::isDigit() would also accept digits of other scripts, which are not part of these ids.
bool isAsciiDigit(QChar unit)
{
    return unit >= u'0' && unit <= u'9';
}

// The end of a run of ASCII digits from `at`, or `at` when none is there.
qsizetype digitsEnd(QStringView text, qsizetype at)
{
    // The bound is tested before the character is read, so `at` may equal the text size and is
    // then returned unchanged.
    while (at < text.size() && isAsciiDigit(text[at]))
        ++at;
    return at;
}

enum class Identifier {
    source, // "[S" digits "]"
    history, // "[H" digits "_" digits "]"
};

// The identifier inside every bracketed id of the kind, without duplicates,
// in plain string order (S10 before S2). Read in one pass, so a transcript
// of any length gives all of its ids.
QStringList identifiers(Identifier kind, const QString& transcript)
{
    const QChar letter = kind == Identifier::source ? u'S' : u'H';
    QStringList found;
    // Stops one short of the end because the body reads `at + 1`; an empty transcript gives no
    // pass at all.
    for (qsizetype at = 0; at + 1 < transcript.size(); ++at) {
        if (transcript[at] != u'[' || transcript[at + 1] != letter)
            continue;
        // In "[S12]" at position 0 the digits run from 2 to 4, so `end` is 4, on the closing
        // bracket. "[S]" has no digits and is not whole.
        qsizetype end = digitsEnd(transcript, at + 2);
        bool whole = end > at + 2;
        if (whole && kind == Identifier::history) {
            // In "[H3_14]" the first run ends at 3, on the underscore; `from` is 4 and the second
            // run ends at 6. If the underscore is missing, `whole` turns false and the second run
            // is not read.
            whole = end < transcript.size() && transcript[end] == u'_';
            const qsizetype from = end + 1;
            end = whole ? digitsEnd(transcript, from) : end;
            whole = whole && end > from;
        }
        // The size test must come before the character is read. A failed candidate advances the
        // scan by one character only, so "[S[S1]" still yields S1.
        if (!whole || end == transcript.size() || transcript[end] != u']')
            continue;
        // Drops both brackets: for "[S12]" at 0 with `end` 4 the length is 3, giving "S12".
        found.append(transcript.sliced(at + 1, end - at - 1));
        // Resumes on the closing bracket, which the loop's increment then steps past.
        at = end;
    }
    // std::unique removes only neighbouring repeats, so the sort has to come first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// With no ids in the transcript any string is accepted, because an empty enum would make every
// answer invalid.
JsonObject sourceIDSchema(const QStringList& ids)
{
    return ids.isEmpty() ? stringSchema() : enumSchema(ids);
}

// With no history ids the limit of 0 admits just the empty array, so the model cannot invent one.
// Otherwise any number of the known ids is allowed, including none.
JsonObject historyIDsSchema(const QStringList& ids)
{
    return ids.isEmpty() ? arraySchema(stringSchema(), std::nullopt, 0) : arraySchema(enumSchema(ids));
}

// ---- the schemas ----

JsonObject schemaE(const StructureMode& mode, const QString& transcript)
{
    // Each item must cite at least one source, limited to the ids found in the transcript. The
    // items array itself may be empty.
    const JsonObject item = objectSchema(JsonObject {
        { QStringLiteral("type"), kindSchema(mode) },
        { QStringLiteral("title"), stringSchema() },
        { QStringLiteral("detail"), stringSchema() },
        { QStringLiteral("sourceIDs"),
            arraySchema(sourceIDSchema(identifiers(Identifier::source, transcript)), 1) },
    });
    return objectSchema(JsonObject { { QStringLiteral("items"), arraySchema(item) } });
}

JsonObject schemaR(const StructureMode& mode, const QString& transcript, bool withHistory)
{
    // Three cases follow: no list allows any target from 1 up, an empty list forbids revising
    // altogether, and a filled list permits exactly its numbers.
    const bool targetsEmpty
        = mode.localRevisableInsightTargets && mode.localRevisableInsightTargets->isEmpty();
    // Scans the transcript once and uses the result for both ends of the source range.
    const JsonObject source = sourceIDSchema(identifiers(Identifier::source, transcript));
    JsonObject properties {
        { QStringLiteral("op"),
            targetsEmpty ? enumSchema({ QStringLiteral("add") })
                         : enumSchema({ QStringLiteral("add"), QStringLiteral("revise") }) },
        { QStringLiteral("type"), kindSchema(mode) },
        { QStringLiteral("title"), stringSchema() },
        { QStringLiteral("detail"), stringSchema() },
        { QStringLiteral("sourceStartID"), source },
        { QStringLiteral("sourceEndID"), source },
    };
    // Only callers that ask for history get this property; since the object is closed, the others
    // reject it.
    if (withHistory)
        properties.insert(QStringLiteral("historySourceIDs"),
            historyIDsSchema(identifiers(Identifier::history, transcript)));
    // With an empty target list neither branch runs, so the property is undeclared, in line with
    // `op` then offering "add" alone.
    if (!mode.localRevisableInsightTargets) {
        properties.insert(QStringLiteral("target"),
            JsonObject {
                { QStringLiteral("type"), QStringLiteral("integer") }, { QStringLiteral("minimum"), 1 } });
    } else if (!targetsEmpty) {
        JsonArray targets;
        for (qint64 target : *mode.localRevisableInsightTargets)
            targets.emplace_back(target);
        properties.insert(QStringLiteral("target"),
            JsonObject {
                { QStringLiteral("type"), QStringLiteral("integer") }, { QStringLiteral("enum"), targets } });
    }
    // The explicit list leaves out "target" and "historySourceIDs", so an item may omit them. The
    // default would require both, even of an "add".
    const JsonObject item = objectSchema(properties,
        QStringList { QStringLiteral("op"), QStringLiteral("type"), QStringLiteral("title"),
            QStringLiteral("detail"), QStringLiteral("sourceStartID"), QStringLiteral("sourceEndID") });
    return objectSchema(JsonObject { { QStringLiteral("items"), arraySchema(item) } });
}

// Each operation merges one or more candidates into exactly one detail, whose sources come from
// the transcript's ids. Candidate ids are free strings, as no list of them is at hand here.
JsonObject schemaM(const StructureMode& mode, const QString& transcript)
{
    const JsonObject detail = objectSchema(JsonObject {
        { QStringLiteral("text"), stringSchema() },
        { QStringLiteral("sourceIDs"),
            arraySchema(sourceIDSchema(identifiers(Identifier::source, transcript)), 1) },
    });
    const JsonObject operation = objectSchema(JsonObject {
        { QStringLiteral("candidateIDs"), arraySchema(stringSchema(), 1) },
        { QStringLiteral("type"), kindSchema(mode) },
        { QStringLiteral("title"), stringSchema() },
        { QStringLiteral("details"), arraySchema(detail, 1, 1) },
    });
    return objectSchema(JsonObject { { QStringLiteral("operations"), arraySchema(operation) } });
}

// Serves both the overview shape and the "_optional_presentation_" modes, so a change here affects
// the two.
JsonObject schemaO()
{
    return objectSchema(JsonObject {
        { QStringLiteral("title"), stringSchema() }, { QStringLiteral("summary"), stringSchema() } });
}

// A group needs two to six candidates, so a single one cannot form a group; "groups" may be empty
// when nothing belongs together.
JsonObject schemaG()
{
    const JsonObject group
        = objectSchema(JsonObject { { QStringLiteral("candidateIDs"), arraySchema(stringSchema(), 2, 6) } });
    return objectSchema(JsonObject { { QStringLiteral("groups"), arraySchema(group) } });
}

// Works without the transcript, so source ids are plain strings and an unknown id passes the
// schema. "keySourceIDs" is not in the required list and holds at most six.
JsonObject schemaTS()
{
    const JsonObject span = objectSchema(
        JsonObject {
            { QStringLiteral("topic"), stringSchema() },
            { QStringLiteral("summary"), stringSchema() },
            { QStringLiteral("startSourceID"), stringSchema() },
            { QStringLiteral("endSourceID"), stringSchema() },
            { QStringLiteral("keySourceIDs"), arraySchema(stringSchema(), std::nullopt, 6) },
        },
        QStringList { QStringLiteral("topic"), QStringLiteral("summary"), QStringLiteral("startSourceID"),
            QStringLiteral("endSourceID") });
    return objectSchema(JsonObject { { QStringLiteral("spans"), arraySchema(span) } });
}

// A topic must name at least one span; the schema does not stop a span from appearing under two
// topics.
JsonObject schemaTA()
{
    const JsonObject topic = objectSchema(JsonObject {
        { QStringLiteral("topicTitle"), stringSchema() },
        { QStringLiteral("spanIDs"), arraySchema(stringSchema(), 1) },
    });
    return objectSchema(JsonObject { { QStringLiteral("topics"), arraySchema(topic) } });
}

// Each point cites one to six sources as free strings. Its type comes from kindSchema(), so the
// mode's allowed kinds apply here.
JsonObject schemaTN(const StructureMode& mode)
{
    const JsonObject point = objectSchema(JsonObject {
        { QStringLiteral("type"), kindSchema(mode) },
        { QStringLiteral("text"), stringSchema() },
        { QStringLiteral("sourceIDs"), arraySchema(stringSchema(), 1, 6) },
    });
    return objectSchema(JsonObject { { QStringLiteral("summary"), stringSchema() },
                            { QStringLiteral("points"), arraySchema(point) } },
        QStringList { QStringLiteral("summary"), QStringLiteral("points") });
}

// Outcomes use the fixed outcome types, not the mode's kinds, and may be empty. The narrative
// needs one to eight sources of its own, even when there are no outcomes.
JsonObject schemaTY()
{
    const JsonObject outcome = objectSchema(JsonObject {
        { QStringLiteral("type"), outcomeTypeSchema() },
        { QStringLiteral("title"), stringSchema() },
        { QStringLiteral("detail"), stringSchema() },
        { QStringLiteral("sourceIDs"), arraySchema(stringSchema(), 1, 6) },
    });
    return objectSchema(
        JsonObject {
            { QStringLiteral("topicTitle"), stringSchema() },
            { QStringLiteral("narrative"), stringSchema() },
            { QStringLiteral("outcomes"), arraySchema(outcome) },
            { QStringLiteral("narrativeSourceIDs"), arraySchema(stringSchema(), 1, 8) },
        },
        QStringList { QStringLiteral("topicTitle"), QStringLiteral("narrative"), QStringLiteral("outcomes"),
            QStringLiteral("narrativeSourceIDs") });
}

// Wraps the single-topic object of schemaTY() in a list, so a change to that object changes both
// shapes.
JsonObject schemaTW()
{
    return objectSchema(JsonObject { { QStringLiteral("topics"), arraySchema(schemaTY()) } });
}

// Rewrites candidates strictly in pairs: the operation and its single detail must each name
// exactly two ids. The schema cannot demand that both name the same two.
JsonObject schemaP(const StructureMode& mode)
{
    const JsonObject detail = objectSchema(JsonObject {
        { QStringLiteral("text"), stringSchema() },
        { QStringLiteral("candidateIDs"), arraySchema(stringSchema(), 2, 2) },
    });
    const JsonObject operation = objectSchema(JsonObject {
        { QStringLiteral("candidateIDs"), arraySchema(stringSchema(), 2, 2) },
        { QStringLiteral("type"), kindSchema(mode) },
        { QStringLiteral("title"), stringSchema() },
        { QStringLiteral("details"), arraySchema(detail, 1, 1) },
    });
    return objectSchema(JsonObject { { QStringLiteral("operations"), arraySchema(operation) } });
}

// Returns no detail text, only which candidates belong together with a kind and a title. The id
// list has no bounds, so it may be empty.
JsonObject schemaI(const StructureMode& mode)
{
    const JsonObject operation = objectSchema(JsonObject {
        { QStringLiteral("candidateIDs"), arraySchema(stringSchema()) },
        { QStringLiteral("type"), kindSchema(mode) },
        { QStringLiteral("title"), stringSchema() },
    });
    return objectSchema(JsonObject { { QStringLiteral("operations"), arraySchema(operation) } });
}

// Both "dropCandidateIDs" and "operations" must be present but may be empty, so an answer that
// drops nothing still has to say so with an empty array.
JsonObject schemaD(const StructureMode& mode)
{
    const JsonObject detail = objectSchema(JsonObject {
        { QStringLiteral("text"), stringSchema() },
        { QStringLiteral("candidateIDs"), arraySchema(stringSchema()) },
    });
    const JsonObject operation = objectSchema(JsonObject {
        { QStringLiteral("candidateIDs"), arraySchema(stringSchema()) },
        { QStringLiteral("type"), kindSchema(mode) },
        { QStringLiteral("title"), stringSchema() },
        { QStringLiteral("details"), arraySchema(detail) },
    });
    return objectSchema(JsonObject { { QStringLiteral("dropCandidateIDs"), arraySchema(stringSchema()) },
        { QStringLiteral("operations"), arraySchema(operation) } });
}

JsonObject singleStringSchema(const QString& key)
{
    return objectSchema(JsonObject { { key, stringSchema() } });
}

// A shape decides first; without one, the flag and the markers in the id do. A shapeless
// "post_meeting_summary_x" passes the JSON test by its prefix and gets the "summary" schema by its
// marker.
std::optional<JsonObject> chooseSchema(const StructureMode& mode, const QString& transcript)
{
    using S = LocalMeetingResponseShape;
    const std::optional<S> shape = mode.localMeetingResponseShape;
    // Comes before everything else, so a cited summary gets no schema even if the mode also sets
    // usesSourceUnitDetailJSON.
    if (shape == S::citedSummary)
        return std::nullopt;
    if (!shape && !shapelessRequiresJSON(mode))
        return std::nullopt;
    // Applies with or without a shape, so a shape set on such a mode does not bring a schema.
    if (mode.id.startsWith(u"museum_chain_"))
        return std::nullopt;
    if (shape) {
        // Every case but the last two returns. A rolling mode leaves the switch because its schema
        // also depends on the checks below.
        switch (*shape) {
        case S::extraction:
            return schemaE(mode, transcript);
        case S::merge:
            return schemaM(mode, transcript);
        case S::overview:
            return schemaO();
        case S::grouping:
            return schemaG();
        case S::topicScan:
            return schemaTS();
        case S::topicAlignment:
            return schemaTA();
        case S::topicSubstageNotes:
            return schemaTN(mode);
        case S::topicSynthesis:
            return schemaTY();
        case S::singleWindowTopics:
            return schemaTW();
        case S::rolling:
        case S::citedSummary:
            break;
        }
    }
    // Only the rolling shape and shapeless modes get here.
    if (mode.usesSourceUnitDetailJSON || (mode.id.contains(u"_extract_") && mode.id.endsWith(u"_compact")))
        return schemaE(mode, transcript);
    // Reached after the extraction test above, so a rolling mode with usesSourceUnitDetailJSON
    // gets schemaE instead. Otherwise the rolling shape is the one that may cite history.
    if (shape == S::rolling)
        return schemaR(mode, transcript, true);
    if (isRollingDirectJSON(mode.id))
        return schemaR(mode, transcript, false);
    // From here the first marker found wins, so the order matters: an id with both
    // "_recursive_distill_" and "_title_" gets schemaD. The underscores count too; an id ending in
    // "_title" does not match "_title_".
    if (mode.id.contains(u"_local_pair_rewrite_"))
        return schemaP(mode);
    if (mode.id.contains(u"_local_id_merge_"))
        return schemaI(mode);
    if (mode.id.contains(u"_recursive_distill_"))
        return schemaD(mode);
    if (mode.id.contains(u"_optional_presentation_"))
        return schemaO();
    if (mode.id.contains(u"_summary_"))
        return singleStringSchema(QStringLiteral("summary"));
    if (mode.id.contains(u"_title_"))
        return singleStringSchema(QStringLiteral("title"));
    // A mode can require JSON and still end here, for instance a "post_meeting_" id without a
    // known marker.
    return std::nullopt;
}

} // namespace

// A shape settles the question by itself; the id and the flag are looked at only without one.
bool StructureMode::requiresSingleJSONObject() const
{
    if (localMeetingResponseShape)
        return *localMeetingResponseShape != LocalMeetingResponseShape::citedSummary;
    return shapelessRequiresJSON(*this);
}

// Nothing means either that the mode has no schema or that writing it failed; callers cannot tell
// the two apart.
std::optional<QByteArray> StructureMode::localResponseJSONSchema(const QString& transcript) const
{
    const std::optional<JsonObject> schema = chooseSchema(*this, transcript);
    if (!schema)
        return std::nullopt;
    // Compact layout and sorted keys give the same bytes for the same schema, whatever order its
    // properties were added in.
    auto bytes
        = JsonWriter::write(*schema, { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted, true });
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

// Optional fields are left out when unset, which fromJson() reads as absent. A field added here
// needs its counterpart there.
JsonObject StructureMode::toJson() const
{
    JsonObject names;
    for (auto it = displayName.constBegin(); it != displayName.constEnd(); ++it)
        names.insert(it.key(), it.value());
    JsonObject json {
        { QStringLiteral("id"), id },
        { QStringLiteral("displayName"), names },
        { QStringLiteral("systemPrompt"), systemPrompt },
        { QStringLiteral("userPromptTemplate"), userPromptTemplate },
        { QStringLiteral("temperature"), temperature },
        { QStringLiteral("maxOutputTokens"), maxOutputTokens },
        { QStringLiteral("localMaxOutputTokens"), localMaxOutputTokens },
        { QStringLiteral("allowsFoundationModels"), allowsFoundationModels },
        { QStringLiteral("usesCommonPrefix"), usesCommonPrefix },
    };
    if (maxTranscriptCharsOverride)
        json.insert(QStringLiteral("maxTranscriptCharsOverride"), *maxTranscriptCharsOverride);
    json.insert(QStringLiteral("usesSourceUnitDetailJSON"), usesSourceUnitDetailJSON);
    if (localAllowedInsightKinds)
        json.insert(QStringLiteral("localAllowedInsightKinds"), stringArray(*localAllowedInsightKinds));
    // An empty list is still written, because schemaR() treats it differently from a missing one:
    // empty forbids revising, missing allows any target.
    if (localRevisableInsightTargets) {
        JsonArray targets;
        for (qint64 target : *localRevisableInsightTargets)
            targets.emplace_back(target);
        json.insert(QStringLiteral("localRevisableInsightTargets"), targets);
    }
    if (localMeetingResponseShape)
        json.insert(QStringLiteral("localMeetingResponseShape"), toString(*localMeetingResponseShape));
    if (localProseLeadOverride)
        json.insert(QStringLiteral("localProseLeadOverride"), *localProseLeadOverride);
    return json;
}

// Stops at the first bad field and returns its error, so a half-filled mode never gets out.
JsonReadResult<StructureMode> StructureMode::fromJson(const JsonReader& reader)
{
    StructureMode mode;
// The member's name doubles as the JSON key, so renaming a member changes the key it is read from
// and must be matched in toJson(). The braces give each use its own `value`.
#define VELMORA_READ(field, Type, how)                                                                       \
    {                                                                                                        \
        auto value = reader.how<Type>(u"" #field);                                                           \
        if (!value)                                                                                          \
            return std::unexpected(value.error());                                                           \
        mode.field = std::move(*value);                                                                      \
    }
    VELMORA_READ(id, QString, required)
    VELMORA_READ(systemPrompt, QString, required)
    VELMORA_READ(userPromptTemplate, QString, required)
    VELMORA_READ(temperature, double, required)
    VELMORA_READ(maxOutputTokens, qint64, required)
    VELMORA_READ(localMaxOutputTokens, qint64, required)
    VELMORA_READ(allowsFoundationModels, bool, required)
    VELMORA_READ(usesCommonPrefix, bool, required)
    VELMORA_READ(usesSourceUnitDetailJSON, bool, required)
    VELMORA_READ(maxTranscriptCharsOverride, qint64, optional)
    VELMORA_READ(localAllowedInsightKinds, QStringList, optional)
    VELMORA_READ(localRevisableInsightTargets, QList<qint64>, optional)
    VELMORA_READ(localProseLeadOverride, QString, optional)
#undef VELMORA_READ
    auto names = reader.required<JsonReader>(u"displayName");
    if (!names)
        return std::unexpected(names.error());
    // Language keys are taken as they come, without a check against known languages. The path is
    // passed along so that an error can point at the entry that failed.
    for (auto it = names->object().constBegin(); it != names->object().constEnd(); ++it) {
        auto name = JsonReader::decode<QString>(it.value(), names->pathOf(it.key()));
        if (!name)
            return std::unexpected(name.error());
        mode.displayName.insert(it.key(), *name);
    }
    // Read apart from the macro because the text has to pass through
    // localMeetingResponseShapeFromString().
    auto shape = reader.optionalEnum(u"localMeetingResponseShape", localMeetingResponseShapeFromString);
    if (!shape)
        return std::unexpected(shape.error());
    mode.localMeetingResponseShape = *shape;
    return mode;
}

// This id has none of the prefixes tested above, so a shapeless mode using it needs JSON only when
// usesSourceUnitDetailJSON is set.
QString defaultStructureModeId()
{
    return QStringLiteral("clean_transcript");
}

} // namespace velmora
