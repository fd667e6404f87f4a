/*
 * Checks how a meeting topic placement is written as a one-line HTML comment in Markdown, read
 * back, and labelled for display. The tests start from one valid sample, change a copy of it, and
 * observe validity from the outside: an invalid placement yields no comment. Malformed input takes
 * another path, where hand-written JSON is wrapped in the same markers so the reader meets bytes
 * the writer would not produce. The presentation tests pin badge and section texts in English,
 * Traditional Chinese and Simplified Chinese. No state is changed across tests.
 */
#include "VelmoraRecords/document/MeetingTopicPlacement.h"
#include "VelmoraRecords/document/MeetingTopicPlacementPresentation.h"
#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include "VelmoraBase/hash/Base64.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Role = MeetingTopicPlacement::Role;

// Returns a new value on each call, so a test can modify its copy freely. The title mixes Chinese
// characters with a slash because both affect the exact JSON bytes: the characters stay as raw
// UTF-8, while the slash is escaped as \/.
MeetingTopicPlacement sample()
{
    return { QStringLiteral("t-1"), 3, QStringLiteral("预算/Plan"), Role::outcome,
        QStringLiteral("decision") };
}

QString repeated(const QString& unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

const QString kOpening = MeetingTopicPlacement::kCommentOpening.toString();

// Wraps arbitrary bytes in valid markers and valid Base64 without checking them. A refusal of the
// result therefore comes from the payload and not from the envelope around it.
QString commentOver(const QByteArray& json)
{
    return kOpening + Base64::encodeToString(json) + QStringLiteral(" -->");
}

// Compares the full text, so a change in key order, whitespace, slash escaping or Base64 alphabet
// fails here. The sample's JSON is 102 bytes, which gives 136 Base64 characters with no padding.
TEST(MeetingTopicPlacement, WritesSortedCompactJsonInBase64BetweenItsMarkers)
{
    // {"outcomeKind":"decision","role":"outcome","topicID":"t-1","topicIndex":3,"topicTitle":"预算\/Plan"}
    EXPECT_EQ(sample().markdownComment(),
        QStringLiteral(
            "<!-- velmora-meeting-placement:v1:eyJvdXRjb21lS2luZCI6ImRlY2lzaW9uIiwicm9sZSI6Im91dGNvbWUiL"
            "CJ0b3BpY0lEIjoidC0xIiwidG9waWNJbmRleCI6MywidG9waWNUaXRsZSI6IumihOeul1wvUGxhbiJ9 -->"));

    // An absent kind must drop its key altogether instead of writing null or an empty string.
    MeetingTopicPlacement noKind = sample();
    noKind.outcomeKind.reset();
    // Cuts off the 34-character opening and the 4-character closing " -->", leaving only the
    // Base64. The 34 is a literal, so it must change if the opening text changes length.
    const auto json = Base64::decode(noKind.markdownComment()->sliced(34).chopped(4));
    ASSERT_TRUE(json);
    EXPECT_EQ(
        *json, QByteArray(R"({"role":"outcome","topicID":"t-1","topicIndex":3,"topicTitle":"预算\/Plan"})"));
}

TEST(MeetingTopicPlacement, HasACommentOnlyWhileValid)
{
    // A decomposed "é" is one character of two UTF-16 units.
    const QString accented = QStringLiteral("e\u0301");
    struct Case {
        const char* name;
        MeetingTopicPlacement placement;
        bool valid;
    };
    // Applies one change to a fresh sample, so a case that expects no comment can fail validation
    // only through the field it touched.
    auto with = [](auto change) {
        MeetingTopicPlacement placement = sample();
        change(placement);
        return placement;
    };
    // Limits are tested on both sides: index 1 to 10000, id up to 200 characters, title up to 500.
    // The accented cases show that characters are counted, not UTF-16 units, as 500 of them occupy
    // 1000 units. Blank includes the ideographic space U+3000. A kind may be absent, but once
    // present it must be one of four exact lowercase words, so an empty string is refused. A
    // narrative may still carry a kind.
    const Case cases[] = {
        { "index 0", with([](auto& p) { p.topicIndex = 0; }), false },
        { "index 1", with([](auto& p) { p.topicIndex = 1; }), true },
        { "index 10000", with([](auto& p) { p.topicIndex = 10000; }), true },
        { "index 10001", with([](auto& p) { p.topicIndex = 10001; }), false },
        { "negative index", with([](auto& p) { p.topicIndex = -3; }), false },
        { "id of 200 characters", with([&](auto& p) { p.topicID = repeated(accented, 200); }), true },
        { "id of 201 characters", with([&](auto& p) { p.topicID = repeated(QStringLiteral("a"), 201); }),
            false },
        { "blank id", with([](auto& p) { p.topicID = QStringLiteral(" \n\u3000"); }), false },
        { "empty id", with([](auto& p) { p.topicID.clear(); }), false },
        { "id with a line feed", with([](auto& p) { p.topicID = QStringLiteral("t\n1"); }), false },
        { "title of 500 characters", with([&](auto& p) { p.topicTitle = repeated(accented, 500); }), true },
        { "title of 501 characters",
            with([&](auto& p) { p.topicTitle = repeated(QStringLiteral("预"), 501); }), false },
        { "title with a tab", with([](auto& p) { p.topicTitle = QStringLiteral("a\tb"); }), false },
        { "title with a zero-width space", with([](auto& p) { p.topicTitle = QStringLiteral("a\u200Bb"); }),
            false },
        { "title with DEL", with([](auto& p) { p.topicTitle = QStringLiteral("a\u007Fb"); }), false },
        { "blank title", with([](auto& p) { p.topicTitle = QStringLiteral("\t "); }), false },
        { "kind Decision", with([](auto& p) { p.outcomeKind = QStringLiteral("Decision"); }), false },
        { "kind absent", with([](auto& p) { p.outcomeKind.reset(); }), true },
        { "kind action", with([](auto& p) { p.outcomeKind = QStringLiteral("action"); }), true },
        { "kind pending", with([](auto& p) { p.outcomeKind = QStringLiteral("pending"); }), true },
        { "kind discussion", with([](auto& p) { p.outcomeKind = QStringLiteral("discussion"); }), true },
        { "kind empty", with([](auto& p) { p.outcomeKind = QString(); }), false },
        { "narrative with a kind", with([](auto& p) { p.role = Role::narrative; }), true },
    };
    for (const Case& c : cases) {
        const std::optional<QString> comment = c.placement.markdownComment();
        EXPECT_EQ(comment.has_value(), c.valid) << c.name;
        // Dereferencing an empty optional is undefined, so the round trip runs only when there is
        // a comment. It also proves that values at the limits survive reading, not just writing.
        if (comment) {
            EXPECT_EQ(MeetingTopicPlacement::fromMarkdownComment(*comment), c.placement) << c.name;
        }
    }
}

TEST(MeetingTopicPlacement, AValidPlacementWhoseJsonIsTooLongHasNoComment)
{
    // The character limit alone does not bound the byte size. Here 500 characters of 25 bytes make
    // a 12500-byte title, beyond the 8192 bytes of JSON the reader takes, whereas 500 characters
    // of 3 bytes make only 1500.
    MeetingTopicPlacement placement = sample();
    // 500 characters of 25 bytes each.
    placement.topicTitle = repeated(QStringLiteral("👨‍👩‍👧‍👦"), 500);
    EXPECT_FALSE(placement.markdownComment());
    placement.topicTitle = repeated(QStringLiteral("预"), 500);
    EXPECT_TRUE(placement.markdownComment());
}

TEST(MeetingTopicPlacement, ReadsItsCommentBackBetweenSpacesAndTabsOnly)
{
    // Dereferenced without a check because the sample is valid by construction; the first test
    // would fail too if it were not.
    const QString comment = *sample().markdownComment();
    EXPECT_EQ(
        MeetingTopicPlacement::fromMarkdownComment(QStringLiteral(" \t") + comment + QStringLiteral("\t  ")),
        sample());
    EXPECT_FALSE(MeetingTopicPlacement::fromMarkdownComment(comment + QStringLiteral("\n")));
    EXPECT_FALSE(MeetingTopicPlacement::fromMarkdownComment(QStringLiteral("\n") + comment));
}

TEST(MeetingTopicPlacement, RefusesMalformedAndForeignComments)
{
    const QString valid = *sample().markdownComment();
    const QString payload = valid.sliced(MeetingTopicPlacement::kCommentOpening.size()).chopped(4);
    // A well-formed comment of a different placement type, used to show that the reader does not
    // accept its neighbour's comments.
    const PersonalInsightPlacement personal(QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("T"),
        true, PersonalInsightPlacement::Role::point);
    // A JSON object just over the limit once an ignored key pads it.
    QByteArray padded = R"({"role":"narrative","topicID":"t","topicIndex":1,"topicTitle":"T","pad":")";
    // The prefix is 73 bytes and the closing quote and brace take 2, so 8118 filler bytes bring
    // the total to exactly 8193. In Base64 that is 10924 characters, well below 16384, so the JSON
    // limit is what refuses it.
    padded += QByteArray(8193 - padded.size() - 2, 'x') + "\"}";
    ASSERT_EQ(padded.size(), 8193);
    // Offset 80 lies inside the filler, which starts at 73, so removing one byte keeps the JSON
    // valid and lands exactly on the 8192 limit.
    QByteArray fits = padded;
    fits.remove(80, 1);

    struct Case {
        const char* name;
        QString text;
    };
    // Each text breaks one layer: the JSON fields, the Base64, the markers or the total size. The
    // space and line break go in after 8 characters, a boundary between groups of four, so a
    // decoder that skipped whitespace would accept them. Cutting one character from 136 leaves an
    // incomplete group.
    const Case cases[] = {
        { "unknown role",
            commentOver(R"({"role":"summary","topicID":"t","topicIndex":1,"topicTitle":"T"})") },
        { "index as text",
            commentOver(R"({"role":"narrative","topicID":"t","topicIndex":"1","topicTitle":"T"})") },
        { "fractional index",
            commentOver(R"({"role":"narrative","topicID":"t","topicIndex":1.5,"topicTitle":"T"})") },
        { "missing title", commentOver(R"({"role":"narrative","topicID":"t","topicIndex":1})") },
        { "invalid placement",
            commentOver(R"({"role":"narrative","topicID":"t","topicIndex":0,"topicTitle":"T"})") },
        { "not an object", commentOver(R"(["t"])") },
        { "not JSON", commentOver("topic") },
        { "empty payload", commentOver({}) },
        { "JSON over 8192 bytes", commentOver(padded) },
        { "space in the Base64",
            kOpening + payload.first(8) + QLatin1Char(' ') + payload.sliced(8) + QStringLiteral(" -->") },
        { "line break in the Base64",
            kOpening + payload.first(8) + QLatin1Char('\n') + payload.sliced(8) + QStringLiteral(" -->") },
        { "space after the opening", kOpening + QLatin1Char(' ') + payload + QStringLiteral(" -->") },
        { "Base64 cut short", kOpening + payload.chopped(1) + QStringLiteral(" -->") },
        { "no closing", valid.chopped(4) },
        { "closing without its space", valid.chopped(4) + QStringLiteral("-->") },
        { "version 2", QString(valid).replace(QStringLiteral(":v1:"), QStringLiteral(":v2:")) },
        { "personal comment", *personal.markdownComment() },
        { "over 16384 bytes", kOpening + QString(16384, u'A') + QStringLiteral(" -->") },
        { "empty", QString() },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(MeetingTopicPlacement::fromMarkdownComment(c.text)) << c.name;

    // Keys it does not know are ignored, and 8192 bytes are still read.
    EXPECT_EQ(MeetingTopicPlacement::fromMarkdownComment(commentOver(fits)),
        MeetingTopicPlacement(QStringLiteral("t"), 1, QStringLiteral("T"), Role::narrative));
}

TEST(MeetingTopicPlacementPresentation, LabelsInTheThreeLanguages)
{
    struct Case {
        AppLanguage language;
        QString badge;
        QString narrative;
    };
    // The sample's role is outcome, yet the narrative label is still expected, so that label does
    // not depend on the placement's role.
    const Case cases[] = {
        { AppLanguage::en, QStringLiteral("Topic 3"), QStringLiteral("Context & rationale") },
        { AppLanguage::zhTW, QStringLiteral("議題 3"), QStringLiteral("來龍去脈") },
        { AppLanguage::zhCN, QStringLiteral("议题 3"), QStringLiteral("来龙去脉") },
    };
    for (const Case& c : cases) {
        const std::string language = toString(c.language).toStdString();
        EXPECT_EQ(MeetingTopicPlacementPresentation::topicHeaderBadge(sample(), c.language), c.badge)
            << language;
        EXPECT_EQ(MeetingTopicPlacementPresentation::narrativeSectionLabel(sample(), c.language), c.narrative)
            << language;
    }
    // The highest valid index is shown as plain digits, without a thousands separator.
    MeetingTopicPlacement last = sample();
    last.topicIndex = 10000;
    EXPECT_EQ(MeetingTopicPlacementPresentation::topicHeaderBadge(last, AppLanguage::en),
        QStringLiteral("Topic 10000"));
}

TEST(MeetingTopicPlacementPresentation, OutcomeBadgesTreatAbsentAndUnknownKindsAsNotes)
{
    struct Case {
        std::optional<QString> kind;
        QString en, zhTW, zhCN;
    };
    // The badge takes the raw optional string, not a validated placement, so it must cope with
    // kinds that validation refuses. Matching is case-sensitive: "Decision" falls back to the same
    // text as "discussion" and as no kind at all.
    const Case cases[] = {
        { QStringLiteral("decision"), QStringLiteral("Decision"), QStringLiteral("決策"),
            QStringLiteral("决策") },
        { QStringLiteral("action"), QStringLiteral("Action"), QStringLiteral("待辦"),
            QStringLiteral("待办") },
        { QStringLiteral("pending"), QStringLiteral("Open question"), QStringLiteral("待確認"),
            QStringLiteral("待确认") },
        { QStringLiteral("discussion"), QStringLiteral("Note"), QStringLiteral("要點"),
            QStringLiteral("要点") },
        { std::nullopt, QStringLiteral("Note"), QStringLiteral("要點"), QStringLiteral("要点") },
        { QStringLiteral("Decision"), QStringLiteral("Note"), QStringLiteral("要點"),
            QStringLiteral("要点") },
    };
    for (const Case& c : cases) {
        // Gives the absent kind a printable name for failure messages, since the optional has no
        // value to show there.
        const QString name = c.kind.value_or(QStringLiteral("(absent)"));
        EXPECT_EQ(MeetingTopicPlacementPresentation::outcomeKindBadge(c.kind, AppLanguage::en), c.en)
            << name.toStdString();
        EXPECT_EQ(MeetingTopicPlacementPresentation::outcomeKindBadge(c.kind, AppLanguage::zhTW), c.zhTW)
            << name.toStdString();
        EXPECT_EQ(MeetingTopicPlacementPresentation::outcomeKindBadge(c.kind, AppLanguage::zhCN), c.zhCN)
            << name.toStdString();
    }
}

TEST(MeetingTopicPlacement, RolesListInOrderAndReadOnlyTheirRawValues)
{
    // Asserted, not merely expected, because the lines below index both elements and must not run
    // on a shorter list.
    ASSERT_EQ(MeetingTopicPlacement::kAllRoles.size(), 2u);
    EXPECT_EQ(
        MeetingTopicPlacement::toString(MeetingTopicPlacement::kAllRoles[0]), QStringLiteral("narrative"));
    EXPECT_EQ(
        MeetingTopicPlacement::toString(MeetingTopicPlacement::kAllRoles[1]), QStringLiteral("outcome"));
    // Role names are matched by exact case, so a capitalised spelling yields no role instead of
    // being normalised.
    EXPECT_FALSE(MeetingTopicPlacement::roleFromString(QStringLiteral("Outcome")));
}

} // namespace
} // namespace velmora
