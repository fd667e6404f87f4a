/*
 * Exercises the static functions that turn stored JSON bytes into folder profiles and back,
 * together with the helpers for icons, keywords, labels and folder order. Decoding works in
 * layers: bytes that are no JSON object give an empty map, a malformed profile is dropped alone,
 * and bad correction rules or an unknown purpose cost just that field. Icons and keywords are
 * normalised on the way, with the same results that the helper tests expect. The functions hold no
 * state between calls, so each test supplies its own blob or table.
 */
#include "support/LogCapture.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include "VelmoraBase/log/LogFormat.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <tuple>

using namespace velmora;

TEST(LongSessionFolderLibrary, ValidatedIconIsAlwaysOneEmoji)
{
    // Surrounding white space is trimmed first, then known symbol names are mapped, and whatever
    // is not exactly one emoji becomes the folder. One emoji means one user-perceived character,
    // not one code point: the flag, the keycap and the skin-tone thumb consist of several and
    // pass, while two faces in a row do not. A bare digit or "#" is refused although it can begin
    // a keycap.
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
    // The lookup is a plain exact match, with both Chinese spellings listed as names of their own.
    // A different case or a leading space is already another name and gets the folder.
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

// A complete, valid rule. The tests splice it into larger blobs or parse it alone, so taking a
// required field out of it would break them in several places.
const QByteArray kRule
    = R"({"id":"r1","term":"Velmora","aliases":["vel mora"],"leftContext":"","rightContext":"",)"
      R"("excludedContexts":[],"allowPhoneticMatch":true,"provenance":"user"})";
// It is disabled and has an upper-case id, so a decoder that ignored the flag or accepted just
// lower-case ids would show up.
const QByteArray kKeyword
    = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"alpha","isEnabled":false})";

} // namespace

TEST(LongSessionFolderLibrary, DecodeGivesNothingForUnusableBlobs)
{
    // The last blob is a valid object, but its one profile lacks the keywords key and is dropped,
    // so the result is just as empty as for broken bytes. isUnreadable() is what tells these
    // situations apart.
    const QByteArray blobs[] = {
        "",
        "{}",
        "not json",
        "[]",
        R"({"A":{"iconName":"📁"}})",
    };
    for (const QByteArray& blob : blobs)
        EXPECT_TRUE(LongSessionFolderLibrary::decode(blob).empty()) << blob.toStdString();
}

TEST(LongSessionFolderLibrary, ABadProfileIsDroppedAndTheOthersKept)
{
    const QByteArray good = R"("Good":{"iconName":"💼","keywords":[)" + kKeyword + "]}";
    // Both the icon and the keyword list are required and must have the right type. A single
    // malformed keyword drops its whole profile, which is stricter than the treatment of
    // correction rules further down.
    const QByteArray bad[] = {
        R"("Bad":{"keywords":[]})",
        R"("Bad":{"iconName":"📁"})",
        R"("Bad":{"iconName":7,"keywords":[]})",
        R"("Bad":{"iconName":"📁","keywords":{}})",
        R"("Bad":{"iconName":"📁","keywords":[{"id":"not-a-uuid","text":"x","isEnabled":true}]})",
        R"("Bad":{"iconName":"📁","keywords":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"x"}]})",
        R"("Bad":[])",
    };
    for (const QByteArray& profile : bad) {
        // The bad profile is tried before and after the good one, so that neither stopping at the
        // first error nor discarding what was already read would pass.
        for (const QByteArray& blob : { "{" + profile + "," + good + "}", "{" + good + "," + profile + "}" }) {
            const auto profiles = LongSessionFolderLibrary::decode(blob);
            ASSERT_EQ(profiles.size(), 1u) << blob.toStdString();
            EXPECT_EQ(profiles.at("Good").iconName, "💼");
            ASSERT_EQ(profiles.at("Good").keywords.size(), 1);
            EXPECT_EQ(profiles.at("Good").keywords.front().text, "alpha");
        }
    }
}

TEST(LongSessionFolderLibrary, ADroppedProfileIsLoggedWithoutItsName)
{
    // Both the setting and the capture must be in place before decode() runs, because the message
    // is logged during that call.
    setLogPrivateDataShownForTesting(false);
    test::LogCapture log;
    const auto profiles = LongSessionFolderLibrary::decode(R"({"Secret plans":{"keywords":[]}})");
    setLogPrivateDataShownForTesting(std::nullopt);
    EXPECT_TRUE(profiles.empty());
    EXPECT_EQ(log.count("unreadable profile dropped"), 1);
    EXPECT_FALSE(log.contains("Secret plans"));
}

TEST(LongSessionFolderLibrary, OnlyBytesThatAreNoJsonObjectAreUnreadable)
{
    // Empty bytes count as readable, since nothing has been stored yet. A dropped profile doesn't
    // make the blob unreadable either; what counts is whether the bytes parse as a JSON object,
    // which the truncated last case does not.
    const std::pair<QByteArray, bool> cases[] = {
        { "", false },
        { "{}", false },
        { R"({"Bad":{"keywords":[]}})", false },
        { "not json", true },
        { "[]", true },
        { R"({"A":{"iconName":"📁","keywords":[)", true },
    };
    for (const auto& [blob, unreadable] : cases)
        EXPECT_EQ(LongSessionFolderLibrary::isUnreadable(blob), unreadable) << blob.toStdString();
}

TEST(LongSessionFolderLibrary, StoredKeywordsAreSanitisedOnReadAndWrite)
{
    // Wraps the text in a one-element array to let Qt do the quoting and escaping, then cuts off
    // the brackets: ["Café"] becomes "Café" with its quotes. Pasting the raw text in would break
    // on quotes or control characters.
    const auto keyword = [](const char* id, const QString& text, bool enabled) {
        return QByteArray(R"({"id":")") + id + R"(","text":)"
            + QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact).sliced(1).chopped(1)
            + R"(,"isEnabled":)" + (enabled ? "true" : "false") + "}";
    };
    // The stored text goes through the same rules as typed text. "alpha, beta" keeps just its
    // first term, "cafe" has the same key as the earlier "Café" and is dropped, the blank one
    // vanishes, and the mixed white space in the last one shrinks to one space. The survivors keep
    // their ids, order and enabled flags.
    const QByteArray blob = R"({"A":{"iconName":" 😀 ","keywords":[)"
        + keyword("00000000-0000-0000-0000-000000000001", "alpha, beta", false) + ","
        + keyword("00000000-0000-0000-0000-000000000002", "Café", true) + ","
        + keyword("00000000-0000-0000-0000-000000000003", "cafe", true) + ","
        + keyword("00000000-0000-0000-0000-000000000004", "  ", true) + ","
        + keyword("00000000-0000-0000-0000-000000000005", "Machine \u3000  learning", true) + "]}}";
    const auto profiles = LongSessionFolderLibrary::decode(blob);
    ASSERT_EQ(profiles.size(), 1u);
    const auto& a = profiles.at("A");
    EXPECT_EQ(a.iconName, "😀");
    const QList<LongSessionFolderProfile::Keyword> expected {
        { QUuid("00000000-0000-0000-0000-000000000001"), "alpha", false },
        { QUuid("00000000-0000-0000-0000-000000000002"), "Café", true },
        { QUuid("00000000-0000-0000-0000-000000000005"), "Machine learning", true },
    };
    EXPECT_EQ(a.keywords, expected);

    // Writing sanitises too: what was held in memory unsanitised is stored clean.
    LongSessionFolderProfile raw { .iconName = "star" };
    // "x;y" is cut to "x", and "X" then folds to the same key, so one keyword remains. The unknown
    // icon name "star" becomes the folder.
    raw.keywords = { { QUuid("00000000-0000-0000-0000-000000000001"), "x;y", true },
        { QUuid("00000000-0000-0000-0000-000000000002"), "X", true } };
    const auto written = LongSessionFolderLibrary::decode(LongSessionFolderLibrary::encode({ { "B", raw } }));
    EXPECT_EQ(written.at("B").iconName, "📁");
    ASSERT_EQ(written.at("B").keywords.size(), 1);
    EXPECT_EQ(written.at("B").keywords.front().text, "x");
}

TEST(LongSessionFolderLibrary, ParsedKeywordsSplitNormaliseAndDeduplicate)
{
    // Longer than the limit of 120 characters per term, so the result is cut and not rejected.
    const QString han130 = QString(130, QChar(u'字'));
    // Commas and semicolons in both widths, line breaks and tabs separate terms; spaces don't, and
    // a run of them becomes one. Duplicates are found by a key that ignores case, accents and
    // character width, and the first spelling is kept: "AI", "ai" and the full-width form yield
    // "AI". In the combining-accent case the accented letter is the 120th perceived character, so
    // it is kept whole although the result then has 121 UTF-16 units.
    const std::pair<QString, QStringList> cases[] = {
        { "AI, ai；ＡＩ\nMachine   learning\t,,", { "AI", "Machine learning" } },
        { "a,b，c;d；e\nf\rg\th", { "a", "b", "c", "d", "e", "f", "g", "h" } },
        { "café, cafe, CAFÉ", { "café" } },
        { "  \u3000 , \u00A0", {} },
        { "", {} },
        { han130, { QString(120, QChar(u'字')) } },
        // Cut by user-perceived characters, never inside one.
        { QString(121, QChar(u'e')).replace(119, 1, QStringLiteral("e\u0301")),
            { QString(119, QChar(u'e')) + QStringLiteral("e\u0301") } },
        { " two\u2003 words ", { "two words" } },
    };
    for (const auto& [text, terms] : cases)
        EXPECT_EQ(LongSessionFolderLibrary::parsedKeywords(text), terms) << text.toStdString();
}

TEST(LongSessionFolderLibrary, ReplacingKeywordsKeepsIdentityOfTermsThatOnlyChangedSpelling)
{
    const QUuid openai = QUuid::createUuid();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    // "Café" and "cafe" share one key but differ in id and enabled flag, which makes visible which
    // of the two is picked.
    const QList<LongSessionFolderProfile::Keyword> current {
        { openai, "OpenAI", false },
        { first, "Café", false },
        { second, "cafe", true },
        { QUuid::createUuid(), "gone", true },
    };
    // The new text decides the terms, their spelling and their order, while the old list lends ids
    // and enabled flags to terms with a matching key. "gone" isn't in the text and disappears;
    // "fresh" has no match, so it gets a new id and starts enabled.
    const auto replaced = LongSessionFolderLibrary::replacingKeywords("openai, ＣＡＦＥ, fresh", current);
    ASSERT_EQ(replaced.size(), 3);
    EXPECT_EQ(replaced[0], (LongSessionFolderProfile::Keyword { openai, "openai", false }));
    EXPECT_EQ(replaced[1], (LongSessionFolderProfile::Keyword { first, "ＣＡＦＥ", false }))
        << "the earlier of two keywords with one key wins";
    EXPECT_EQ(replaced[2].text, "fresh");
    EXPECT_TRUE(replaced[2].isEnabled);
    EXPECT_FALSE(replaced[2].id.isNull());
    for (const auto& keyword : current)
        EXPECT_NE(replaced[2].id, keyword.id);

    // Joining writes the terms as they are, without removing the duplicate key.
    EXPECT_EQ(LongSessionFolderLibrary::joinedKeywordsText(current), "OpenAI, Café, cafe, gone");
    EXPECT_EQ(LongSessionFolderLibrary::joinedKeywordsText({}), "");
}

TEST(LongSessionFolderLibrary, IconDisplayNamesAndRailLabels)
{
    // Icons known to the library have translated names; "mic" is mapped to its emoji first, and
    // "abc" falls back to the folder. Other emoji use the Unicode name of their first code point,
    // which stays English in every language. That is why the flag, made of two regional letters,
    // is named after C alone.
    const std::tuple<QString, AppLanguage, QString> names[] = {
        { "mic", AppLanguage::zhTW, "麥克風" },
        { "📁", AppLanguage::en, "Folder" },
        { "💡", AppLanguage::zhCN, "灵感" },
        { "😀", AppLanguage::en, "Grinning Face" },
        { "😀", AppLanguage::zhCN, "Grinning Face" },
        { "abc", AppLanguage::zhCN, "文件夹" },
        { "🇨🇳", AppLanguage::en, "Regional Indicator Symbol Letter C" },
    };
    for (const auto& [icon, language, expected] : names)
        EXPECT_EQ(LongSessionFolderLibrary::iconDisplayName(icon, language), expected) << icon.toStdString();

    // A name is trimmed for display, and one that is blank after trimming gets the localised label
    // of the default folder.
    const std::tuple<QString, AppLanguage, QString> labels[] = {
        { "  ", AppLanguage::en, "Inbox" },
        { "", AppLanguage::zhCN, "默认" },
        { "\n", AppLanguage::zhTW, "預設" },
        { " Notes ", AppLanguage::en, "Notes" },
    };
    for (const auto& [name, language, expected] : labels)
        EXPECT_EQ(LongSessionFolderLibrary::railDisplayLabel(name, language), expected) << name.toStdString();
}

TEST(LongSessionFolderLibrary, OrderedFolderNamesPutTheSavedOrderFirstAndSortTheRest)
{
    // Empty names and repeats are dropped, and saved names that no longer exist, such as "zz", are
    // skipped. What the saved order doesn't mention follows, sorted without regard to case and
    // with digits compared as numbers: "A" before "b" and "x9" before "x10".
    const std::tuple<QStringList, QStringList, QStringList> cases[] = {
        { { "b", "A", "", "c", "b", "x10", "x9" }, { "c", "zz", "c" }, { "c", "A", "b", "x9", "x10" } },
        { { "b", "a", "c" }, {}, { "a", "b", "c" } },
        { { "b", "a" }, { "", "b", "a" }, { "b", "a" } },
        { {}, { "a" }, {} },
        // Names are neither trimmed nor folded: " a" and "a" are two folders.
        { { "a", " a" }, { "a" }, { "a", " a" } },
    };
    for (const auto& [names, saved, expected] : cases)
        EXPECT_EQ(LongSessionFolderLibrary::orderedFolderNames(names, saved), expected)
            << names.join('|').toStdString();
}

TEST(LongSessionFolderLibrary, ProfileNamedFallsBackToTheNamesDefault)
{
    // The stored icon differs from the built-in one for this name, so the first check proves that
    // a stored profile wins over the default.
    const QByteArray blob = R"({"Personal":{"iconName":"💡","keywords":[]}})";
    EXPECT_EQ(LongSessionFolderLibrary::profile("Personal", blob).iconName, "💡");
    EXPECT_EQ(LongSessionFolderLibrary::profile("Personal", {}),
        (LongSessionFolderProfile { .iconName = "🏡" }));
    // In lower case the name matches neither the stored profile nor the built-in name, so it ends
    // at the plain folder.
    EXPECT_EQ(LongSessionFolderLibrary::profile("personal", blob).iconName, "📁");
}

TEST(LongSessionFolderLibrary, DecodeForgivesBadRulesAndPurposesPerProfile)
{
    // Profile A has one good and one broken rule and an unknown purpose; B has the same good rule
    // and a known purpose. Both profiles must survive, and the faults in A must not reach B.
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
    // Work has no purpose and an empty rule list, Personal has a purpose and no keywords. Together
    // they show that an absent purpose leaves its key out, while empty lists are still written.
    LongSessionFolderProfile work { .iconName = "💼" };
    work.keywords.append({ QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), "alpha", true });
    LongSessionFolderProfile personal { .iconName = "🏡",
        .defaultPromptPurpose = LongSessionPromptPurpose::personal };
    personal.contextualCorrectionRules.append(
        *ContextualASRCorrectionRule::fromJson(QJsonDocument::fromJson(kRule).object()));
    const LongSessionFolderLibrary::Profiles profiles { { "Work", work }, { "Personal", personal } };

    const QByteArray encoded = LongSessionFolderLibrary::encode(profiles);
    // The comparison is byte for byte, so it fixes the stored format: keys sorted at each level,
    // no white space, emoji unescaped, and ids in lower case without braces. Work comes after
    // Personal although it was listed first above.
    EXPECT_EQ(encoded,
        QByteArray(
            R"({"Personal":{"contextualCorrectionRules":[{"aliases":["vel mora"],"allowPhoneticMatch":true,)"
            R"("excludedContexts":[],"id":"r1","leftContext":"","provenance":"user","rightContext":"",)"
            R"("term":"Velmora"}],"defaultPromptPurpose":"personal","iconName":"🏡","keywords":[]},)"
            R"("Work":{"contextualCorrectionRules":[],"iconName":"💼","keywords":[)"
            R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","isEnabled":true,"text":"alpha"}]}})"));
    // Equality holds because these profiles are already in normal form; an unknown icon or a
    // duplicate keyword would come back changed.
    EXPECT_EQ(LongSessionFolderLibrary::decode(encoded), profiles);
}
