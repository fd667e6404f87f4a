/*
 * Checks how insight items, the state around them and the cloud rolling progress are written to
 * JSON and read back, and how card lines, anchors and overviews are derived from them. Two
 * builders supply a fully populated item and state, which go through toJson, compactJson and
 * readerOf into fromJson; the results are compared as objects, bytes, key order or error paths.
 * Other tests start from handwritten JSON to cover absent, null and unknown members. Each test
 * builds its own records, so none depends on another having run first.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/CloudPersonalContentInstructions.h"
#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

#include "VelmoraBase/text/Graphemes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace velmora {
namespace {

using test::compactJson;
using test::insightTestDate;
using test::readerOf;
using Strategy = InsightDateStrategy;

// Returns the keys in the order the object holds them, without sorting, so a comparison with a
// list also checks the writing order. The value must be a JSON object, because the result of
// asObject is used directly.
QStringList keysOf(const JsonValue& value)
{
    QStringList keys;
    for (const JsonObject::Member& member : value.asObject()->members())
        keys.append(member.key);
    return keys;
}

// Fills each optional member that toJson writes, so a key lost in writing or reading shows up as a
// difference. Kind, policy and revised differ from the values a reader supplies for absent keys,
// so a reader that ignored them would be noticed. The in-memory placeholder flag keeps its
// default, since a set flag would not survive a round trip.
LongSessionInsightItem fullItem()
{
    LongSessionInsightItem item
        = test::quotedItem(7, u"预算先不动。"_qs, u"• 等财务确认后再调整"_qs, u"预算先不动，等财务确认。"_qs,
            12, LongSessionInsightEvidencePolicy::localDirectV10, LongSessionInsightKind::pending);
    item.revised = true;
    item.modelTypeHint = LongSessionInsightKind::decision;
    item.modelCandidateID = 3;
    // The quote has 12 characters including its comma and full stop, so quotedItem puts the end at
    // 12 + 12 = 24. The anchors here repeat that range.
    item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 12, 24, u"预算先不动，等财务确认。"_qs } };
    item.finalDetails = QList<LongSessionFinalNoteDetail> { { u"等财务确认"_qs,
        { { 12, 24, u"预算先不动，等财务确认。"_qs } } } };
    item.personalPlacement = PersonalInsightPlacement(u"c1"_qs, u"t1"_qs, u"预算"_qs, true,
        PersonalInsightPlacement::Role::point, PersonalInsightPlacement::Relation::supports, u"p2"_qs);
    item.meetingPlacement
        = MeetingTopicPlacement(u"t1"_qs, 1, u"预算"_qs, MeetingTopicPlacement::Role::outcome, u"pending"_qs);
    // The snapshot's time becomes 03:03:05, one minute before createdAt, so mixing up the two
    // dates would not go unnoticed.
    item.revisionHistory = QList<LongSessionInsightRevisionSnapshot> { { u"旧标题"_qs, u""_qs,
        LongSessionInsightKind::discussion, { { 0, 6, u"旧的说法。"_qs } },
        insightTestDate().addSecs(-60) } };
    return item;
}

// Gives a value to each key the state writes, with version left at its default. Items and
// finalItems hold equal cards, so only the path in an error tells which list it came from.
LongSessionInsightState fullState()
{
    LongSessionInsightState state;
    state.enabled = true;
    state.phase = u"running"_qs;
    state.items = { fullItem() };
    state.summary = u"SOURCES: S7 | TEXT: 预算先不动。"_qs;
    state.overview
        = LongSessionOverviewState { LongSessionOverviewState::Status::failed, 1, 2, u"timeout"_qs };
    // The run ID is parsed from fixed text and not generated, so the written bytes are the same on
    // each run. The only gap starts at 800, the same figure as digestedCharCount below.
    state.rollingProgress = LongSessionCloudRollingProgress { 1200, QString(64, u'a'), 1500,
        { { 800, 1200, QUuid::fromString(u"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"_qs), QString(64, u'b'),
            u"request-paused"_qs } },
        LongSessionCloudRollingProgress::Outcome::paused };
    state.digestedCharCount = 800;
    state.updatedAt = insightTestDate();
    state.error = u"rolling failed"_qs;
    state.finalItems = QList<LongSessionInsightItem> { fullItem() };
    state.finalNotesGenerated = true;
    state.promptPurpose = LongSessionPromptPurpose::meeting;
    // Set to false instead of left unset: a present false is written as a key, an unset one is
    // omitted, and the key list further down expects the key.
    state.promptPurposeSelectedByUser = false;
    return state;
}

TEST(InsightRecords, AnItemWithoutItsDefaultedKeysReadsThemAndWritesThemBack)
{
    // A null revised and the absent kind and evidencePolicy read as their defaults, and are then
    // written out explicitly. A missing sourceQuote has no default, so it stays unset and its key
    // is left out. Rewriting a stored item can therefore add keys although nothing was edited.
    const QByteArray stored = R"({"seq":1,"point":"p","detail":"","startChar":0,"endChar":6,)"
                              R"("createdAt":"2026-01-02T03:04:05Z","revised":null})";
    const auto item = LongSessionInsightItem::fromJson(readerOf(stored), Strategy::iso8601);
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(item->revised);
    EXPECT_EQ(item->kind, LongSessionInsightKind::discussion);
    EXPECT_EQ(item->evidencePolicy, LongSessionInsightEvidencePolicy::localExtractiveV9);
    EXPECT_FALSE(item->sourceQuote.has_value());
    EXPECT_EQ(compactJson(item->toJson(Strategy::iso8601)),
        QByteArray(R"({"seq":1,"point":"p","detail":"","startChar":0,"endChar":6,)"
                   R"("createdAt":"2026-01-02T03:04:05Z","revised":false,"kind":"discussion",)"
                   R"("evidencePolicy":"localExtractiveV9"})"));
}

TEST(InsightRecords, RecordsWriteTheirKeysInDeclarationOrderAndReadBackEqual)
{
    const LongSessionInsightItem item = fullItem();
    // List equality compares position by position, so order is part of the expectation. A new
    // member needs its key inserted here at the place where toJson writes it.
    EXPECT_EQ(keysOf(item.toJson(Strategy::iso8601)),
        (QStringList { u"seq"_qs, u"point"_qs, u"detail"_qs, u"startChar"_qs, u"endChar"_qs,
            u"sourceQuote"_qs, u"createdAt"_qs, u"revised"_qs, u"kind"_qs, u"modelTypeHint"_qs,
            u"modelCandidateID"_qs, u"evidencePolicy"_qs, u"sourceAnchors"_qs, u"finalDetails"_qs,
            u"personalPlacement"_qs, u"meetingPlacement"_qs, u"revisionHistory"_qs }));

    const LongSessionInsightState state = fullState();
    EXPECT_EQ(keysOf(state.toJson(Strategy::iso8601)),
        (QStringList { u"version"_qs, u"enabled"_qs, u"phase"_qs, u"items"_qs, u"summary"_qs, u"overview"_qs,
            u"rollingProgress"_qs, u"digestedCharCount"_qs, u"updatedAt"_qs, u"error"_qs, u"finalItems"_qs,
            u"finalNotesGenerated"_qs, u"promptPurpose"_qs, u"promptPurposeSelectedByUser"_qs }));

    // The fixture dates carry no fraction, so both encodings give them back unchanged. Comparing
    // objects catches lost values; comparing bytes also catches changes in key order or
    // formatting, which object equality does not see.
    for (Strategy strategy : { Strategy::iso8601, Strategy::secondsSinceReferenceDate }) {
        SCOPED_TRACE(int(strategy));
        const QByteArray bytes = compactJson(state.toJson(strategy));
        const auto read = LongSessionInsightState::fromJson(readerOf(bytes), strategy);
        ASSERT_TRUE(read.has_value()) << read.error().path.toStdString();
        EXPECT_EQ(*read, state);
        EXPECT_EQ(compactJson(read->toJson(strategy)), bytes);
    }
}

TEST(InsightRecords, ThePlaceholderFlagLivesInMemoryOnly)
{
    LongSessionInsightItem placeholder = fullItem();
    placeholder.isMeetingTopicPlaceholder = true;
    const JsonValue json = placeholder.toJson(Strategy::iso8601);
    EXPECT_FALSE(json.asObject()->contains(u"isMeetingTopicPlaceholder"));
    // The count of 17 equals the full key list of the previous test, so the flag has not slipped
    // in under another name either.
    EXPECT_EQ(json.asObject()->size(), 17u);

    const auto read = LongSessionInsightItem::fromJson(readerOf(compactJson(json)), Strategy::iso8601);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->isMeetingTopicPlaceholder);
    // Equality includes the flag, so the record read back differs until the flag is cleared. That
    // both match afterwards shows that nothing else was lost.
    EXPECT_NE(*read, placeholder);
    placeholder.isMeetingTopicPlaceholder = false;
    EXPECT_EQ(*read, placeholder);
}

TEST(InsightRecords, AStateWithoutItsOptionalMembersReadsAndWritesNoneOfThem)
{
    // Phase is kept as free text and version as the stored number; neither is normalised on
    // rewriting. A null summary reads as absent and unknownKey is ignored, so both vanish from the
    // output. Reading and writing a state thus does not preserve keys the reader does not know.
    const QByteArray stored = R"({"version":7,"enabled":false,"phase":"paused-by-user","items":[],)"
                              R"("summary":null,"digestedCharCount":0,"updatedAt":"2026-01-02T03:04:05Z",)"
                              R"("unknownKey":{"anything":1}})";
    const auto state = LongSessionInsightState::fromJson(readerOf(stored), Strategy::iso8601);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->version, 7);
    EXPECT_EQ(state->phase, u"paused-by-user"_qs);
    EXPECT_FALSE(state->summary || state->overview || state->rollingProgress || state->finalItems
        || state->promptPurpose || state->finalNotesGenerated);
    EXPECT_EQ(compactJson(state->toJson(Strategy::iso8601)),
        QByteArray(R"({"version":7,"enabled":false,"phase":"paused-by-user","items":[],)"
                   R"("digestedCharCount":0,"updatedAt":"2026-01-02T03:04:05Z"})"));
}

// One bad value anywhere fails the whole state, and the error names it.
TEST(InsightRecords, ABadValueAnywhereFailsTheWholeStateAtItsPath)
{
    // Parsing the written bytes into Qt's own types gives a document the cases can edit by key.
    // QJsonObject does not keep the writing order, which does not matter here, because only error
    // kinds and paths are checked.
    const QJsonObject good
        = QJsonDocument::fromJson(compactJson(fullState().toJson(Strategy::iso8601))).object();
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
        JsonReadError::Kind kind;
        const char* path;
    };
    // Turns a change to one item into a change to the whole state. toArray and toObject return
    // copies, so each level must be assigned back or the edit would be lost. The change is
    // captured by value because the returned function outlives this call.
    const auto inItem = [](std::function<void(QJsonObject&)> change) {
        return [change](QJsonObject& state) {
            QJsonArray items = state[u"items"].toArray();
            QJsonObject item = items[0].toObject();
            change(item);
            items[0] = item;
            state[u"items"] = items;
        };
    };
    // Replaces one key inside a nested object, again by copying and assigning back. The member has
    // to be present in the fixture: a missing one would read as an empty object, and the reader
    // could then fail on a different key from the one under test.
    const auto setNested
        = [](QJsonObject& object, const QString& member, const QString& key, QJsonValue value) {
              QJsonObject nested = object[member].toObject();
              nested[key] = value;
              object[member] = nested;
          };
    using Kind = JsonReadError::Kind;
    // Three kinds of failure are told apart. unknownValue is text outside an enum's accepted
    // names. missingValue covers a required key that is absent or, as with items, null. wrongType
    // covers the wrong JSON type, a fraction where an integer is needed, and text that is no date.
    // Array positions in the paths count from zero.
    const Case cases[] = {
        { "unknown kind", inItem([](QJsonObject& item) { item[u"kind"] = u"urgent"_qs; }), Kind::unknownValue,
            "insights.items[0].kind" },
        { "unknown hint", inItem([](QJsonObject& item) { item[u"modelTypeHint"] = u"task"_qs; }),
            Kind::unknownValue, "insights.items[0].modelTypeHint" },
        { "unknown policy", inItem([](QJsonObject& item) { item[u"evidencePolicy"] = u"localV8"_qs; }),
            Kind::unknownValue, "insights.items[0].evidencePolicy" },
        { "anchor without quote", inItem([](QJsonObject& item) {
             QJsonArray anchors = item[u"sourceAnchors"].toArray();
             QJsonObject anchor = anchors[0].toObject();
             anchor.remove(u"quote");
             anchors[0] = anchor;
             item[u"sourceAnchors"] = anchors;
         }),
            Kind::missingValue, "insights.items[0].sourceAnchors[0].quote" },
        { "placement with an unknown role", inItem([&](QJsonObject& item) {
             setNested(item, u"meetingPlacement"_qs, u"role"_qs, u"lead"_qs);
         }),
            Kind::unknownValue, "insights.items[0].meetingPlacement.role" },
        { "personal placement without its topic", inItem([](QJsonObject& item) {
             // The placement as a whole is optional, but once present it needs its topicID. The
             // read fails instead of quietly dropping the incomplete placement.
             QJsonObject placement = item[u"personalPlacement"].toObject();
             placement.remove(u"topicID");
             item[u"personalPlacement"] = placement;
         }),
            Kind::missingValue, "insights.items[0].personalPlacement.topicID" },
        { "snapshot date of the wrong type", inItem([](QJsonObject& item) {
             QJsonArray history = item[u"revisionHistory"].toArray();
             QJsonObject snapshot = history[0].toObject();
             // A number would be a date under secondsSinceReferenceDate, but these cases are read
             // with iso8601, which takes text.
             snapshot[u"replacedAt"] = 5;
             history[0] = snapshot;
             item[u"revisionHistory"] = history;
         }),
            Kind::wrongType, "insights.items[0].revisionHistory[0].replacedAt" },
        { "created at not a date", inItem([](QJsonObject& item) { item[u"createdAt"] = u"yesterday"_qs; }),
            Kind::wrongType, "insights.items[0].createdAt" },
        { "seq as text", inItem([](QJsonObject& item) { item[u"seq"] = u"1"_qs; }), Kind::wrongType,
            "insights.items[0].seq" },
        { "final item without point",
            [](QJsonObject& state) {
                QJsonArray items = state[u"finalItems"].toArray();
                QJsonObject item = items[0].toObject();
                item.remove(u"point");
                items[0] = item;
                state[u"finalItems"] = items;
            },
            Kind::missingValue, "insights.finalItems[0].point" },
        { "unknown outcome",
            [&](QJsonObject& state) {
                // fullState stores paused here, which reads back fine. The outcomes do not include
                // failed, although the overview status has a value of that name.
                setNested(state, u"rollingProgress"_qs, u"lastOutcome"_qs, u"failed"_qs);
            },
            Kind::unknownValue, "insights.rollingProgress.lastOutcome" },
        { "unknown overview status",
            [&](QJsonObject& state) { setNested(state, u"overview"_qs, u"status"_qs, u"done"_qs); },
            Kind::unknownValue, "insights.overview.status" },
        { "unknown purpose", [](QJsonObject& state) { state[u"promptPurpose"] = u"lecture"_qs; },
            Kind::unknownValue, "insights.promptPurpose" },
        { "fractional version", [](QJsonObject& state) { state[u"version"] = 3.5; }, Kind::wrongType,
            "insights.version" },
        { "enabled missing", [](QJsonObject& state) { state.remove(u"enabled"); }, Kind::missingValue,
            "insights.enabled" },
        { "items null", [](QJsonObject& state) { state[u"items"] = QJsonValue(); }, Kind::missingValue,
            "insights.items" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so a spoiled value cannot carry over into the next case.
        QJsonObject spoiled = good;
        c.spoil(spoiled);
        // The reader is given insights as its starting path, which is why the expected paths begin
        // with that word.
        const auto read
            = LongSessionInsightState::fromJson(JsonReader(spoiled, u"insights"_qs), Strategy::iso8601);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_EQ(read.error().path, QString::fromUtf8(c.path));
    }
}

TEST(InsightRecords, DatesAreWholeSecondsInEitherStrategy)
{
    // The 750 ms are cut, not rounded up, so both encodings give second 05. From 2001-01-01 to
    // 2026-01-02 there are 9132 days, or 789004800 seconds; 03:04:05 adds 11045, which gives
    // 789015845.
    const QDateTime withMilliseconds = insightTestDate().addMSecs(750);
    EXPECT_EQ(
        *InsightDates::encode(withMilliseconds, Strategy::iso8601).asString(), u"2026-01-02T03:04:05Z"_qs);
    EXPECT_EQ(
        *InsightDates::encode(withMilliseconds, Strategy::secondsSinceReferenceDate).asInteger(), 789015845);
    // Half a second before the start of 2001 is -0.5 s, and the result is -1: the fraction is
    // dropped toward the earlier second. Cutting toward zero would give 0 and move the time
    // forward.
    EXPECT_EQ(*InsightDates::encode(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),
                  Strategy::secondsSinceReferenceDate)
                   .asInteger(),
        -1);

    struct Case {
        const char* name;
        QByteArray json;
        Strategy strategy;
        std::optional<QDateTime> expected;
    };
    // 11:04:05 at +08:00 is 03:04:05 in UTC, so offsets are converted and not ignored. February 30
    // is refused, not shifted into March. A value in the other strategy's form is refused as well,
    // so stored data has to be read with the strategy that wrote it.
    const Case cases[] = {
        { "whole seconds", R"({"d":"2026-01-02T03:04:05Z"})", Strategy::iso8601, insightTestDate() },
        { "a fraction is dropped", R"({"d":"2026-01-02T03:04:05.999Z"})", Strategy::iso8601,
            insightTestDate() },
        { "an offset", R"({"d":"2026-01-02T11:04:05+08:00"})", Strategy::iso8601, insightTestDate() },
        { "no date", R"({"d":"2026-02-30T00:00:00Z"})", Strategy::iso8601, std::nullopt },
        { "a number under text dates", R"({"d":789015845})", Strategy::iso8601, std::nullopt },
        { "seconds", R"({"d":789015845})", Strategy::secondsSinceReferenceDate, insightTestDate() },
        { "seconds with a fraction", R"({"d":789015845.75})", Strategy::secondsSinceReferenceDate,
            insightTestDate() },
        { "text under number dates", R"({"d":"2026-01-02T03:04:05Z"})", Strategy::secondsSinceReferenceDate,
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = InsightDates::decodeRequired(readerOf(c.json), u"d", c.strategy);
        // A refused date ends its case with continue, since there is no value on either side to
        // compare. The path is the bare key because readerOf sets no starting path.
        if (!c.expected) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().kind, JsonReadError::Kind::wrongType);
            EXPECT_EQ(read.error().path, u"d"_qs);
            continue;
        }
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, *c.expected);
    }
}

TEST(InsightRecords, CardDetailLinesDropBulletsBlankLinesAndRepeatedQuotes)
{
    struct Case {
        const char* name;
        std::function<void(LongSessionInsightItem&)> shape;
        QStringList lines;
    };
    const QString quote = u"接口下周三冻结。"_qs;
    const Case cases[] = {
        { "bullets and a blank line",
            [](LongSessionInsightItem& item) { item.detail = u"• 第一\n- 第二\n\n  * 第三"_qs; },
            { u"第一"_qs, u"第二"_qs, u"第三"_qs } },
        { "a wide space before the bullet",
            [](LongSessionInsightItem& item) { item.detail = u"\u3000• 第一"_qs; }, { u"第一"_qs } },
        { "a line that only repeats the quote",
            [&](LongSessionInsightItem& item) { item.detail = u"- "_qs + quote + u"\n理由是测试排期"_qs; },
            { u"理由是测试排期"_qs } },
        { "the repeated quote stays on a placed card",
            [&](LongSessionInsightItem& item) {
                // On an unplaced card this detail would be dropped as a repeat of the quote; the
                // meeting placement is what keeps it.
                item.detail = quote;
                item.meetingPlacement
                    = MeetingTopicPlacement(u"t"_qs, 1, u"接口"_qs, MeetingTopicPlacement::Role::narrative);
            },
            { quote } },
        { "with anchors the primary quote alone is no repeat",
            [&](LongSessionInsightItem& item) {
                // Once the card has anchors, equality with sourceQuote no longer makes a line a
                // repeat, and this anchor quotes another sentence.
                item.detail = quote;
                item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 0, 5, u"另一句话。"_qs } };
            },
            { quote } },
        { "a final detail keeps one of two dashes",
            [](LongSessionInsightItem& item) {
                // A final detail loses one leading bullet, a plain detail line loses both, as the
                // next case shows with the same text. Sharing one stripping routine between the
                // two would change one of the results.
                item.finalDetails = QList<LongSessionFinalNoteDetail> { { u"- - 双破折号"_qs, {} } };
            },
            { u"- 双破折号"_qs } },
        { "as a detail line both dashes go",
            [](LongSessionInsightItem& item) { item.detail = u"- - 双破折号"_qs; }, { u"双破折号"_qs } },
        { "a final detail repeating its own passage",
            [](LongSessionInsightItem& item) {
                // A final detail is compared with its own anchors: the first equals its passage
                // and is dropped, the second has no anchors and stays.
                item.finalDetails = QList<LongSessionFinalNoteDetail> {
                    { u"测试说明。"_qs, { { 30, 35, u"测试说明。"_qs } } }, { u"保留的一行"_qs, {} }
                };
            },
            { u"保留的一行"_qs } },
        { "a decomposed accent repeats a composed quote",
            [](LongSessionInsightItem& item) {
                // The accented letter is one code point in the quote but an e followed by U+0301
                // in the detail. Comparing code units would find a difference; the line is dropped
                // because canonically equivalent text counts as equal.
                item.sourceQuote = u"Café ready。"_qs;
                item.detail = u"Cafe\u0301 ready。"_qs;
            },
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongSessionInsightItem item = test::quotedItem(1, u"接口冻结"_qs, QString(), quote, 0);
        // Each case starts from a new card whose single passage is the quote, with no detail,
        // anchors or placement, so the result depends on what shape sets.
        c.shape(item);
        EXPECT_EQ(item.cardDetailLines(), c.lines);
    }
}

TEST(InsightRecords, ThePrimaryLocateAnchorIsTheEarliestEffectiveOne)
{
    LongSessionInsightItem item = test::quotedItem(1, u"p"_qs, QString(), u"主句在这里。"_qs, 90);
    // 40 is listed first but 12 is smaller, so the start position decides before the list order.
    // Two anchors share the range 12 to 18, and of these the one listed first wins.
    item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 40, 46, u"第一段话。"_qs },
        { 12, 18, u"第二段话。"_qs }, { 12, 18, u"第三段话。"_qs } };
    EXPECT_EQ(item.primaryLocateAnchor()->quote, u"第二段话。"_qs);

    item.sourceAnchors = QList<LongSessionInsightSourceAnchor> {};
    EXPECT_EQ(item.primaryLocateAnchor()->startChar, 90); // an empty list leaves the primary passage

    // startChar is still 90, but with neither a quote nor anchors there is no passage to locate,
    // so the position alone yields no anchor.
    item.sourceQuote.reset();
    item.sourceAnchors.reset();
    EXPECT_FALSE(item.primaryLocateAnchor().has_value());
    EXPECT_TRUE(item.effectiveAnchors().isEmpty());
}

TEST(InsightRecords, TheEffectiveOverviewFollowsTheSummaryWhenNoneIsStored)
{
    using Status = LongSessionOverviewState::Status;
    // A summary of only whitespace counts as none and gives notGenerated, while a single letter is
    // enough for completed. Overviews derived this way have zeros and no text in their remaining
    // fields.
    LongSessionInsightState state;
    state.summary = u" \n"_qs;
    EXPECT_EQ(
        state.effectiveOverview(), (LongSessionOverviewState { Status::notGenerated, 0, 0, std::nullopt }));
    state.summary = u"a"_qs;
    EXPECT_EQ(
        state.effectiveOverview(), (LongSessionOverviewState { Status::completed, 0, 0, std::nullopt }));
    // A stored overview wins although the summary still holds text, so one that is generating is
    // not reported as completed.
    state.overview = LongSessionOverviewState { Status::generating, 1, 3, std::nullopt };
    EXPECT_EQ(state.effectiveOverview(), *state.overview);
}

TEST(InsightRecords, AnAnchorIdentityKeepsColonsOfItsQuote)
{
    // The id joins start, end and quote with colons and does not escape the quote. Code that takes
    // an id apart has to stop splitting after the second colon, because the colon in 10:30 belongs
    // to the quote.
    EXPECT_EQ((LongSessionInsightSourceAnchor { 3, 9, u"时间：10:30。"_qs }).id(), u"3:9:时间：10:30。"_qs);
}

TEST(CloudRollingProgress, ReadsStrictlyAndKeepsItsContiguousEnd)
{
    // The windows are stored out of order, 800 before 400, and the optional lastOutcome is left
    // out. fromJson takes no date strategy here, as these records hold no dates.
    const QByteArray stored
        = R"({"scheduledThroughChar":1200,"sourcePrefixSHA256":"ab","pendingThroughChar":1500,)"
          R"("unresolvedWindows":[{"startChar":800,"endChar":900,)"
          R"("runID":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f","sourcePrefixSHA256":"ab",)"
          R"("reason":"content-rejected"},{"startChar":400,"endChar":500,)"
          R"("runID":"00000000-0000-4000-8000-000000000001","sourcePrefixSHA256":"ab",)"
          R"("reason":"request-paused"}]})";
    const auto progress = LongSessionCloudRollingProgress::fromJson(readerOf(stored));
    ASSERT_TRUE(progress.has_value());
    EXPECT_FALSE(progress->lastOutcome.has_value());
    // The end is the smallest start among the unresolved windows, wherever that window stands in
    // the list. Taking the first entry's 800 would pass over the gap from 400 to 500.
    EXPECT_EQ(progress->contiguousSuccessfulEnd(), 400);
    const QByteArray written = compactJson(progress->toJson());
    EXPECT_FALSE(written.contains("lastOutcome"));
    // Run IDs are written in upper case even when stored in lower case, so rewriting a record can
    // change its bytes while its values stay equal.
    EXPECT_TRUE(written.contains(R"("runID":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F")"));

    LongSessionCloudRollingProgress clean = *progress;
    // With no gaps the end is scheduledThroughChar, 1200; the pending 1500 does not count.
    clean.unresolvedWindows.clear();
    EXPECT_EQ(clean.contiguousSuccessfulEnd(), 1200);

    // Equality covers a window's reason and run ID, so two records with the same ranges can still
    // differ.
    LongSessionCloudRollingProgress otherReason = *progress;
    otherReason.unresolvedWindows[0].reason = u"partial-source-rejection"_qs;
    EXPECT_NE(otherReason, *progress);
    LongSessionCloudRollingProgress otherRun = *progress;
    otherRun.unresolvedWindows[1].runID = QUuid::createUuid();
    EXPECT_NE(otherRun, *progress);

    QByteArray failedOutcome = stored;
    // replace leaves the bytes unchanged if its pattern is not found. The read would then succeed
    // and the assertion below would fail, so a fixture edited out of step is noticed.
    failedOutcome.replace(
        R"("pendingThroughChar":1500,)", R"("pendingThroughChar":1500,"lastOutcome":"failed",)");
    const auto refused = LongSessionCloudRollingProgress::fromJson(readerOf(failedOutcome));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().path, u"lastOutcome"_qs);

    QByteArray gapWithoutReason = stored;
    // Of the two windows only the second stored one has this reason, hence index 1 in the path.
    // The index follows the stored order; sorted by start, this window would come first.
    gapWithoutReason.replace(R"(,"reason":"request-paused")", "");
    const auto incomplete = LongSessionCloudRollingProgress::fromJson(readerOf(gapWithoutReason));
    ASSERT_FALSE(incomplete.has_value());
    EXPECT_EQ(incomplete.error().path, u"unresolvedWindows[1].reason"_qs);
}

TEST(InsightRecords, ThePersonalContentInstructionsAreOneFixedTextOfThreeParts)
{
    const QString& text = cloudPersonalContentInstructions();
    // Both calls must return the same object and not merely equal text, so the function hands out
    // a reference to one shared string.
    EXPECT_EQ(&text, &cloudPersonalContentInstructions());
    // The count is in graphemes, not UTF-16 units. An edit that alters the length of the text
    // needs a new number here.
    EXPECT_EQ(Graphemes::count(text), 5090);
    // The numbered rules appear once each, in order.
    qsizetype from = 0;
    // Each search starts where the previous rule was found, so a missing or misplaced rule gives
    // -1 and the assertion ends the test. As from begins at 0, rule 1 must also have some text
    // before it.
    for (int rule = 1; rule <= 8; ++rule) {
        const qsizetype at = text.indexOf(u"\n"_qs + QString::number(rule) + u". "_qs, from);
        ASSERT_GT(at, from) << rule;
        from = at;
    }
    EXPECT_TRUE(text.contains(u"讲者提到/讲述了/谈及/围绕……展开"_qs));
    EXPECT_TRUE(text.contains(u"\"among the first wave\" does not become \"the first\""_qs));
}

} // namespace
} // namespace velmora
