// The window extraction modes, the reader of their answers, the unit listing
// of personal inputs and the reader of the source-frame answer.

#include "VelmoraTrovik/analysis/PersonalPromptFixtures.h"
#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::test {
namespace {

namespace fx = personal_prompt_fixtures;
using Purpose = LongSessionPromptPurpose;
using Frame = PersonalSourceFrame;

// Compact output has no spaces or line breaks between tokens, so an answer built here is one bare
// JSON object with no fence or prose around it.
QString json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Title and details are plain JSON values, so a row can pass the wrong type on purpose: 42 as a
// title, or a string, a list of strings or a list of objects as details. The "sourceIDs" key is
// written even when the list is empty, which is how a row leaves the citing to the details.
QJsonObject item(const QJsonValue& title, const QJsonValue& details, const QStringList& sourceIDs)
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("details"), details },
        { QStringLiteral("sourceIDs"), QJsonArray::fromStringList(sourceIDs) } };
}

QString answer(const QList<QJsonObject>& items)
{
    // The order of the items is kept, and the numbering of the accepted candidates depends on it.
    QJsonArray array;
    for (const QJsonObject& object : items)
        array.append(object);
    return json({ { QStringLiteral("items"), array } });
}

// "<id> <type> <source ids> d<detail count>:<ids of each detail>".
QString summary(const LongSessionMeetingCandidate& candidate)
{
    // Commas join the ids within one detail and bars separate the details, so two details citing
    // one unit each give "d2:S000001|S000002". Titles and detail texts are left out, so a match
    // here says nothing about the wording that was kept.
    QStringList details;
    for (const LongSessionMeetingCandidateDetail& detail : candidate.details)
        details.append(detail.sourceIDs.join(u','));
    return candidate.id + u' ' + toString(candidate.type) + u' ' + candidate.sourceIDs.join(u',')
        + QStringLiteral(" d") + QString::number(candidate.details.size()) + u':' + details.join(u'|');
}

TEST(PersonalExtractionParsing, readsWhatItCanAndCountsWhatItRejects)
{
    // Three units exist but just the first two ids are allowed. S000003 is therefore a real unit
    // outside the permitted set, while S000009 further down matches no unit at all.
    const SourceFixture source(
        { QStringLiteral("周三发布"), QStringLiteral("先修登录"), QStringLiteral("再谈预算") });
    const QSet<QString> allowed { sourceID(1), sourceID(2) };
    const QString s1 = sourceID(1);
    const QString s2 = sourceID(2);
    const QJsonValue oneDetail(QStringLiteral("说明"));
    // A hundred entries more than the reader takes. The texts differ from each other, so the
    // expected 500 cannot come from dropping duplicates.
    QJsonArray sixHundred;
    for (int i = 0; i < 600; ++i)
        sixHundred.append(QStringLiteral("第%1条").arg(i));
    // The pair sits on both sides of the length limit. The first text is kept and the second is
    // skipped without raising the rejected count, so the row expects one detail and 0 rejected.
    const QJsonArray longTexts { QString(4000, u'长'), QString(4001, u'长') };
    // This detail has a text but no ids of its own. The row using it cites S000002 on the item,
    // and the detail is expected to inherit that.
    const QJsonArray detailObject { QJsonObject { { QStringLiteral("text"), QStringLiteral("自带说明") } } };
    // One value serves two rows because the purposes treat it differently. A personal run drops
    // the unknown S000009 and keeps the detail on S000001; a meeting run drops the whole detail,
    // which leaves the item with nothing and counts one rejection.
    const QJsonArray oneUnknown { QJsonObject { { QStringLiteral("text"), QStringLiteral("一半来源") },
        { QStringLiteral("sourceIDs"), QJsonArray { s1, QStringLiteral("S000009") } } } };
    // The middle detail cites S000003, which is not allowed, so it is dropped and counted once.
    // The item is built with no ids of its own, so its expected S000001,S000002 is gathered from
    // the two details that remain.
    const QJsonArray threeDetails { QJsonObject { { QStringLiteral("text"), QStringLiteral("甲") },
                                        { QStringLiteral("sourceIDs"), QJsonArray { s1 } } },
        QJsonObject { { QStringLiteral("text"), QStringLiteral("乙") },
            { QStringLiteral("sourceIDs"), QJsonArray { QStringLiteral("S000003") } } },
        QJsonObject { { QStringLiteral("text"), QStringLiteral("丙") },
            { QStringLiteral("sourceIDs"), QJsonArray { s2 } } } };
    // The type word gets surrounding spaces and a capital letter, and the meeting row still
    // expects "decision": the reader must trim it and ignore case.
    QJsonObject typed = item(QStringLiteral("决定"), oneDetail, { s1 });
    typed.insert(QStringLiteral("type"), QStringLiteral(" Decision "));
    // Copying a QJsonObject and then inserting leaves the source untouched, and insert replaces
    // the value of an existing key. The two variants thus differ from the first object in their
    // type alone.
    QJsonObject unknownType = typed;
    unknownType.insert(QStringLiteral("type"), QStringLiteral("verdict"));
    QJsonObject actionType = typed;
    actionType.insert(QStringLiteral("type"), QStringLiteral("action"));
    // The other accepted spelling of an item: "detail" holding a single string, and "source_ids"
    // in snake case. It is expected to become a normal second candidate.
    QJsonObject snakeIDs { { QStringLiteral("title"), QStringLiteral("蛇形") },
        { QStringLiteral("detail"), QStringLiteral("单个说明") },
        { QStringLiteral("source_ids"), QJsonArray { s2 } } };
    // The flag sits on the item, not on the whole answer. Set to false it must not cost the item
    // its place, whereas the row with true turns the answer into a declaration of no content and
    // rejects nothing.
    QJsonObject declaredFalse = item(QStringLiteral("仍然有效"), oneDetail, { s1 });
    declaredFalse.insert(QStringLiteral("noValidContent"), false);

    // An answer without JSON and an empty item list both yield no candidates and no rejections,
    // and noValidContent tells them apart: false for the first, true for the second. A caller can
    // so distinguish an unreadable answer from a window that holds nothing.
    const struct {
        const char* name;
        QString answer;
        Purpose purpose;
        QStringList candidates;
        bool noValidContent;
        qint64 rejected;
    } rows[] = {
        { "no JSON object", QStringLiteral("没有结构"), Purpose::personal, {}, false, 0 },
        { "an empty item list declares no content", QStringLiteral(R"({"items":[]})"), Purpose::personal, {},
            true, 0 },
        { "no_valid_content true", QStringLiteral(R"({"items":[{"no_valid_content":true}]})"),
            Purpose::personal, {}, true, 0 },
        { "noValidContent false changes nothing", answer({ declaredFalse }), Purpose::personal,
            { u"W0002-C0001 discussion S000001 d1:S000001"_qs }, false, 0 },
        { "a 500-character title", answer({ item(QString(500, u'题'), oneDetail, { s1 }) }),
            Purpose::personal, { u"W0002-C0001 discussion S000001 d1:S000001"_qs }, false, 0 },
        { "a 501-character title", answer({ item(QString(501, u'题'), oneDetail, { s1 }) }),
            Purpose::personal, {}, false, 1 },
        { "a blank title", answer({ item(QStringLiteral("  "), oneDetail, { s1 }) }), Purpose::personal, {},
            false, 1 },
        { "a numeric title", answer({ item(42, oneDetail, { s1 }) }), Purpose::personal, {}, false, 1 },
        { "600 details read as 500", answer({ item(QStringLiteral("多"), sixHundred, { s1 }) }),
            Purpose::personal,
            { u"W0002-C0001 discussion S000001 d500:"_qs + QStringList(500, s1).join(u'|') }, false, 0 },
        { "4,000 characters kept, 4,001 skipped uncounted",
            answer({ item(QStringLiteral("长"), longTexts, { s1 }) }), Purpose::personal,
            { u"W0002-C0001 discussion S000001 d1:S000001"_qs }, false, 0 },
        { "a detail object takes the item's ids",
            answer({ item(QStringLiteral("对象"), detailObject, { s2 }) }), Purpose::personal,
            { u"W0002-C0001 discussion S000002 d1:S000002"_qs }, false, 0 },
        { "personal: a detail keeps its usable id", answer({ item(QStringLiteral("半"), oneUnknown, {}) }),
            Purpose::personal, { u"W0002-C0001 discussion S000001 d1:S000001"_qs }, false, 0 },
        { "meeting: the same detail is dropped", answer({ item(QStringLiteral("半"), oneUnknown, {}) }),
            Purpose::meeting, {}, false, 1 },
        { "one of three details dropped", answer({ item(QStringLiteral("三"), threeDetails, {}) }),
            Purpose::personal, { u"W0002-C0001 discussion S000001,S000002 d2:S000001|S000002"_qs }, false,
            1 },
        { "ids number the accepted items only",
            answer({ item(QString(), oneDetail, { s1 }), item(QStringLiteral("甲"), oneDetail, { s1 }),
                snakeIDs }),
            Purpose::personal,
            { u"W0002-C0001 discussion S000001 d1:S000001"_qs,
                u"W0002-C0002 discussion S000002 d1:S000002"_qs },
            false, 1 },
        { "meeting: a capitalised type word", answer({ typed }), Purpose::meeting,
            { u"W0002-C0001 decision S000001 d1:S000001"_qs }, false, 0 },
        { "meeting: no kind of that name", answer({ unknownType }), Purpose::meeting,
            { u"W0002-C0001 discussion S000001 d1:S000001"_qs }, false, 0 },
        { "personal: every type is discussion", answer({ actionType }), Purpose::personal,
            { u"W0002-C0001 discussion S000001 d1:S000001"_qs }, false, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The window id becomes the prefix of the candidate ids, and the counter moves on for
        // accepted items alone. With a blank title first, the next two items get W0002-C0001 and
        // W0002-C0002, with no gap for the rejected one.
        const auto parsed
            = PMA::parseExtraction(row.answer, QStringLiteral("W0002"), allowed, source.byID, row.purpose);
        QStringList got;
        for (const LongSessionMeetingCandidate& candidate : parsed.candidates)
            got.append(summary(candidate));
        EXPECT_EQ(got, row.candidates);
        EXPECT_EQ(parsed.noValidContent, row.noValidContent);
        // The count covers whole items as well as single details: a 501-character title adds one,
        // and so does one bad detail among three. Details beyond the 500th and texts over the
        // length limit are passed over without being counted.
        EXPECT_EQ(parsed.droppedCount, row.rejected);
        // The start position must be that of the first unit the candidate cites, looked up in the
        // same map the reader was given. Calling front() relies on a candidate having at least one
        // source id, as each expected candidate above does.
        for (const LongSessionMeetingCandidate& candidate : parsed.candidates)
            EXPECT_EQ(
                candidate.firstSourceStartChar, source.byID.value(candidate.sourceIDs.front()).startChar);
    }
}

TEST(PersonalExtractionParsing, theModeFitsPurposeProviderAndFrame)
{
    // Owner and external cite a unit as evidence, while unknown may stand without any.
    const Frame owner { Frame::Kind::owner, { sourceID(1) } };
    const Frame external { Frame::Kind::external, { sourceID(1) } };
    const Frame unknown { Frame::Kind::unknown, {} };
    // A cloud personal prompt is this head, one section for the frame, and the tail. The four
    // cloud personal rows differ in the middle section alone, and a run without a frame gets the
    // same section as one whose frame is unknown.
    const QString cloudHead = fx::cloudExtractionLeadIn + fx::cloudExtractionPreservation;
    const QString cloudTail = fx::cloudExtractionNarrative + fx::cloudExtractionOutputRules;
    // The detail JSON flag follows the local column in each row, but the response shape is set for
    // the local meeting alone. The meeting id is shared by local and cloud, while the personal id
    // changes with the provider.
    const struct {
        const char* name;
        Purpose purpose;
        bool local;
        std::optional<Frame> frame;
        const char* id;
        QString prompt;
        bool detailJSON;
        std::optional<LocalMeetingResponseShape> shape;
        const char* english;
    } rows[] = {
        { "personal, local", Purpose::personal, true, owner,
            "post_personal_extract_source_units_json_v7_distilled", fx::localPersonalExtraction, true,
            std::nullopt, "Insight extraction" },
        { "meeting, local", Purpose::meeting, true, std::nullopt, "post_meeting_local_extract_json_v1",
            fx::meetingExtraction, true, LocalMeetingResponseShape::extraction, "Insight extraction" },
        { "personal, cloud, no frame", Purpose::personal, false, std::nullopt,
            "post_personal_extract_source_units_json_v10_fidelity_style",
            cloudHead + fx::unknownFrame + cloudTail, false, std::nullopt,
            "Post-recording personal extraction" },
        { "personal, cloud, owner", Purpose::personal, false, owner,
            "post_personal_extract_source_units_json_v10_fidelity_style",
            cloudHead + fx::ownerFrame + cloudTail, false, std::nullopt,
            "Post-recording personal extraction" },
        { "personal, cloud, external", Purpose::personal, false, external,
            "post_personal_extract_source_units_json_v10_fidelity_style",
            cloudHead + fx::externalFrame + cloudTail, false, std::nullopt,
            "Post-recording personal extraction" },
        { "personal, cloud, unknown", Purpose::personal, false, unknown,
            "post_personal_extract_source_units_json_v10_fidelity_style",
            cloudHead + fx::unknownFrame + cloudTail, false, std::nullopt,
            "Post-recording personal extraction" },
        { "meeting, cloud", Purpose::meeting, false, std::nullopt, "post_meeting_local_extract_json_v1",
            fx::meetingExtraction, false, std::nullopt, "Post-meeting viewpoints" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row runs twice, once with the cloud meeting flag off and no language hint, once
        // with the flag on and "en". The expectations are the same both times, so neither input
        // may alter the fields checked here.
        for (const bool cloudMeeting : { false, true }) {
            const std::optional<QString> hint
                = cloudMeeting ? std::optional<QString>(u"en"_qs) : std::nullopt;
            // 4321 is an arbitrary limit chosen to be recognisable; it has to come back unchanged
            // as the transcript override in the last check of the loop.
            const StructureMode mode
                = PMA::makeExtractionMode(4321, row.purpose, cloudMeeting, row.local, hint, row.frame);
            EXPECT_EQ(mode.id, QString::fromLatin1(row.id));
            EXPECT_EQ(mode.systemPrompt, row.prompt);
            EXPECT_EQ(mode.usesSourceUnitDetailJSON, row.detailJSON);
            EXPECT_EQ(mode.localMeetingResponseShape, row.shape);
            EXPECT_EQ(mode.displayName.value(u"en"_qs), QString::fromLatin1(row.english));
            // Three display languages are required, though just the English text is compared.
            EXPECT_EQ(mode.displayName.size(), 3);
            EXPECT_EQ(mode.userPromptTemplate, u"{{transcript}}"_qs);
            EXPECT_DOUBLE_EQ(mode.temperature, 0.15);
            EXPECT_EQ(mode.maxOutputTokens, 4096);
            EXPECT_EQ(mode.localMaxOutputTokens, 2560);
            EXPECT_TRUE(mode.allowsFoundationModels);
            EXPECT_FALSE(mode.usesCommonPrefix);
            EXPECT_EQ(mode.maxTranscriptCharsOverride, std::optional<qint64>(4321));
        }
    }
}

TEST(PersonalExtractionParsing, unitLinesListEachUnitAfterItsId)
{
    // The first text carries a space at each end to show that units are listed untrimmed: its line
    // has two spaces after the bracket, one separator and one from the text. Lines are joined by a
    // line break, with none after the last.
    const SourceFixture source({ QStringLiteral(" 周三发布 "), QStringLiteral("先修登录") });
    EXPECT_EQ(
        PMA::personalUnitLines(source.units), QStringLiteral("[S000001]  周三发布 \n[S000002] 先修登录"));
    EXPECT_EQ(PMA::personalUnitLines({}), QString());
}

TEST(PersonalExtractionParsing, aSourceFrameAnswerIsTakenOnlyWhole)
{
    const QSet<QString> allowed { sourceID(1), sourceID(2) };
    // A row holds either the expected frame or the reason for refusal, and the other field stays
    // empty. The list of ids must be present even for an unknown frame, but an additional key such
    // as "note" does no harm.
    const struct {
        const char* name;
        QString answer;
        std::optional<Frame> frame;
        const char* reason;
    } rows[] = {
        { "owner with evidence",
            QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000002","S000001"]})"),
            Frame { Frame::Kind::owner, { sourceID(2), sourceID(1) } }, nullptr },
        { "external, fenced json",
            QStringLiteral(
                "```json\n{\"kind\":\"external\",\"evidenceSourceIDs\":[\"S000001\"],\"note\":1}\n```"),
            Frame { Frame::Kind::external, { sourceID(1) } }, nullptr },
        { "unknown with no ids", QStringLiteral(R"({"kind":"unknown","evidenceSourceIDs":[]})"),
            Frame { Frame::Kind::unknown, {} }, nullptr },
        { "unknown keeps its ids", QStringLiteral(R"({"kind":"unknown","evidenceSourceIDs":["S000001"]})"),
            Frame { Frame::Kind::unknown, { sourceID(1) } }, nullptr },
        { "owner with no ids", QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":[]})"), std::nullopt,
            "invalid-source-frame" },
        { "external with no ids", QStringLiteral(R"({"kind":"external","evidenceSourceIDs":[]})"),
            std::nullopt, "invalid-source-frame" },
        { "a repeated id", QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000001","S000001"]})"),
            std::nullopt, "invalid-source-frame" },
        { "a foreign id", QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000003"]})"), std::nullopt,
            "invalid-source-frame" },
        { "Owner", QStringLiteral(R"({"kind":"Owner","evidenceSourceIDs":["S000001"]})"), std::nullopt,
            "invalid-source-frame" },
        { "a non-string id", QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000001",2]})"),
            std::nullopt, "invalid-source-frame" },
        { "no id list", QStringLiteral(R"({"kind":"unknown"})"), std::nullopt, "invalid-source-frame" },
        { "a fence tagged JSON",
            QStringLiteral("```JSON\n{\"kind\":\"unknown\",\"evidenceSourceIDs\":[]}\n```"), std::nullopt,
            "invalid-json" },
        { "prose around the object", QStringLiteral(R"(Here: {"kind":"unknown","evidenceSourceIDs":[]})"),
            std::nullopt, "invalid-json" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = PMA::parsePersonalSourceFrame(row.answer, allowed);
        // The ASSERT checks come before the value or the error is read, because dereferencing the
        // wrong side of the result would be undefined. A failed one ends the whole test, so later
        // rows do not run.
        if (row.frame) {
            ASSERT_TRUE(parsed);
            // The whole frame is compared, including the order of its ids: evidence given as
            // S000002, S000001 must not be sorted.
            EXPECT_EQ(*parsed, *row.frame);
        } else {
            ASSERT_FALSE(parsed);
            // Two reasons are kept apart. "invalid-json" means no object could be read, as with
            // prose in front or a fence tagged in capitals; "invalid-source-frame" means the
            // object was read but its kind or its ids break the rules.
            EXPECT_EQ(parsed.error().reason, QString::fromLatin1(row.reason));
        }
    }
}

} // namespace
} // namespace velmora::test
