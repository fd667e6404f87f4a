/*
 * Feeds raw model answers to the MuseumChainParser functions and compares what comes back with
 * hand-written expectations. Two outcomes are kept apart: an answer that cannot be read as a whole
 * yields MuseumChainError::invalidResponse, while a bad node, edge, conflict or finding inside a
 * readable answer is left out and the call still succeeds. The tests for nodes, links, conflicts
 * and history draw on materials(), whose dates, record ids and quotes decide what survives, so
 * changing one entry there can shift expectations in several tables. Tests are table driven, and
 * the case name is streamed into the failure message.
 */
#include "ChainTestSupport.h"

#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace chaintest;
using namespace MuseumChainParser;
using Kind = MuseumChainMaterial::Kind;
using Stage = MuseumChainStageKind;
using Edge = MuseumChainEdge;
using Finding = MuseumChainFindingType;

// Four records: M1 and M4 share one; M3 is a viewpoint without a quote.
QList<MuseumChainMaterial> materials()
{
    // The list is not in date order: M4 (2 May) belongs between M1 and M2. M1, M4 and M5 pass no
    // quote, yet the conflict tests accept M1 and M5 as evidence; a missing quote rules out only
    // the viewpoint M3.
    return { material(QStringLiteral("M1"), QStringLiteral("r1"), may(1)),
        material(QStringLiteral("M2"), QStringLiteral("r2"), may(3), Kind::viewpoint, QStringLiteral("原话")),
        material(QStringLiteral("M3"), QStringLiteral("r3"), may(5), Kind::viewpoint),
        material(QStringLiteral("M4"), QStringLiteral("r1"), may(2)),
        material(QStringLiteral("M5"), QStringLiteral("r5"), may(7), Kind::shortRecording) };
}

// Joins count copies of a unit that may be longer than one character, which QString's fill
// constructor cannot do. A count of zero or less gives an empty string.
QString repeated(QStringView unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// The summary that comes back shows which object in the answer was picked, so each readable case
// uses a summary of its own.
TEST(ChainParserTest, FindsTheFirstBalancedObjectThatParses)
{
    struct Case {
        const char* name;
        QString answer;
        std::optional<QString> summary; // none: invalid response
    };
    // "{nodes: oops}" balances but is not JSON, so the search has to move on to the next brace. A
    // brace inside a string must not count towards the balance, nor may an escaped quote end the
    // string, or the third answer would be cut at its quoted "}". For "only an array" the object
    // inside the brackets can still be found, but it has no "nodes" key and the answer fails all
    // the same.
    const Case cases[] = {
        { "prose around a fenced block",
            QStringLiteral("好的，结果如下：\n```json\n{\"nodes\":[{\"kind\":\"problem\",\"summary\":"
                           "\"缓存太慢\",\"ids\":[\"M1\"]}]}\n```\n希望有帮助。"),
            QStringLiteral("缓存太慢") },
        { "a broken pair first",
            QStringLiteral("{nodes: oops} then "
                           "{\"nodes\":[{\"kind\":\"attempt\",\"summary\":\"改用批量\",\"ids\":[\"M2\"]}]}"),
            QStringLiteral("改用批量") },
        { "braces and escaped quotes in strings",
            QStringLiteral(R"({"nodes":[{"kind":"open","summary":"写 \"}\" 与 {x} 仍未定","ids":["M1"]}]})"),
            QStringLiteral("写 \"}\" 与 {x} 仍未定") },
        { "the first object wins",
            QStringLiteral(
                R"({"nodes":[{"kind":"pivot","summary":"一","ids":["M1"]}]} {"nodes":[{"kind":"pivot","summary":"二","ids":["M1"]}]})"),
            QStringLiteral("一") },
        { "an answer in English for Chinese materials",
            QStringLiteral(
                R"({"nodes":[{"kind":"problem","summary":"The cache is too slow","ids":["M1"]}]})"),
            QStringLiteral("The cache is too slow") },
        { "cut mid-string", QStringLiteral(R"({"nodes":[{"kind":"problem","summary":"缓存太)"),
            std::nullopt },
        { "trailing comma", QStringLiteral(R"({"nodes":[{"kind":"problem","summary":"s","ids":["M1"]},]})"),
            std::nullopt },
        { "single quotes", QStringLiteral(R"({'nodes':[]})"), std::nullopt },
        { "only an array", QStringLiteral(R"([{"kind":"problem","summary":"s","ids":["M1"]}])"),
            std::nullopt },
        { "no JSON", QStringLiteral("I could not find any reasoning steps."), std::nullopt },
        { "object without nodes", QStringLiteral(R"({"stages":[]})"), std::nullopt },
    };
    for (const Case& c : cases) {
        const auto read = nodes(c.answer, materials());
        // The failing cases leave the loop body here, since there is no value to dereference
        // below.
        if (!c.summary) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error(), MuseumChainError::invalidResponse) << c.name;
            continue;
        }
        // ASSERT rather than EXPECT: the lines below dereference the result and take its front
        // element, which needs a value and a non-empty list.
        ASSERT_TRUE(read) << c.name;
        ASSERT_EQ(read->size(), 1) << c.name;
        EXPECT_EQ(read->front().summary, *c.summary) << c.name;
    }
    // Nodes that are no list are an empty answer, not a failure.
    const auto notAList = nodes(u"{\"nodes\":\"none\"}", materials());
    // The key is there with the wrong type, which counts as no nodes; the "object without nodes"
    // case above lacks the key and fails.
    ASSERT_TRUE(notAList);
    EXPECT_TRUE(notAList->isEmpty());
}

// Answers of 160,000 characters in hostile shapes: what the object and array
// finders give, with the characters the scan checks and the decoder reads
// within a small multiple of the answer (scanning and decoding from every
// bracket in turn was quadratic).
TEST(ChainParserTest, HostileAnswersAreReadInLinearTime)
{
    const int n = 160000;
    // These two are the well-formed parts hidden in the hostile text: node is an object holding an
    // array of objects, row an array holding one object. Both finders can therefore succeed on
    // either of them.
    const QString node = QStringLiteral(R"({"nodes":[{"kind":"problem","summary":"s","ids":["M1"]}]})");
    const QString row = QStringLiteral(R"([{"id":"S1","keep":true}])");
    struct Case {
        const char* name;
        QString answer;
        // Expected text lists keys alphabetically ("ids", "kind", "summary"), because QJsonObject
        // keeps its keys sorted whatever their order in the answer.
        std::optional<QString> object; // the first object found, compact
        std::optional<QString> array; // the first array of objects found, compact
    };
    // In the third case each brace pair closes, but the stray x makes every level invalid, so each
    // level is a fresh candidate for decoding; its innermost array [1] parses but holds no object.
    // In the fourth, the outer brackets never become the result, because only an array of objects
    // counts. The last answer ends in a perfectly valid object and is refused for its length
    // alone.
    const Case cases[] = {
        { "open braces and brackets", QString(n / 2, u'{') + QString(n / 2, u'['), std::nullopt,
            std::nullopt },
        { "open braces ahead of an answer", QString(n, u'{') + node,
            QStringLiteral(R"({"nodes":[{"ids":["M1"],"kind":"problem","summary":"s"}]})"),
            QStringLiteral(R"([{"ids":["M1"],"kind":"problem","summary":"s"}])") },
        { "groups that close but fail at every level",
            repeated(u"{\"k\":[", n / 7) + u'1' + repeated(u"] x}", n / 7), std::nullopt, std::nullopt },
        { "arrays of arrays ahead of an array of objects", QString(n / 2, u'[') + row + QString(n / 2, u']'),
            QStringLiteral(R"({"id":"S1","keep":true})"), QStringLiteral(R"([{"id":"S1","keep":true}])") },
        { "braces inside strings", QStringLiteral("{\"") + QString(n / 2, u'{') + repeated(u"\\\"{\"", n / 8),
            std::nullopt, std::nullopt },
        { "beyond the size limit", QString(kAnswerCharacterLimit, u' ') + node, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        // Each call gets its own counter, so the bounds below apply to one finder on one answer.
        EmbeddedJsonReadCost objectCost;
        const ChainResult<QJsonObject> object = jsonObject(c.answer, &objectCost);
        // Turning the result into optional text lets one comparison cover both "found this" and
        // "found nothing".
        EXPECT_EQ(object ? std::optional<QString>(
                      QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact)))
                         : std::nullopt,
            c.object)
            << c.name;
        // Only the object finder carries an error; jsonArray reports a miss as an empty optional.
        if (!object) {
            EXPECT_EQ(object.error(), MuseumChainError::invalidResponse) << c.name;
        }
        EmbeddedJsonReadCost arrayCost;
        const std::optional<QJsonArray> array = jsonArray(c.answer, &arrayCost);
        EXPECT_EQ(array ? std::optional<QString>(
                      QString::fromUtf8(QJsonDocument(*array).toJson(QJsonDocument::Compact)))
                        : std::nullopt,
            c.array)
            << c.name;
        // The bounds scale with each answer's own length. For 160,000 characters the scan may
        // check at most 480,003, whereas a scan to the end from every one of 160,000 open brackets
        // would check about 12.8 billion. Decoding may read no more characters in total than the
        // answer has, so nested candidates cannot each be decoded in full.
        for (const EmbeddedJsonReadCost& cost : { objectCost, arrayCost }) {
            EXPECT_LE(cost.scannedCharacters, 3 * c.answer.size() + 3) << c.name;
            EXPECT_LE(cost.decodedCharacters, c.answer.size()) << c.name;
        }
    }
}

TEST(ChainParserTest, ReadsEachNodeOnItsOwn)
{
    // The batch stops at M3. M4 exists in materials() but not here, which makes it a foreign id in
    // the cases below.
    const QList<MuseumChainMaterial> batch = materials().mid(0, 3);
    struct Case {
        const char* name;
        QString node;
        // An empty value means that the node is dropped while the answer stays valid, unlike the
        // first test, where it stands for a failed call.
        std::optional<MuseumChainStage> expected;
    };
    // Exactly the longest summary that is kept whole. One character more is cut to 159 plus the
    // ellipsis, which is 160 again.
    const QString s160 = repeated(u"长", 160);
    // Ids are trimmed before they are compared, and the first occurrence fixes the order: "M2", "
    // M2", "M1" becomes M2, M1 and is not sorted by date. Numbers and unknown ids fall out one by
    // one, and the node is lost only when none remains. Cleaning happens before the emptiness
    // check, so a summary of nothing but "[M1, M2]" counts as empty.
    const Case cases[] = {
        { "kind trimmed and lowercased", QStringLiteral(R"({"kind":" Problem ","summary":"s","ids":["M1"]})"),
            stage(Stage::problem, { QStringLiteral("M1") }, QStringLiteral("s")) },
        { "plural kind", QStringLiteral(R"({"kind":"problems","summary":"s","ids":["M1"]})"), std::nullopt },
        { "repeated id, one with a blank",
            QStringLiteral(R"({"kind":"attempt","summary":"s","ids":["M2"," M2","M1"]})"),
            stage(Stage::attempt, { QStringLiteral("M2"), QStringLiteral("M1") }, QStringLiteral("s")) },
        { "invented and foreign ids dropped",
            QStringLiteral(R"({"kind":"attempt","summary":"s","ids":["M99","M4",3,"M3"]})"),
            stage(Stage::attempt, { QStringLiteral("M3") }, QStringLiteral("s")) },
        { "no id left", QStringLiteral(R"({"kind":"attempt","summary":"s","ids":["M99"]})"), std::nullopt },
        { "ids not a list", QStringLiteral(R"({"kind":"attempt","summary":"s","ids":"M1"})"), std::nullopt },
        { "summary of 160", QStringLiteral(R"({"kind":"open","summary":"%1","ids":["M1"]})").arg(s160),
            stage(Stage::open, { QStringLiteral("M1") }, s160) },
        { "summary of 161",
            QStringLiteral(R"({"kind":"open","summary":"%1","ids":["M1"]})").arg(s160 + u'尾'),
            stage(Stage::open, { QStringLiteral("M1") }, repeated(u"长", 159) + u'…') },
        { "summary only an id code", QStringLiteral(R"({"kind":"open","summary":" [M1, M2] ","ids":["M1"]})"),
            std::nullopt },
        { "summary not a string", QStringLiteral(R"({"kind":"open","summary":7,"ids":["M1"]})"),
            std::nullopt },
        { "summary cleaned",
            QStringLiteral(R"({"kind":"open","summary":"[M1] 说话者认为成本太高","ids":["M1"]})"),
            stage(Stage::open, { QStringLiteral("M1") }, QStringLiteral("认为成本太高")) },
    };
    for (const Case& c : cases) {
        // Every case must succeed as a call, even with an unusable node; only the length of the
        // list tells the two outcomes apart.
        const auto read = nodes(QStringLiteral("{\"nodes\":[%1]}").arg(c.node), batch);
        ASSERT_TRUE(read) << c.name;
        if (c.expected) {
            ASSERT_EQ(read->size(), 1) << c.name;
            EXPECT_EQ(read->front(), *c.expected) << c.name;
        } else {
            EXPECT_TRUE(read->isEmpty()) << c.name;
        }
    }
}

// The two-string arg() fills %1 and %2 in one pass and leaves %3 for the number.
// linkStage("problem", "M4", 1) gives a problem stage with the summary "阶段1" and the single id M4.
QString linkStage(const char* kind, const char* id, int n)
{
    return QStringLiteral(R"({"kind":"%1","summary":"阶段%3","ids":["%2"]})")
        .arg(QString::fromLatin1(kind), QString::fromLatin1(id))
        .arg(n);
}

// The stages are the same in all cases and only the edges differ. Answers number stages from 1,
// while the edges of the chain hold zero-based indices.
TEST(ChainParserTest, LinksStagesInTimeOrderWithNormalisedEdges)
{
    // Positions 1..4: problem M4 (2 May), attempt M2 (3 May), pivot M3
    // (5 May), resolution M1 (1 May, before the problem: dropped).
    const QString stages = linkStage("problem", "M4", 1) + u',' + linkStage("attempt", "M2", 2) + u','
        + linkStage("pivot", "M3", 3) + u',' + linkStage("resolution", "M1", 4);
    struct Case {
        const char* name;
        const char* edge;
        QList<Edge> expected;
    };
    // An edge is turned to run from the earlier stage to the later one: 3 to 1 becomes { 0, 2 }.
    // Types are trimmed and lowercased, then checked against the stages they join, so "answers"
    // into an attempt is weakened to leadsTo but stays as it is into a pivot, and "revises" into
    // an attempt is dropped. Duplicates are found after turning, which is why 1 to 2 and 2 to 1
    // merge, and the kind is part of the comparison, so two kinds between one pair both stay.
    const Case cases[] = {
        { "written backwards", R"({"from":3,"to":1,"type":"leads_to"})", { { 0, 2, Edge::Kind::leadsTo } } },
        { "blocked_by without a constraint", R"({"from":2,"to":3,"type":"blocked_by"})", {} },
        { "answers from a problem to an attempt", R"({"from":1,"to":2,"type":" ANSWERS "})",
            { { 0, 1, Edge::Kind::leadsTo } } },
        { "answers into a pivot", R"({"from":2,"to":3,"type":"answers"})",
            { { 1, 2, Edge::Kind::answers } } },
        { "revises into an attempt", R"({"from":1,"to":2,"type":"revises"})", {} },
        { "a dropped stage", R"({"from":1,"to":4,"type":"leads_to"})", {} },
        { "to itself", R"({"from":2,"to":2,"type":"leads_to"})", {} },
        { "numbers as strings", R"({"from":"1","to":"2","type":"leads_to"})", {} },
        { "fraction", R"({"from":1.5,"to":2,"type":"leads_to"})", {} },
        { "unknown type", R"({"from":1,"to":2,"type":"causes"})", {} },
        { "two identical", R"({"from":1,"to":2,"type":"leads_to"},{"from":2,"to":1,"type":"leads_to"})",
            { { 0, 1, Edge::Kind::leadsTo } } },
        { "two kinds between one pair",
            R"({"from":1,"to":3,"type":"leads_to"},{"from":1,"to":3,"type":"conflicts"})",
            { { 0, 2, Edge::Kind::leadsTo }, { 0, 2, Edge::Kind::conflicts } } },
    };
    for (const Case& c : cases) {
        const auto chain
            = link(QStringLiteral(R"({"stages":[%1],"edges":[%2]})").arg(stages, QString::fromUtf8(c.edge)),
                materials());
        ASSERT_TRUE(chain) << c.name;
        // Three of four stages remain, as the resolution is dropped. The size must hold before
        // index 2 is read.
        ASSERT_EQ(chain->stages.size(), 3) << c.name;
        EXPECT_EQ(chain->stages[2].kind, Stage::pivot) << c.name;
        EXPECT_EQ(chain->edges, c.expected) << c.name;
    }
}

TEST(ChainParserTest, LinkKeepsTwelveStagesAndTheirPositions)
{
    // Each material has its own record and its own day, so neither date order nor a shared record
    // can remove a stage; only the limit of twelve can.
    QList<MuseumChainMaterial> many;
    QStringList entries;
    for (int n = 1; n <= 14; ++n) {
        many.append(material(QStringLiteral("M%1").arg(n), QStringLiteral("r%1").arg(n), may(n)));
        // One arg() call replaces both %1 markers, so the number in the summary and the one in the
        // id always match.
        entries.append(QStringLiteral(R"({"kind":"attempt","summary":"第%1步","ids":["M%1"]})").arg(n));
    }
    // An unusable entry still holds its position.
    entries.insert(0, QStringLiteral(R"({"kind":"nonsense","summary":"x","ids":["M1"]})"));
    // With the unusable entry at position 1, M1 sits at 2, M12 at 13 and M13 at 14. The edge 2 to
    // 13 therefore becomes { 0, 11 }. The edge 2 to 14 points at a stage beyond the limit and 1 to
    // 2 starts at the unusable entry, so both vanish.
    const QString answer
        = QStringLiteral(R"({"stages":[%1],"edges":[{"from":2,"to":13,"type":"leads_to"},)"
                         R"({"from":2,"to":14,"type":"leads_to"},{"from":1,"to":2,"type":"leads_to"}]})")
              .arg(entries.join(u','));
    const auto chain = link(answer, many);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->stages.size(), 12);
    // The unusable entry does not use up one of the twelve places, and the surplus is cut from the
    // end.
    EXPECT_EQ(chain->stages.back().summary, u"第12步");
    EXPECT_EQ(chain->edges, (QList<Edge> { { 0, 11, Edge::Kind::leadsTo } }));

    // An empty list of stages is a valid answer and gives an empty chain, even with the code fence
    // directly against the braces. The two answers after it fail, one for the missing key and one
    // because the text breaks off inside a string.
    const auto empty = link(u"```{\"stages\":[]}```", many);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->stages.isEmpty() && empty->edges.isEmpty() && empty->conflicts.isEmpty());
    EXPECT_EQ(link(u"{\"nodes\":[]}", many).error(), MuseumChainError::invalidResponse);
    EXPECT_EQ(link(u"{\"stages\":[{\"kind\":\"problem\",\"summary\":\"被截", many).error(),
        MuseumChainError::invalidResponse);
}

// Edges may repeat with another kind, but conflicts are stricter: one pair of materials yields at
// most one conflict, whatever its type or the order of its ids.
TEST(ChainParserTest, ConflictsJoinTwoRecordsWithEvidenceInDateOrder)
{
    struct Case {
        const char* name;
        const char* conflicts;
        QList<MuseumChainConflict> expected;
    };
    // M2 is dated 3 May and M1 1 May, so the pair is stored as M1, M2. The ids in the note are
    // replaced according to date and not to their place in "a" or "b": M1 reads as the earlier
    // view and M2 as the later one. In the last case the first entry settles the pair M1 and M5,
    // so the reversed entry and the one with another type are both ignored.
    const Case cases[] = {
        { "newer first is swapped",
            R"({"a":"M2","b":"M1","type":"changed","note":"M2 认为可行，但 M1 认为不可行"})",
            { { QStringLiteral("M1"), QStringLiteral("M2"), Finding::changed,
                QStringLiteral("后来观点认为可行，但早期观点认为不可行") } } },
        { "same record", R"({"a":"M1","b":"M4","type":"conflict","note":"n"})", {} },
        { "viewpoint without a quote", R"({"a":"M1","b":"M3","type":"conflict","note":"n"})", {} },
        { "invented id", R"({"a":"M1","b":"M99","type":"conflict","note":"n"})", {} },
        { "one material twice", R"({"a":"M1","b":" M1","type":"conflict","note":"n"})", {} },
        { "unknown type", R"({"a":"M1","b":"M2","type":"contradiction","note":"n"})", {} },
        { "note missing", R"({"a":"M1","b":"M2","type":"conflict"})", {} },
        { "blank note", R"({"a":"M1","b":"M2","type":"conflict","note":" \n "})", {} },
        { "an id code becomes its view label",
            R"({"a":"M1","b":"M2","type":"conflict","note":"[M1] 说 [M2] 说"})",
            { { QStringLiteral("M1"), QStringLiteral("M2"), Finding::conflict,
                QStringLiteral("早期观点说后来观点说") } } },
        { "a repeated pair in either order",
            R"({"a":"M1","b":"M5","type":" Conflict ","note":"一"},{"a":"M5","b":"M1","type":"changed","note":"二"},)"
            R"({"a":"M1","b":"M5","type":"changed","note":"三"})",
            { { QStringLiteral("M1"), QStringLiteral("M5"), Finding::conflict, QStringLiteral("一") } } },
    };
    for (const Case& c : cases) {
        // The list of stages is empty on purpose: conflicts refer to materials and are read even
        // when the chain has no stages.
        const auto chain
            = link(QStringLiteral(R"({"stages":[],"conflicts":[%1]})").arg(QString::fromUtf8(c.conflicts)),
                materials());
        ASSERT_TRUE(chain) << c.name;
        EXPECT_EQ(chain->conflicts, c.expected) << c.name;
    }
}

// Three outcomes are told apart: a failed call, a valid answer without findings, and a list of
// findings that each hold the whole material and not just its id.
TEST(ChainParserTest, HistoryFindingsNeedEvidenceAndCountEachIdOnce)
{
    struct Case {
        const char* name;
        QString answer;
        std::optional<QList<MuseumHistoryFinding>> expected; // none: invalid response
    };
    const QList<MuseumChainMaterial> history = materials();
    // A null or wrongly typed "findings" is an empty answer, but a missing key is a failure. In a
    // note, NOW becomes the current view and the material's id the historical view. In the last
    // case the first M1 entry has an unknown type and still uses up its id, so the valid M1 entry
    // after it is ignored; M99 is unknown, which leaves M5, history[4].
    const Case cases[] = {
        { "null findings", QStringLiteral(R"({"findings":null})"), QList<MuseumHistoryFinding> {} },
        { "findings not a list", QStringLiteral(R"({"findings":{"id":"M1"}})"),
            QList<MuseumHistoryFinding> {} },
        { "missing findings", QStringLiteral(R"({"results":[]})"), std::nullopt },
        { "broken", QStringLiteral(R"({"findings":[{"id":"M1","type":"conf)"), std::nullopt },
        { "note rewritten",
            QStringLiteral(
                R"({"findings":[{"id":" M2 ","type":"changed","note":"NOW 认为成本是关键，与 M2 的看法不同"}]})"),
            QList<MuseumHistoryFinding> { { history[1], Finding::changed,
                QStringLiteral("当前观点认为成本是关键，与历史观点的看法不同") } } },
        { "a material without verbatim evidence",
            QStringLiteral(R"({"findings":[{"id":"M3","type":"conflict","note":"n"}]})"),
            QList<MuseumHistoryFinding> {} },
        { "the first of one id counts, even when invalid",
            QStringLiteral(
                R"({"findings":[{"id":"M1","type":"unknown","note":"a"},{"id":"M1","type":"conflict","note":"b"},)"
                R"({"id":"M99","type":"conflict","note":"c"},{"id":"M5","type":"premise_differs","note":"d"}]})"),
            QList<MuseumHistoryFinding> { { history[4], Finding::premiseDiffers, QStringLiteral("d") } } },
    };
    for (const Case& c : cases) {
        // The qualified name is needed because the local list called history hides the function.
        const auto read = MuseumChainParser::history(c.answer, history);
        if (!c.expected) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error(), MuseumChainError::invalidResponse) << c.name;
        } else {
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ(*read, *c.expected) << c.name;
        }
    }
}

// Unlike the other readers, this one takes a bare array as well as an object, and finds the list
// under "items", "results", "entries" or even a key such as "verdicts".
TEST(ChainParserTest, ScreeningReadsObjectsOrABareArray)
{
    using Verdicts = std::map<QString, std::optional<QString>>;
    // The ids asked for. In the resulting map an id with an empty value was rejected or kept
    // without a point, while an id that is absent got no verdict at all; callers can tell the two
    // apart only by looking up the key.
    const QSet<QString> ids { QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3") };
    struct Case {
        const char* name;
        QString answer;
        std::optional<Verdicts> expected; // none: invalid response
    };
    // Here the last entry for an id wins, the reverse of the history rule: S1 is first kept with
    // "a", then rejected, and ends without a point. Points are cut at 200 characters, so 201
    // become 199 plus the ellipsis. A wrongly typed list is a failure here, whereas nodes() takes
    // it as an empty answer.
    const Case cases[] = {
        { "flags and an id not asked for",
            QStringLiteral(
                R"({"items":[{"id":"S1","keep":" Yes ","point":"说话者认为要缓存"},{"id":"S2","keep":0,"point":"x"},)"
                R"({"id":"S9","keep":true,"point":"y"}]})"),
            Verdicts { { QStringLiteral("S1"), QStringLiteral("认为要缓存") },
                { QStringLiteral("S2"), std::nullopt } } },
        { "kept without a point", QStringLiteral(R"({"results":[{"id":"S3","keep":1}]})"),
            Verdicts { { QStringLiteral("S3"), std::nullopt } } },
        { "a later verdict replaces one",
            QStringLiteral(R"({"entries":[{"id":"S1","keep":true,"point":"a"},{"id":"S1","keep":"no"}]})"),
            Verdicts { { QStringLiteral("S1"), std::nullopt } } },
        { "a bare array", QStringLiteral(R"(Here: [{"id":"S2","keep":"true","point":"b"}])"),
            Verdicts { { QStringLiteral("S2"), QStringLiteral("b") } } },
        { "a list under another key", QStringLiteral(R"({"verdicts":[{"id":"S1","keep":true,"point":"c"}]})"),
            Verdicts { { QStringLiteral("S1"), QStringLiteral("c") } } },
        { "point of 201",
            QStringLiteral(R"([{"id":"S1","keep":true,"point":"%1"}])").arg(repeated(u"点", 201)),
            Verdicts { { QStringLiteral("S1"), repeated(u"点", 199) + u'…' } } },
        { "no list at all", QStringLiteral(R"({"items":"none"})"), std::nullopt },
        { "an array of strings", QStringLiteral(R"(["S1","S2"])"), std::nullopt },
        { "broken", QStringLiteral(R"([{"id":"S1","keep":tr)"), std::nullopt },
    };
    for (const Case& c : cases) {
        const auto read = shortScreening(c.answer, ids);
        if (!c.expected) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error(), MuseumChainError::invalidResponse) << c.name;
        } else {
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ(*read, *c.expected) << c.name;
        }
    }
    struct Flag {
        QJsonValue value;
        bool keep;
    };
    // Any number but zero counts as keep, 2.5 included. Strings are trimmed and compared without
    // regard to case, and one that is not a known yes, such as "keep", means false, as do null and
    // a missing value.
    const Flag flags[] = { { true, true }, { false, false }, { 2.5, true }, { 0, false },
        { QStringLiteral(" YES\n"), true }, { QStringLiteral("1"), true }, { QStringLiteral("keep"), false },
        { QJsonValue(), false }, { QJsonValue(QJsonValue::Undefined), false } };
    for (const Flag& flag : flags)
        EXPECT_EQ(parseKeepFlag(flag.value), flag.keep) << flag.value.toVariant().toString().toStdString();
}

} // namespace
} // namespace velmora
