/*
 * Checks the stored form of chains and history results, and the small queries on a chain. JSON
 * texts built from templates test what the decoder accepts, and filled-in values are written, read
 * back and compared whole. The remaining tests cover the edges derived for the graph, the rule for
 * verbatim evidence and the lookup of a material by id.
 */
#include "ChainTestSupport.h"

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"

#include "VelmoraBase/json/JsonWriter.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace chaintest;
using Kind = MuseumChainMaterial::Kind;
using Stage = MuseumChainStageKind;

// Dereferences the result directly, so it is meant for values that are known to be writable. The
// default options add no blanks, which the byte comparisons below depend on.
QByteArray compact(const JsonValue& value)
{
    return *JsonWriter::write(value, {});
}

// A syntax error and a refused value both come back as an error, so a table row that expects
// failure does not tell the two apart.
JsonReadResult<MuseumThinkingChainResult> decodeChain(const QByteArray& json)
{
    const auto reader = JsonReader::parse(json);
    if (!reader)
        return std::unexpected(reader.error());
    return MuseumThinkingChainResult::decode(*reader);
}

// The placeholder sits right behind the last field, so whatever is inserted must begin with its
// own comma or be empty.
const char* const kMaterial
    = R"({"id":"M1","sourceID":"r1","sourceTitle":"T","folder":"工作","date":"2025-05-01T12:00:00Z","kind":"viewpoint","text":"t"%1})";
// The placeholders take the material, the stages and extra fields at the end. As in the material,
// the extra fields bring their own leading comma.
const char* const kChain
    = R"({"scopeKey":"topic:k1","scopeTitle":"缓存","materialHash":"h","promptVersion":"museum-chain-v3",)"
      R"("createdAt":"2025-05-02T08:00:00Z","materials":[%1],"stages":[%2],"conflicts":[],)"
      R"("omittedCount":0,"includesShortRecordings":false%3})";

QByteArray chainJson(const QString& materialExtra, const QString& stages = {}, const QString& tail = {})
{
    const QString material = QString::fromUtf8(kMaterial).arg(materialExtra);
    // Passing the three texts in one call replaces the placeholders in a single pass, so a percent
    // sign inside an inserted text is not taken for another placeholder.
    return QString::fromUtf8(kChain).arg(material, stages, tail).toUtf8();
}

TEST(ChainValuesTest, DecodesStrictlyAndKeepsAbsentApartFromEmpty)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool decodes;
    };
    // Optional fields may be null or absent, but a value of the wrong type fails the whole chain.
    // Names must match exactly: material kinds use camel case as in shortRecording, edge kinds use
    // underscores as in leads_to. Unknown keys are ignored, while required ones such as
    // omittedCount must be there. A stage needs its materialIDs even if the list is empty, and
    // dates may not carry fractions of a second.
    const Case cases[] = {
        { "plain", chainJson({}), true },
        { "null role and quote", chainJson(R"(,"role":null,"quote":null)"), true },
        { "role and quote", chainJson(R"(,"role":"point","quote":"原话")"), true },
        { "wrong case kind", chainJson({}).replace("\"viewpoint\"", "\"ShortRecording\""), false },
        { "short recording", chainJson({}).replace("\"viewpoint\"", "\"shortRecording\""), true },
        { "stage without materialIDs", chainJson({}, R"({"kind":"problem","summary":"s"})"), false },
        { "stage with empty materialIDs",
            chainJson({}, R"({"kind":"problem","summary":"s","materialIDs":[]})"), true },
        { "camel-case edge kind", chainJson({}, {}, R"(,"edges":[{"from":0,"to":1,"kind":"leadsTo"}])"),
            false },
        { "edge kind", chainJson({}, {}, R"(,"edges":[{"from":0,"to":1,"kind":"leads_to"}])"), true },
        { "null edges", chainJson({}, {}, R"(,"edges":null)"), true },
        { "unknown key", chainJson({}, {}, R"(,"future":1)"), true },
        { "wrongly typed role", chainJson(R"(,"role":3)"), false },
        { "date with fraction", chainJson({}).replace("12:00:00Z", "12:00:00.5Z"), false },
        { "missing omittedCount", chainJson({}).replace(R"("omittedCount":0,)", ""), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeChain(c.json).has_value(), c.decodes) << c.name;

    // The role is null here, while the quote and the edges are left out. All three must read as no
    // value.
    const auto nullOptionals = decodeChain(chainJson(R"(,"role":null)"));
    ASSERT_TRUE(nullOptionals);
    EXPECT_FALSE(nullOptionals->materials.front().role);
    EXPECT_FALSE(nullOptionals->materials.front().quote);
    EXPECT_FALSE(nullOptionals->edges);

    // An empty list is a value of its own and must not collapse into absence. Both levels are
    // asserted before the list is read.
    const auto emptyEdges = decodeChain(chainJson({}, {}, R"(,"edges":[])"));
    ASSERT_TRUE(emptyEdges && emptyEdges->edges);
    EXPECT_TRUE(emptyEdges->edges->isEmpty());
}

TEST(ChainValuesTest, RoundTripsInDeclarationOrderWithoutNulls)
{
    MuseumThinkingChainResult chain;
    chain.scopeKey = QStringLiteral("topic:k1");
    chain.scopeTitle = QStringLiteral("缓存");
    chain.materialHash = QStringLiteral("abc");
    chain.promptVersion = QStringLiteral("museum-chain-v3");
    chain.createdAt = may(2);
    chain.materials = { material(QStringLiteral("M1"), QStringLiteral("r1"), may(1)),
        material(
            QStringLiteral("M2"), QStringLiteral("r2"), may(3), Kind::viewpoint, QStringLiteral("引文")) };
    // The second material has a role and a quote and the first has neither, so both forms of the
    // optional fields pass through the round trip.
    chain.materials[1].role = QStringLiteral("point");
    // The second stage has no materials, so an empty list has to survive being written and read.
    chain.stages = { stage(Stage::problem, { QStringLiteral("M1") }), stage(Stage::open, {}) };
    chain.conflicts = { { QStringLiteral("M1"), QStringLiteral("M2"), MuseumChainFindingType::premiseDiffers,
        QStringLiteral("早期观点…") } };
    chain.omittedCount = 2;

    const QByteArray bytes = compact(chain.toJson());
    // Values that are absent are left out of the text altogether, so neither a null nor the edges
    // key may appear while the edges are unset.
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_FALSE(bytes.contains("\"edges\""));
    // The keys follow a fixed order, which makes the text predictable enough to compare its start
    // and its end.
    EXPECT_TRUE(bytes.startsWith(R"({"scopeKey":"topic:k1","scopeTitle":)"));
    EXPECT_TRUE(bytes.contains(R"("date":"2025-05-01T12:00:00Z","kind":"note","text":)"));
    EXPECT_TRUE(bytes.contains(R"("type":"premise_differs")"));
    const auto decoded = decodeChain(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, chain);

    // The same chain, now with edges: the key must appear as the last one, with the kind written
    // as blocked_by.
    chain.edges = QList<MuseumChainEdge> { { 0, 1, MuseumChainEdge::Kind::blockedBy } };
    const QByteArray withEdges = compact(chain.toJson());
    EXPECT_TRUE(withEdges.endsWith(R"("edges":[{"from":0,"to":1,"kind":"blocked_by"}]})"));
    EXPECT_EQ(*decodeChain(withEdges), chain);

    MuseumHistoryConflictResult history;
    history.seedKey = QStringLiteral("seed:r1:0123456789abcdef");
    history.seedPoint = QStringLiteral("观点");
    history.materialHash = QStringLiteral("h");
    history.promptVersion = QStringLiteral("museum-chain-v3");
    history.createdAt = may(4);
    // A finding embeds a whole material and not just its id. The one chosen has a role and a
    // quote, so the optional fields are also tested in nested form.
    history.findings = { { chain.materials[1], MuseumChainFindingType::changed, QStringLiteral("变了") } };
    history.comparedCount = 7;
    const auto reader = JsonReader::parse(compact(history.toJson()));
    ASSERT_TRUE(reader);
    EXPECT_EQ(MuseumHistoryConflictResult::decode(*reader), history);
}

TEST(ChainValuesTest, GraphEdgesAddOneConflictEdgePerUnlinkedStagePair)
{
    using Edge = MuseumChainEdge;
    const auto ids = [](std::initializer_list<const char*> list) {
        QStringList result;
        for (const char* id : list)
            result.append(QString::fromLatin1(id));
        return result;
    };
    MuseumThinkingChainResult base;
    // M5 sits in stages 2 and 4 and counts as stage 2.
    base.stages = { stage(Stage::problem, ids({ "M1" })), stage(Stage::attempt, ids({ "M2", "M3" })),
        stage(Stage::constraint, ids({ "M5" })), stage(Stage::pivot, ids({ "M4" })),
        stage(Stage::resolution, ids({ "M5", "M6" })) };
    const auto conflict = [](const char* a, const char* b) {
        return MuseumChainConflict { QString::fromLatin1(a), QString::fromLatin1(b),
            MuseumChainFindingType::conflict, {} };
    };
    struct Case {
        const char* name;
        std::optional<QList<Edge>> edges;
        QList<MuseumChainConflict> conflicts;
        QList<Edge> expected;
    };
    // Ids are first turned into stages: M4 is in 3 and M2 in 1, which gives the edge 1 to 3, lower
    // position first whatever the order in the conflict. A stored edge from 3 to 1 already links
    // that pair, so none is added. M1 with M2 and M3 with M1 both mean stages 0 and 1 and give one
    // edge. A conflict within one stage, or with an id in no stage, gives none. Stored edges pass
    // through unchanged, even when repeated.
    const Case cases[] = {
        { "absent edges, stages 3 and 1", std::nullopt, { conflict("M4", "M2") },
            { { 1, 3, Edge::Kind::conflicts } } },
        { "a stored edge in either direction suppresses it", QList<Edge> { { 3, 1, Edge::Kind::leadsTo } },
            { conflict("M2", "M4") }, { { 3, 1, Edge::Kind::leadsTo } } },
        { "material in no stage", std::nullopt, { conflict("M9", "M1") }, {} },
        { "both in one stage", std::nullopt, { conflict("M2", "M3") }, {} },
        { "first listing wins", std::nullopt, { conflict("M1", "M5") }, { { 0, 2, Edge::Kind::conflicts } } },
        { "two conflicts, one pair", std::nullopt, { conflict("M1", "M2"), conflict("M3", "M1") },
            { { 0, 1, Edge::Kind::conflicts } } },
        { "stored duplicates kept",
            QList<Edge> { { 0, 1, Edge::Kind::leadsTo }, { 0, 1, Edge::Kind::leadsTo } }, {},
            { { 0, 1, Edge::Kind::leadsTo }, { 0, 1, Edge::Kind::leadsTo } } },
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the base, so edges and conflicts do not carry over
        // from the case before.
        MuseumThinkingChainResult chain = base;
        chain.edges = c.edges;
        chain.conflicts = c.conflicts;
        EXPECT_EQ(chain.graphEdges(), c.expected) << c.name;
    }
}

TEST(ChainValuesTest, VerbatimEvidenceAndMaterialLookup)
{
    struct Case {
        Kind kind;
        std::optional<QString> quote;
        bool expected;
    };
    // A viewpoint needs a quote with something other than blanks in it. Notes and short recordings
    // count as verbatim evidence without one.
    const Case cases[] = {
        { Kind::viewpoint, std::nullopt, false },
        { Kind::viewpoint, QStringLiteral(" \n\t"), false },
        { Kind::viewpoint, QStringLiteral("原话"), true },
        { Kind::note, std::nullopt, true },
        { Kind::shortRecording, std::nullopt, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(material(QStringLiteral("M1"), QStringLiteral("r"), may(1), c.kind, c.quote)
                      .hasVerbatimEvidence(),
            c.expected);

    MuseumThinkingChainResult chain;
    // Two materials share an id to show that the lookup returns the first in list order.
    chain.materials = { material(QStringLiteral("M1"), QStringLiteral("first"), may(1)),
        material(QStringLiteral("M1"), QStringLiteral("second"), may(2)) };
    ASSERT_TRUE(chain.material(u"M1"));
    EXPECT_EQ(chain.material(u"M1")->sourceID, u"first");
    EXPECT_FALSE(chain.material(u"M2"));
    // Ids are compared with regard to case, so m1 does not find M1.
    EXPECT_FALSE(chain.material(u"m1"));
}

} // namespace
} // namespace velmora
