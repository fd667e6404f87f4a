/*
 * Checks that a placement turns into a Markdown comment and back without loss, and that its role
 * and topic labels come out in English and in both Chinese scripts. Two fixtures, one with the
 * least a placement needs and one with all its fields, feed the cases, which change them a little
 * at a time. Validity has no call of its own here: markdownComment() gives nothing for a placement
 * that breaks a rule, and fromMarkdownComment() gives nothing for text it refuses. Hand-written
 * JSON is wrapped by a helper, so the reading side can be tested on input the writing side would
 * not produce.
 */
#include "VelmoraRecords/document/MeetingTopicPlacement.h"
#include "VelmoraRecords/document/PersonalInsightPlacement.h"
#include "VelmoraRecords/document/PersonalInsightPlacementPresentation.h"

#include "VelmoraBase/hash/Base64.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Role = PersonalInsightPlacement::Role;
using Relation = PersonalInsightPlacement::Relation;

// Has all the optional fields set, so a case can break a rule by resetting or overwriting one of
// them. The values are positional: candidate, topic ID and title, the primary flag, the role, then
// the relation, the related point's ID and title and the related topic's ID and title.
PersonalInsightPlacement related()
{
    return { QStringLiteral("c1"), QStringLiteral("th"), QStringLiteral("Sleep"), true, Role::reason,
        Relation::supports, QStringLiteral("p2"), QStringLiteral("Rest"), QStringLiteral("th2"),
        QStringLiteral("Health") };
}

// Stops after the role, which leaves the relation and the four related fields absent. It differs
// from related() in the primary flag too, so both values of the flag are written and read.
PersonalInsightPlacement plain()
{
    return { QStringLiteral("c1"), QStringLiteral("th"), QStringLiteral("Sleep"), false, Role::context };
}

// Puts any bytes between the markers without the validity check that markdownComment() makes, so a
// test can hand the reader JSON with a wrong type or a missing key.
QString commentOver(const QByteArray& json)
{
    return PersonalInsightPlacement::kCommentOpening.toString() + Base64::encodeToString(json)
        + QStringLiteral(" -->");
}

// The literal pins the stored form itself. A change in key order, spacing or Base64 padding would
// still survive a round trip, but it fails here.
TEST(PersonalInsightPlacement, WritesSortedCompactJsonInBase64BetweenItsMarkers)
{
    // {"candidateID":"c1","isPrimary":true,"relatedPointID":"p2","relatedPointTitle":"Rest",
    //  "relatedTopicID":"th2","relatedTopicTitle":"Health","relation":"supports","role":"reason",
    //  "topicID":"th","topicTitle":"Sleep"}
    EXPECT_EQ(related().markdownComment(),
        QStringLiteral(
            "<!-- velmora-personal-placement:v1:eyJjYW5kaWRhdGVJRCI6ImMxIiwiaXNQcmltYXJ5Ijp0cnVlLCJyZWxh"
            "dGVkUG9pbnRJRCI6InAyIiwicmVsYXRlZFBvaW50VGl0bGUiOiJSZXN0IiwicmVsYXRlZFRvcGljSUQiOiJ0aDIiLCJy"
            "ZWxhdGVkVG9waWNUaXRsZSI6IkhlYWx0aCIsInJlbGF0aW9uIjoic3VwcG9ydHMiLCJyb2xlIjoicmVhc29uIiwidG9w"
            "aWNJRCI6InRoIiwidG9waWNUaXRsZSI6IlNsZWVwIn0= -->"));
    // Absent fields leave their keys out.
    const QString comment = *plain().markdownComment();
    // Cuts the opening marker off the front and the closing marker, a space and three more
    // characters, off the back, which leaves the bare Base64 text. The view points into the local
    // string above, so that string has to stay alive until the decoding is done.
    const auto json = Base64::decode(
        QStringView(comment).sliced(PersonalInsightPlacement::kCommentOpening.size()).chopped(4));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json,
        QByteArray(
            R"({"candidateID":"c1","isPrimary":false,"role":"context","topicID":"th","topicTitle":"Sleep"})"));
}

// A valid case must also read back equal to the placement it came from, so the writer and the
// reader are held to the same rules.
TEST(PersonalInsightPlacement, HasACommentOnlyWhileValid)
{
    // Takes the placement by value and returns the changed copy, so no case can affect another.
    auto from = [](PersonalInsightPlacement placement, auto change) {
        change(placement);
        return placement;
    };
    // One visible character made of two UTF-16 units, a letter and a combining accent. Repeated
    // 200 times it has a QString size of 400 and is still accepted as an ID, so the limit cannot
    // be one on size().
    const QString accented = QStringLiteral("e\u0301");
    struct Case {
        const char* name;
        PersonalInsightPlacement placement;
        bool valid;
    };
    // The candidate and the related point ID may have 200 characters but not 201, and the topic
    // title and the related point title 500 but not 501. Text of white space alone is refused, and
    // so are control and format characters inside a title.
    const Case cases[] = {
        { "no relation, point or topic", plain(), true },
        { "relation with point and topic", related(), true },
        { "relation with a point only",
            from(related(),
                [](auto& p) {
                    // A related topic may be missing beside a related point, but its ID and title
                    // stand or fall together: the later cases that drop just one of them are
                    // refused.
                    p.relatedTopicID.reset();
                    p.relatedTopicTitle.reset();
                }),
            true },
        { "point is the candidate itself",
            from(related(), [](auto& p) { p.relatedPointID = QStringLiteral("c1"); }), false },
        { "point is the candidate in another composition",
            from(related(),
                [](auto& p) {
                    // The two IDs differ unit by unit, as one has the accented letter precomposed
                    // and the other has a combining accent, yet they are canonically equivalent.
                    // The rule that a point may not relate to itself has to see them as one.
                    p.candidateID = QStringLiteral("caf\u00E9");
                    p.relatedPointID = QStringLiteral("cafe\u0301");
                }),
            false },
        { "topic title without topic id", from(related(), [](auto& p) { p.relatedTopicID.reset(); }), false },
        { "topic id without topic title", from(related(), [](auto& p) { p.relatedTopicTitle.reset(); }),
            false },
        { "related topic without relation",
            from(plain(),
                [](auto& p) {
                    // Both halves of the related topic are set, so the pairing rule is met and
                    // only the missing relation makes this case invalid.
                    p.relatedTopicID = QStringLiteral("th2");
                    p.relatedTopicTitle = QStringLiteral("Health");
                }),
            false },
        { "related point without relation", from(related(), [](auto& p) { p.relation.reset(); }), false },
        { "point id without relation",
            from(plain(), [](auto& p) { p.relatedPointID = QStringLiteral("p2"); }), false },
        { "point title without relation",
            from(plain(), [](auto& p) { p.relatedPointTitle = QStringLiteral("Rest"); }), false },
        { "relation without point", from(plain(), [](auto& p) { p.relation = Relation::contrasts; }), false },
        { "relation without point title", from(related(), [](auto& p) { p.relatedPointTitle.reset(); }),
            false },
        { "blank candidate", from(plain(), [](auto& p) { p.candidateID = QStringLiteral(" \n"); }), false },
        { "candidate of 200 characters",
            from(plain(), [&](auto& p) { p.candidateID = accented.repeated(200); }), true },
        { "candidate of 201 characters", from(plain(), [](auto& p) { p.candidateID = QString(201, u'c'); }),
            false },
        { "topic id of 201 characters", from(plain(), [](auto& p) { p.topicID = QString(201, u't'); }),
            false },
        { "topic title of 500 characters",
            from(plain(), [&](auto& p) { p.topicTitle = accented.repeated(500); }), true },
        { "topic title of 501 characters", from(plain(), [](auto& p) { p.topicTitle = QString(501, u'T'); }),
            false },
        { "topic title with a control character",
            from(plain(), [](auto& p) { p.topicTitle = QStringLiteral("a\u0007"); }), false },
        { "empty related point id", from(related(), [](auto& p) { p.relatedPointID = QString(); }), false },
        { "related point id of 200 characters",
            from(related(), [](auto& p) { p.relatedPointID = QString(200, u'p'); }), true },
        { "related point id of 201 characters",
            from(related(), [](auto& p) { p.relatedPointID = QString(201, u'p'); }), false },
        { "related point title of 500 characters",
            from(related(), [](auto& p) { p.relatedPointTitle = QString(500, u'r'); }), true },
        { "related point title of 501 characters",
            from(related(), [](auto& p) { p.relatedPointTitle = QString(501, u'r'); }), false },
        { "related topic id of 201 characters",
            from(related(), [](auto& p) { p.relatedTopicID = QString(201, u'h'); }), false },
        { "related topic title of 501 characters",
            from(related(), [](auto& p) { p.relatedTopicTitle = QString(501, u'h'); }), false },
        { "related topic title with a format character",
            from(related(), [](auto& p) { p.relatedTopicTitle = QStringLiteral("a\u200Eb"); }), false },
        { "blank related topic title",
            from(related(), [](auto& p) { p.relatedTopicTitle = QStringLiteral("\t"); }), false },
    };
    for (const Case& c : cases) {
        const std::optional<QString> comment = c.placement.markdownComment();
        EXPECT_EQ(comment.has_value(), c.valid) << c.name;
        if (comment) {
            // Tabs and spaces around the comment are allowed when reading, while a line break
            // after it is refused in a later test. A failed read gives an empty optional, which
            // equals no placement, so it fails this check too.
            EXPECT_EQ(PersonalInsightPlacement::fromMarkdownComment(QStringLiteral("\t ") + *comment + u' '),
                c.placement)
                << c.name;
        }
    }
}

TEST(PersonalInsightPlacement, EveryRoleAndRelationRoundTrips)
{
    for (Role role : PersonalInsightPlacement::kAllRoles) {
        for (Relation relation : PersonalInsightPlacement::kAllRelations) {
            // Starts from the full fixture because a relation needs a related point. With plain()
            // each relation would make the placement invalid, and there would be no comment to
            // dereference.
            PersonalInsightPlacement placement = related();
            placement.role = role;
            placement.relation = relation;
            EXPECT_EQ(PersonalInsightPlacement::fromMarkdownComment(*placement.markdownComment()), placement);
        }
    }
    // The round trip above would pass with renamed words as long as both directions agreed. These
    // literals hold the words that end up in stored comments, so that a rename shows.
    const QStringList roles { "point", "reason", "condition", "example", "question", "context" };
    const QStringList relations { "supports", "qualifies", "illustrates", "contrasts", "extends" };
    // The index runs over the array and reads the list, so a new role needs its word in the list
    // at the same position. The same holds for the relations below.
    for (std::size_t i = 0; i < PersonalInsightPlacement::kAllRoles.size(); ++i)
        EXPECT_EQ(PersonalInsightPlacement::toString(PersonalInsightPlacement::kAllRoles[i]), roles[i]);
    for (std::size_t i = 0; i < PersonalInsightPlacement::kAllRelations.size(); ++i)
        EXPECT_EQ(
            PersonalInsightPlacement::toString(PersonalInsightPlacement::kAllRelations[i]), relations[i]);
}

TEST(PersonalInsightPlacement, RefusesMalformedAndForeignComments)
{
    // A well-formed comment of another placement type, which must not be read as this one.
    const MeetingTopicPlacement meeting(
        QStringLiteral("t"), 1, QStringLiteral("T"), MeetingTopicPlacement::Role::narrative);
    struct Case {
        const char* name;
        QString text;
    };
    // The JSON cases are complete but for one field each, so that field is the cause of the
    // refusal. Types are not converted: 1 does not pass for true, nor 7 for an ID. The invalid
    // placement is well-formed JSON, but its relation has no related point, so the reader applies
    // the validity rules as well.
    const Case cases[] = {
        { "unknown role",
            commentOver(
                R"({"candidateID":"c","isPrimary":true,"role":"claim","topicID":"t","topicTitle":"T"})") },
        { "unknown relation",
            commentOver(
                R"({"candidateID":"c","isPrimary":true,"role":"point","topicID":"t","topicTitle":"T",)"
                R"("relation":"refutes","relatedPointID":"p","relatedPointTitle":"P"})") },
        { "isPrimary as a number",
            commentOver(
                R"({"candidateID":"c","isPrimary":1,"role":"point","topicID":"t","topicTitle":"T"})") },
        { "missing isPrimary",
            commentOver(R"({"candidateID":"c","role":"point","topicID":"t","topicTitle":"T"})") },
        { "related point id as a number",
            commentOver(
                R"({"candidateID":"c","isPrimary":true,"role":"point","topicID":"t","topicTitle":"T",)"
                R"("relation":"extends","relatedPointID":7,"relatedPointTitle":"P"})") },
        { "invalid placement",
            commentOver(
                R"({"candidateID":"c","isPrimary":true,"role":"point","topicID":"t","topicTitle":"T",)"
                R"("relation":"extends"})") },
        { "meeting comment", *meeting.markdownComment() },
        { "trailing line break", *plain().markdownComment() + u'\n' },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(PersonalInsightPlacement::fromMarkdownComment(c.text)) << c.name;

    // Null reads as absent, and keys it does not know are ignored.
    EXPECT_EQ(PersonalInsightPlacement::fromMarkdownComment(
                  commentOver(R"({"candidateID":"c1","isPrimary":false,"role":"context","topicID":"th",)"
                              R"("topicTitle":"Sleep","relation":null,"note":{"a":[1]}})")),
        plain());
}

TEST(PersonalInsightPlacementPresentation, LabelsInTheThreeLanguages)
{
    struct Case {
        Role role;
        QString en, zhTW, zhCN;
    };
    // The labels for example and context are the same in both Chinese scripts, so a mix-up of the
    // two languages would show only in the other rows.
    const Case cases[] = {
        { Role::point, QStringLiteral("Point"), QStringLiteral("觀點"), QStringLiteral("观点") },
        { Role::reason, QStringLiteral("Reason"), QStringLiteral("依據"), QStringLiteral("依据") },
        { Role::condition, QStringLiteral("Condition or limit"), QStringLiteral("條件與限定"),
            QStringLiteral("条件与限定") },
        { Role::example, QStringLiteral("Example"), QStringLiteral("例子"), QStringLiteral("例子") },
        { Role::question, QStringLiteral("Open question"), QStringLiteral("未決問題"),
            QStringLiteral("未决问题") },
        { Role::context, QStringLiteral("Context"), QStringLiteral("背景"), QStringLiteral("背景") },
    };
    for (const Case& c : cases) {
        PersonalInsightPlacement placement = plain();
        placement.role = c.role;
        // Failures are tagged with the stored name of the role, since the label is the value under
        // test.
        const QString name = PersonalInsightPlacement::toString(c.role);
        EXPECT_EQ(PersonalInsightPlacementPresentation::roleLabel(placement, AppLanguage::en), c.en)
            << name.toStdString();
        EXPECT_EQ(PersonalInsightPlacementPresentation::roleLabel(placement, AppLanguage::zhTW), c.zhTW)
            << name.toStdString();
        EXPECT_EQ(PersonalInsightPlacementPresentation::roleLabel(placement, AppLanguage::zhCN), c.zhCN)
            << name.toStdString();
    }

    // The topic label depends on the primary flag and not on the topic: both placements have the
    // title "Sleep", and it appears in none of the expected labels.
    PersonalInsightPlacement main = plain();
    main.isPrimary = true;
    EXPECT_EQ(PersonalInsightPlacementPresentation::topicLabel(main, AppLanguage::en),
        QStringLiteral("Main theme"));
    EXPECT_EQ(
        PersonalInsightPlacementPresentation::topicLabel(main, AppLanguage::zhTW), QStringLiteral("主線"));
    EXPECT_EQ(
        PersonalInsightPlacementPresentation::topicLabel(main, AppLanguage::zhCN), QStringLiteral("主线"));
    EXPECT_EQ(PersonalInsightPlacementPresentation::topicLabel(plain(), AppLanguage::en),
        QStringLiteral("Other theme"));
    EXPECT_EQ(PersonalInsightPlacementPresentation::topicLabel(plain(), AppLanguage::zhTW),
        QStringLiteral("其他主題"));
    EXPECT_EQ(PersonalInsightPlacementPresentation::topicLabel(plain(), AppLanguage::zhCN),
        QStringLiteral("其他主题"));
}

} // namespace
} // namespace velmora
