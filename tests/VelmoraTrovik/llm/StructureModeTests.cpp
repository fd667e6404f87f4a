/*
 * Pins down which JSON response schema a StructureMode asks a local model to follow, and how a
 * mode is named and stored. A mode is built from an id and an optional shape, its schema is taken
 * as bytes, and the tests either sort those bytes into a short code or compare them whole against
 * a template. The transcript matters too, because source markers found in it become the ids that
 * the schema allows. The last tests leave schemas behind and cover the fallback order of display
 * names and the trip through JSON and back.
 */
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Fields other than these two keep their defaults, so a row built from this differs from the next
// one only by id and shape.
StructureMode modeWith(const QString& id, std::optional<LocalMeetingResponseShape> shape = std::nullopt)
{
    StructureMode mode;
    mode.id = id;
    mode.localMeetingResponseShape = shape;
    return mode;
}

QString schemaText(const StructureMode& mode, const QString& transcript = {})
{
    const auto bytes = mode.localResponseJSONSchema(transcript);
    return bytes ? QString::fromUtf8(*bytes) : QStringLiteral("<none>");
}

// Names a schema by the members that tell the fifteen apart.
QString schemaName(const StructureMode& mode)
{
    // The empty transcript is enough here, since only property names and one minItems value are
    // read, not the lists of source ids.
    const auto bytes = mode.localResponseJSONSchema({});
    if (!bytes)
        return QStringLiteral("-");
    const QJsonObject properties = QJsonDocument::fromJson(*bytes).object().value("properties").toObject();
    // Qt turns a missing key into an empty object at each step, so asking for a property that the
    // schema lacks ends in a false contains() and not in an error.
    auto itemProperties = [&](const char* key) {
        return properties.value(key).toObject().value("items").toObject().value("properties").toObject();
    };
    if (properties.contains("dropCandidateIDs"))
        return "D";
    if (properties.contains("spans"))
        return "TS";
    if (properties.contains("groups"))
        return "G";
    if (properties.contains("points"))
        return "TN";
    if (properties.contains("narrative"))
        return "TY";
    // Three schemas share the root key "items". Entries with "op" are rolling ones, split again by
    // whether they can cite history; entries without it are extraction.
    if (properties.contains("items"))
        return itemProperties("items").contains("op")
            ? (itemProperties("items").contains("historySourceIDs") ? "RH" : "R")
            : "E";
    if (properties.contains("topics"))
        return itemProperties("topics").contains("narrative") ? "TW" : "TA";
    // Entries without "details" mean the id merge. The two others differ only in how many
    // candidates an operation needs: a minItems of exactly 2 is the pair rewrite, and another
    // value, or none, which toInt() reads as 0, is the general merge.
    if (properties.contains("operations")) {
        const QJsonObject operation = itemProperties("operations");
        if (!operation.contains("details"))
            return "I";
        return operation.value("candidateIDs").toObject().value("minItems").toInt() == 2 ? "P" : "M";
    }
    // "summary" has to be tested before "title", because the overview schema holds both and would
    // otherwise be taken for the title-only one.
    if (properties.contains("summary"))
        return properties.contains("title") ? "O" : "SU";
    if (properties.contains("title"))
        return "TI";
    // No row expects this code, so a schema with unknown properties fails the table and is not
    // mistaken for a known one.
    return "?";
}

// Stands in templates that are compared byte for byte, so both the order of the enum values and
// the alphabetical order of the keys count.
const QString kKindsMeeting = R"({"enum":["decision","action","pending","discussion"],"type":"string"})";

} // namespace

// The rows show which rule wins. An id with a known pattern beats the shape: "x_extract_compact"
// with a rolling shape still gives E. The pattern has to end the id, so
// "post_meeting_a_extract_compact_v2" has no schema while "post_meeting_a_extract_b_compact" has
// one. A museum_chain id gets none even with an extraction shape.
TEST(StructureMode, SchemaChoiceByIdAndShape)
{
    using S = LocalMeetingResponseShape;
    StructureMode sourceUnits = modeWith("custom_mode");
    // The flag alone selects the extraction schema for an id that matches nothing. Together with a
    // merge shape, as in the second mode, the shape decides and the result is M.
    sourceUnits.usesSourceUnitDetailJSON = true;
    StructureMode shapedSourceUnits = modeWith("post_meeting_x", S::merge);
    shapedSourceUnits.usesSourceUnitDetailJSON = true;
    struct Row {
        StructureMode mode;
        const char* schema;
        bool singleObject;
    };
    // The two expectations are independent: "-" with true is a mode that must answer with one JSON
    // object although no schema describes it, as for "post_meeting_plain".
    const Row rows[] = {
        { modeWith("post_meeting_a_title_b"), "TI", true },
        { modeWith("post_meeting_a_summary_title_b"), "SU", true },
        { modeWith("post_meeting_plain"), "-", true },
        { modeWith("post_meeting_x_local_pair_rewrite_v1"), "P", true },
        { modeWith("post_meeting_x_local_id_merge_v1"), "I", true },
        { modeWith("post_personal_x_recursive_distill_v1"), "D", true },
        { modeWith("post_meeting_x_optional_presentation_v1"), "O", true },
        { modeWith("post_personal_extract_compact"), "E", true },
        { modeWith("post_meeting_a_extract_b_compact"), "E", true },
        { modeWith("post_meeting_a_extract_compact_v2"), "-", true },
        { modeWith("museum_chain_a_title_b"), "-", true },
        { modeWith("museum_chain_a", S::extraction), "-", true },
        { modeWith("insight_rolling_local_direct_json_v11"), "R", true },
        { modeWith("personal_reflection_rolling_local_direct_json_v3"), "R", true },
        { modeWith("insight_rolling_other"), "-", false },
        { modeWith("clean_transcript"), "-", false },
        { sourceUnits, "E", true },
        { shapedSourceUnits, "M", true },
        { modeWith("x", S::citedSummary), "-", false },
        { modeWith("x", S::rolling), "RH", true },
        { modeWith("x_extract_compact", S::rolling), "E", true },
        { modeWith("x", S::extraction), "E", true },
        { modeWith("x", S::merge), "M", true },
        { modeWith("x", S::overview), "O", true },
        { modeWith("x", S::grouping), "G", true },
        { modeWith("x", S::topicScan), "TS", true },
        { modeWith("x", S::topicAlignment), "TA", true },
        { modeWith("x", S::topicSubstageNotes), "TN", true },
        { modeWith("x", S::topicSynthesis), "TY", true },
        { modeWith("x", S::singleWindowTopics), "TW", true },
    };
    for (const Row& row : rows) {
        // The shape is optional, so it is turned into text only when set; rows without one are
        // labelled by id alone.
        const std::string name = row.mode.id.toStdString() + " "
            + (row.mode.localMeetingResponseShape
                    ? toString(*row.mode.localMeetingResponseShape).toStdString()
                    : "");
        EXPECT_EQ(schemaName(row.mode), row.schema) << name;
        EXPECT_EQ(row.mode.requiresSingleJSONObject(), row.singleObject) << name;
    }
}

TEST(StructureMode, ExtractionSchemaBytesOrderSourceIdentifiersAsStrings)
{
    const StructureMode mode = modeWith("x", LocalMeetingResponseShape::extraction);
    // %1 takes the rule for a source id and %2 the rule for the type. Both go in with one arg()
    // call, and the finished item then fills the %1 of the root.
    const QString item
        = QString(R"({"additionalProperties":false,"properties":{"detail":{"type":"string"},)"
                  R"("sourceIDs":{"items":%1,"minItems":1,"type":"array"},"title":{"type":"string"},)"
                  R"("type":%2},"required":["detail","sourceIDs","title","type"],"type":"object"})");
    const QString root
        = R"({"additionalProperties":false,"properties":{"items":{"items":%1,"type":"array"}},"required":["items"],"type":"object"})";
    // Repeated ids appear once and are sorted as text, which puts S10 before S2. The lower-case
    // [s3] and the bare S4 do not count as markers.
    EXPECT_EQ(schemaText(mode, "[S2] one [S10] two [S2] again [s3] S4"),
        root.arg(item.arg(QString(R"({"enum":["S10","S2"],"type":"string"})"), kKindsMeeting)));
    // Only a whole bracketed id counts, wherever brackets pile up.
    EXPECT_EQ(schemaText(mode, "[[S5]] [S] [S6 [S7x] [ S9] [S8][S8]["),
        root.arg(item.arg(QString(R"({"enum":["S5","S8"],"type":"string"})"), kKindsMeeting)));
    // With no marker to list, the id becomes any string; an empty enum would allow no value at
    // all.
    EXPECT_EQ(
        schemaText(mode, "no markers"), root.arg(item.arg(QString(R"({"type":"string"})"), kKindsMeeting)));

    // Here the schema comes from the id, with no shape set, and a personal mode offers
    // "discussion" as the only type.
    StructureMode personal = modeWith("post_personal_extract_compact");
    EXPECT_EQ(schemaText(personal, "[S1]"),
        root.arg(item.arg(QString(R"({"enum":["S1"],"type":"string"})"),
            QString(R"({"enum":["discussion"],"type":"string"})"))));
}

TEST(StructureMode, RollingSchemaBytesWithAndWithoutHistoryAndTargets)
{
    // Only the properties vary between the cases below. The required list stays the same and names
    // neither "target" nor "historySourceIDs", so an answer may leave those out.
    const QString root
        = R"({"additionalProperties":false,"properties":{"items":{"items":{"additionalProperties":false,"properties":{%1},)"
          R"("required":["op","type","title","detail","sourceStartID","sourceEndID"],"type":"object"},"type":"array"}},)"
          R"("required":["items"],"type":"object"})";
    const QString s1 = R"({"enum":["S1"],"type":"string"})";
    const QString addRevise = R"({"enum":["add","revise"],"type":"string"})";

    const StructureMode rolling = modeWith("x", LocalMeetingResponseShape::rolling);
    // A history marker needs digits on both sides of the underscore and a closing bracket straight
    // after them, so H3_7 is the only one kept. No target list is set, which leaves "target" as
    // any integer from 1 up.
    EXPECT_EQ(schemaText(rolling, "[S1] talk [H3_7] earlier [H4_] [H_1] [H5_6x] [H8_9"),
        root.arg(QString(
            R"("detail":{"type":"string"},"historySourceIDs":{"items":{"enum":["H3_7"],"type":"string"},"type":"array"},)"
            R"("op":%1,"sourceEndID":%2,"sourceStartID":%2,"target":{"minimum":1,"type":"integer"},)"
            R"("title":{"type":"string"},"type":%3)")
                     .arg(addRevise, s1, kKindsMeeting)));
    // Without history markers the property stays, but maxItems 0 permits only an empty array, so
    // no history id can be made up.
    EXPECT_EQ(schemaText(rolling, "[S1] only"),
        root.arg(QString(
            R"("detail":{"type":"string"},"historySourceIDs":{"items":{"type":"string"},"maxItems":0,"type":"array"},)"
            R"("op":%1,"sourceEndID":%2,"sourceStartID":%2,"target":{"minimum":1,"type":"integer"},)"
            R"("title":{"type":"string"},"type":%3)")
                     .arg(addRevise, s1, kKindsMeeting)));

    // This mode is recognised by its id and has no "historySourceIDs" property. The targets 2 and
    // 1 keep the order given and are not sorted, and "unrelated" is dropped from the kinds because
    // it is not one of the four known ones.
    StructureMode direct = modeWith("insight_rolling_local_direct_json_v11");
    direct.localRevisableInsightTargets = QList<qint64> { 2, 1 };
    direct.localAllowedInsightKinds = QStringList { "pending", "unrelated", "decision" };
    const QString plain = R"({"type":"string"})";
    EXPECT_EQ(schemaText(direct, "no markers"),
        root.arg(QString(R"("detail":{"type":"string"},"op":%1,"sourceEndID":%2,"sourceStartID":%2,)"
                         R"("target":{"enum":[2,1],"type":"integer"},"title":{"type":"string"},)"
                         R"("type":{"enum":["pending","decision"],"type":"string"})")
                     .arg(addRevise, plain)));

    // A list that is set but empty differs from one that is not set: with nothing to revise,
    // "target" disappears and "op" allows only "add". When filtering leaves no known kind, the
    // full set of four comes back in place of an empty enum.
    direct.localRevisableInsightTargets = QList<qint64> {};
    direct.localAllowedInsightKinds = QStringList { "unrelated" };
    EXPECT_EQ(schemaText(direct, "no markers"),
        root.arg(QString(
            R"("detail":{"type":"string"},"op":{"enum":["add"],"type":"string"},"sourceEndID":%1,"sourceStartID":%1,)"
            R"("title":{"type":"string"},"type":%2)")
                     .arg(plain, kKindsMeeting)));
}

TEST(StructureMode, TopicSynthesisSchemaBytes)
{
    // Outcomes cannot be of type "discussion", and the source lists are bounded: 1 to 8 ids for
    // the narrative and 1 to 6 for each outcome.
    const QString expected
        = R"({"additionalProperties":false,"properties":{"narrative":{"type":"string"},)"
          R"("narrativeSourceIDs":{"items":{"type":"string"},"maxItems":8,"minItems":1,"type":"array"},)"
          R"("outcomes":{"items":{"additionalProperties":false,"properties":{"detail":{"type":"string"},)"
          R"("sourceIDs":{"items":{"type":"string"},"maxItems":6,"minItems":1,"type":"array"},"title":{"type":"string"},)"
          R"("type":{"enum":["decision","action","pending"],"type":"string"}},"required":["detail","sourceIDs","title","type"],)"
          R"("type":"object"},"type":"array"},"topicTitle":{"type":"string"}},)"
          R"("required":["topicTitle","narrative","outcomes","narrativeSourceIDs"],"type":"object"})";
    // The transcript does hold a marker, yet the ids stay plain strings: this schema does not list
    // them.
    EXPECT_EQ(schemaText(modeWith("x", LocalMeetingResponseShape::topicSynthesis), "[S1]"), expected);
    // The single-window schema wraps the same object as the entry of a "topics" array, so one
    // expected text serves both.
    EXPECT_EQ(schemaText(modeWith("x", LocalMeetingResponseShape::singleWindowTopics)),
        R"({"additionalProperties":false,"properties":{"topics":{"items":)" + expected
            + R"(,"type":"array"}},"required":["topics"],"type":"object"})");
}

TEST(StructureMode, NamesFallBackToChineseThenEnglishThenId)
{
    StructureMode mode = modeWith("formal");
    // With no display names at all, the id is the last resort.
    EXPECT_EQ(mode.name(AppLanguage::en), "formal");
    mode.displayName = { { "en", "Formal prose" } };
    for (AppLanguage language : kAllAppLanguages)
        EXPECT_EQ(mode.name(language), "Formal prose");
    // Traditional Chinese uses its own name while there is one. Once that is removed it takes the
    // simplified name, although an English one exists as well.
    mode.displayName = { { "zhCN", "正式方正" }, { "zhTW", "正式方正（繁）" }, { "en", "Formal prose" } };
    EXPECT_EQ(mode.name(AppLanguage::zhTW), "正式方正（繁）");
    mode.displayName.remove("zhTW");
    EXPECT_EQ(mode.name(AppLanguage::zhTW), "正式方正");
}

TEST(StructureMode, JsonRoundTrips)
{
    // Optional fields are set here so that they appear in the output, including a flag set to
    // false, which must be written and not skipped.
    StructureMode full = modeWith("post_meeting_x", LocalMeetingResponseShape::topicScan);
    full.displayName = { { "en", "Scan" }, { "zhCN", "扫描" } };
    full.systemPrompt = "System \"quoted\" a/b";
    full.userPromptTemplate = "{{transcript}}";
    full.temperature = 0.15;
    full.maxOutputTokens = 1024;
    full.localMaxOutputTokens = 512;
    full.allowsFoundationModels = true;
    full.usesCommonPrefix = true;
    full.maxTranscriptCharsOverride = 9000;
    full.usesSourceUnitDetailJSON = false;
    full.localAllowedInsightKinds = QStringList { "decision" };
    full.localRevisableInsightTargets = QList<qint64> { 3 };
    full.localProseLeadOverride = "zh";

    const auto bytes = JsonWriter::write(full.toJson(), {});
    ASSERT_TRUE(bytes.has_value());
    // The writer keeps the order in which toJson() adds the keys, not the alphabetical order of
    // QJsonObject. Quotes are escaped, the slash is not, and 0.15 is written without rounding
    // noise.
    EXPECT_EQ(QString::fromUtf8(*bytes),
        R"({"id":"post_meeting_x","displayName":{"en":"Scan","zhCN":"扫描"},"systemPrompt":"System \"quoted\" a/b",)"
        R"("userPromptTemplate":"{{transcript}}","temperature":0.15,"maxOutputTokens":1024,"localMaxOutputTokens":512,)"
        R"("allowsFoundationModels":true,"usesCommonPrefix":true,"maxTranscriptCharsOverride":9000,)"
        R"("usesSourceUnitDetailJSON":false,"localAllowedInsightKinds":["decision"],"localRevisableInsightTargets":[3],)"
        R"("localMeetingResponseShape":"topicScan","localProseLeadOverride":"zh"})");

    StructureMode minimal = modeWith("clean_transcript");
    // Each mode goes through real bytes and back, and whole objects are compared, so a field lost
    // on either side shows up as a difference.
    for (const StructureMode& mode : { full, minimal }) {
        const auto written = JsonWriter::write(mode.toJson(), {});
        ASSERT_TRUE(written.has_value());
        const auto reader = JsonReader::parse(*written);
        ASSERT_TRUE(reader.has_value());
        const auto decoded = StructureMode::fromJson(*reader);
        ASSERT_TRUE(decoded.has_value()) << mode.id.toStdString();
        EXPECT_EQ(*decoded, mode);
    }
    // The loop has already asserted that this same mode can be written, so the result is used
    // without another check.
    const auto minimalBytes = JsonWriter::write(minimal.toJson(), {});
    EXPECT_FALSE(QString::fromUtf8(*minimalBytes).contains("maxTranscriptCharsOverride"));

    // Required keys have no default; an unknown shape is refused.
    QJsonObject object = QJsonDocument::fromJson(*minimalBytes).object();
    // The key is present in the minimal output even though the flag was never set, and reading
    // fails once it is gone.
    object.remove("usesSourceUnitDetailJSON");
    auto missing = StructureMode::fromJson(JsonReader(object));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, JsonReadError::Kind::missingValue);
    // Rebuilt from the bytes, because the object above has lost a required key and would be
    // refused for that reason instead.
    object = QJsonDocument::fromJson(*minimalBytes).object();
    object.insert("localMeetingResponseShape", "Rolling");
    EXPECT_FALSE(StructureMode::fromJson(JsonReader(object)).has_value());
    EXPECT_EQ(localMeetingResponseShapeFromString("singleWindowTopics"),
        LocalMeetingResponseShape::singleWindowTopics);
}
