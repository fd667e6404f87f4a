#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

TEST(LongSessionFolderLibrary, ValidatedIconIsAlwaysOneEmoji)
{
    const std::pair<QString, QString> cases[] = {
        { " folder.fill ", "📁" },
        { "mic", "🎙️" },
        { "calendar", "📅" },
        { "Folder", "📁" },
        { "star", "📁" },
        { "😀", "😀" },
        { " 😀\n", "😀" },
        { "😀😀", "📁" },
        { "1", "📁" },
        { "A", "📁" },
        { "#", "📁" },
        { "1️⃣", "1️⃣" },
        { "🇨🇳", "🇨🇳" },
        { "", "📁" },
        { "👍🏽", "👍🏽" },
    };
    for (const auto& [icon, expected] : cases)
        EXPECT_EQ(LongSessionFolderLibrary::validatedIconName(icon), expected) << icon.toStdString();
}

TEST(LongSessionFolderLibrary, DefaultIconMatchesKnownNamesExactly)
{
    const std::pair<QString, QString> cases[] = {
        { "工作", "💼" },
        { "个人", "🏡" },
        { "個人", "🏡" },
        { "Work", "💼" },
        { "Personal", "🏡" },
        { "work", "📁" },
        { " Work", "📁" },
        { "", "📁" },
        { "Meetings", "📁" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(LongSessionFolderLibrary::defaultIcon(name), expected) << name.toStdString();
}

namespace {

const QByteArray kRule
    = R"({"id":"r1","term":"Velmora","aliases":["vel mora"],"leftContext":"","rightContext":"",)"
      R"("excludedContexts":[],"allowPhoneticMatch":true,"provenance":"user"})";
const QByteArray kKeyword
    = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"alpha","isEnabled":false})";

} // namespace

TEST(LongSessionFolderLibrary, DecodeGivesNothingForUnusableBlobs)
{
    const QByteArray blobs[] = {
        "",
        "{}",
        "not json",
        "[]",
        R"({"A":{"iconName":"📁"}})",
        R"({"A":{"iconName":"📁","keywords":[]},"B":{"keywords":[]}})",
        R"({"A":{"iconName":"📁","keywords":[{"id":"not-a-uuid","text":"x","isEnabled":true}]}})",
        R"({"A":{"iconName":"📁","keywords":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"x"}]}})",
    };
    for (const QByteArray& blob : blobs)
        EXPECT_TRUE(LongSessionFolderLibrary::decode(blob).empty()) << blob.toStdString();
}

TEST(LongSessionFolderLibrary, DecodeForgivesBadRulesAndPurposesPerProfile)
{
    const QByteArray blob = R"({"A":{"iconName":"mic","keywords":[)" + kKeyword
        + R"(],"contextualCorrectionRules":[)" + kRule
        + R"(,{"id":"broken"}],"defaultPromptPurpose":"lecture"},)"
        + R"("B":{"iconName":"nonsense","keywords":[],"contextualCorrectionRules":[)" + kRule
        + R"(],"defaultPromptPurpose":"personal"}})";
    const auto profiles = LongSessionFolderLibrary::decode(blob);
    ASSERT_EQ(profiles.size(), 2u);
    const auto& a = profiles.at("A");
    EXPECT_EQ(a.iconName, "🎙️");
    ASSERT_EQ(a.keywords.size(), 1);
    EXPECT_EQ(a.keywords.front().text, "alpha");
    EXPECT_FALSE(a.keywords.front().isEnabled);
    EXPECT_TRUE(a.contextualCorrectionRules.isEmpty()) << "one bad rule drops the whole list";
    EXPECT_EQ(a.defaultPromptPurpose, std::nullopt);
    const auto& b = profiles.at("B");
    EXPECT_EQ(b.iconName, "📁");
    ASSERT_EQ(b.contextualCorrectionRules.size(), 1);
    EXPECT_EQ(b.contextualCorrectionRules.front().aliases, QStringList({ "vel mora" }));
    EXPECT_EQ(b.defaultPromptPurpose, LongSessionPromptPurpose::personal);
}

TEST(LongSessionFolderLibrary, EncodeWritesSortedCompactJsonThatDecodesBack)
{
    LongSessionFolderProfile work { .iconName = "💼" };
    work.keywords.append({ QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), "alpha", true });
    LongSessionFolderProfile personal { .iconName = "🏡",
        .defaultPromptPurpose = LongSessionPromptPurpose::personal };
    personal.contextualCorrectionRules.append(
        *ContextualASRCorrectionRule::fromJson(QJsonDocument::fromJson(kRule).object()));
    const LongSessionFolderLibrary::Profiles profiles { { "Work", work }, { "Personal", personal } };

    const QByteArray encoded = LongSessionFolderLibrary::encode(profiles);
    EXPECT_EQ(encoded,
        QByteArray(
            R"({"Personal":{"contextualCorrectionRules":[{"aliases":["vel mora"],"allowPhoneticMatch":true,)"
            R"("excludedContexts":[],"id":"r1","leftContext":"","provenance":"user","rightContext":"",)"
            R"("term":"Velmora"}],"defaultPromptPurpose":"personal","iconName":"🏡","keywords":[]},)"
            R"("Work":{"contextualCorrectionRules":[],"iconName":"💼","keywords":[)"
            R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","isEnabled":true,"text":"alpha"}]}})"));
    EXPECT_EQ(LongSessionFolderLibrary::decode(encoded), profiles);
}
