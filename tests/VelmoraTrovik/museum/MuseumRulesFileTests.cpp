/*
 * Pins down how the museum's stored values behave at their edges: which rules files decode, how
 * rules and reading insights survive a trip through JSON, and what a topic derives from its
 * excerpts. The rules tests start from one minimal JSON text and splice members into it, so a case
 * differs from a valid file in one place. Round trips compare both the values and the bytes,
 * because equal rules must give equal files. The later tests build values directly in memory, with
 * no JSON, and check the fallbacks applied when fields are empty.
 */
#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "MuseumTestSupport.h"
#include "VelmoraTrovik/museum/index/MuseumReadingInsight.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using museumtest::kw;

// Holds just the required keys, so the optional ones read back as absent. Its last brace closes
// the root object, which withMember relies on, and the spelling "version":1 without a space is
// what the version test replaces.
constexpr char kMinimal[] = R"({"version":1,"discoversKeywords":false,"includesVerbs":true,
    "keywords":[{"id":"k1","name":"AI","aliases":["人工智能"],"enabled":true}],
    "excludedRecords":{}})";

// Splices text in front of the root's closing brace, adding the comma itself. With "later":[1,2]
// the end of the text turns from {}} into {},"later":[1,2]}. The argument may hold several
// comma-separated members, but must not begin or end with a comma.
QByteArray withMember(const char* member)
{
    QByteArray json(kMinimal);
    json.insert(json.lastIndexOf('}'), QByteArray(",") + member);
    return json;
}

TEST(MuseumRulesFileTest, DecodesFilesStrictly)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool decodes;
    };
    // An optional key may be null or absent, while a required one may be neither. Unknown keys
    // pass, so a file with extra members still loads. An integer may be written as 2.0 because
    // nothing is lost, but 2.5 is refused rather than rounded. One wrong type deep inside, such as
    // a number among the excluded ids, rejects the whole file instead of dropping that entry.
    const Case cases[] = {
        { "minimal file", kMinimal, true },
        { "null optionals",
            withMember(R"("networkRevision":null,"extractionRevision":null,)"
                       R"("shortRecordingOverrides":null,"deletedKeywordTerms":null)"),
            true },
        { "unknown key", withMember(R"("later":[1,2])"), true },
        { "fraction for an integer", withMember(R"("networkRevision":2.5)"), false },
        { "integral double", withMember(R"("networkRevision":2.0)"), true },
        { "null required key",
            R"({"version":1,"discoversKeywords":null,"includesVerbs":true,"keywords":[],"excludedRecords":{}})",
            false },
        { "missing required key",
            R"({"version":1,"discoversKeywords":true,"keywords":[],"excludedRecords":{}})", false },
        { "mistyped keyword member",
            R"({"version":1,"discoversKeywords":true,"includesVerbs":true,"keywords":[{"id":"k","name":"n",)"
            R"("aliases":[],"enabled":true,"colorSlot":1.5}],"excludedRecords":{}})",
            false },
        { "mistyped override", withMember(R"("shortRecordingOverrides":{"s":"yes"})"), false },
        { "mistyped excluded id", withMember(R"("excludedRecords":{"k1":["s",1]})"), false },
        { "mistyped set", withMember(R"("deletedKeywordTerms":"旧词")"), false },
        { "not JSON", "{", false },
    };
    for (const Case& c : cases) {
        const Result<MuseumRules> decoded = MuseumRulesFile::decode(c.json);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
    }

    // Absent optionals must stay empty rather than take on defaults: networkRevision has no value
    // here, although forMissingFile sets it to 2. A caller can thus tell an existing file without
    // a revision from a file that does not exist.
    const Result<MuseumRules> minimal = MuseumRulesFile::decode(kMinimal);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->version, 1);
    EXPECT_FALSE(minimal->networkRevision);
    EXPECT_FALSE(minimal->extractionRevision);
    EXPECT_FALSE(minimal->discoversKeywords);
    EXPECT_TRUE(minimal->includesVerbs);
    EXPECT_FALSE(minimal->shortRecordingOverrides);
    EXPECT_FALSE(minimal->deletedKeywordTerms);
    // The size is asserted, not just expected, because front() on an empty list is undefined.
    ASSERT_EQ(minimal->keywords.size(), 1);
    const MuseumKeyword& keyword = minimal->keywords.front();
    EXPECT_EQ(keyword.aliases, QStringList { "人工智能" });
    // pendingReview is optional, so the flag itself has no value here, and isPending() counts that
    // as not pending.
    EXPECT_FALSE(keyword.pendingReview);
    EXPECT_FALSE(keyword.isPending());
    EXPECT_FALSE(keyword.discoveryScore);
    EXPECT_FALSE(keyword.automaticallySelected);
    EXPECT_FALSE(keyword.colorSlot);
}

TEST(MuseumRulesFileTest, AnotherVersionIsADamagedFile)
{
    QByteArray json(kMinimal);
    // If kMinimal were respelled, this replacement would match nothing, the text would stay at
    // version 1 and the next assertion would fail.
    json.replace("\"version\":1", "\"version\":2");
    const Result<MuseumRules> decoded = MuseumRulesFile::decode(json);
    ASSERT_FALSE(decoded);
    // An unsupported version must surface as the corrupt-file error, not as a plain JSON error.
    // The path stays empty because decode receives bytes and has no file name to report.
    const FileError* error = decoded.error().as<FileError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->fileCode(), FileErrorCode::NSFileReadCorruptFileError);
    EXPECT_TRUE(error->path.isEmpty());
}

TEST(MuseumRulesFileTest, SetsReadOnceAndWriteInCodePointOrder)
{
    // excludedRecords now occurs twice in the text, empty in kMinimal and filled in the spliced
    // part, and the expectations need the later one to win. Repeated entries collapse: "b","a","b"
    // gives two ids, and the four deleted terms give three.
    const Result<MuseumRules> decoded = MuseumRulesFile::decode(
        withMember(R"("excludedRecords":{"k1":["b","a","b"]},"deletedKeywordTerms":["𝒜","ｚ","z","z"])"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->excludedRecords.at("k1"), (MuseumStringSet { "a", "b" }));
    ASSERT_TRUE(decoded->deletedKeywordTerms);
    EXPECT_EQ(decoded->deletedKeywordTerms->size(), 3u);
    const auto encoded = MuseumRulesFile::encode(*decoded);
    ASSERT_TRUE(encoded);
    // U+FF5A sorts before U+1D49C by code point, after it by UTF-16 unit.
    EXPECT_LT(encoded->indexOf("\"z\""), encoded->indexOf("\"ｚ\""));
    // In UTF-16, U+1D49C starts with the surrogate D835, which is less than FF5A, so a plain
    // QString comparison would put the two the other way round. The quotes in the search text keep
    // a letter from matching inside some other word.
    EXPECT_LT(encoded->indexOf("\"ｚ\""), encoded->indexOf("\"𝒜\""));
}

TEST(MuseumRulesFileTest, EncodesWithoutNullsAndReadsBackEqual)
{
    // Covers the sparse end: the optionals are left unset, and encoding must leave their keys out
    // rather than write null.
    MuseumRules sparse;
    sparse.keywords.append(kw("k", "机器学习", { "学习" }, true));
    const auto sparseBytes = MuseumRulesFile::encode(sparse);
    ASSERT_TRUE(sparseBytes);
    EXPECT_FALSE(sparseBytes->contains("null"));
    // The search runs over the whole text, so it covers the root keys and the keyword's own keys
    // together. The fixture's names and aliases must therefore not contain these words.
    for (const char* key : { "networkRevision", "extractionRevision", "shortRecordingOverrides",
             "deletedKeywordTerms", "pendingReview", "discoveryScore", "automaticallySelected", "colorSlot" })
        EXPECT_FALSE(sparseBytes->contains(key)) << key;
    // Pretty, sorted keys.
    EXPECT_TRUE(sparseBytes->startsWith("{\n  \"discoversKeywords\" : true,\n  \"excludedRecords\""));

    // Covers the full end: optional members are filled, including false and zero-like values that
    // a careless encoder could mistake for absent.
    MuseumRules full = MuseumRules::forMissingFile();
    full.extractionRevision = 5;
    full.includesVerbs = true;
    MuseumKeyword beta = kw("b", "Beta", {}, false, true);
    beta.discoveryScore = 0.25;
    beta.automaticallySelected = true;
    beta.colorSlot = 3;
    // Beta goes in before Alpha on purpose. Keywords form a list whose order belongs to the value,
    // so sorting them on the way out or in would break the equality below.
    full.keywords.append(beta);
    MuseumKeyword alpha = kw("a", "Alpha", { "α", "A" }, true, false);
    // An explicit false differs from no value and has to come back as false.
    alpha.automaticallySelected = false;
    full.keywords.append(alpha);
    full.excludedRecords["b"] = { "s2", "s1" };
    // The map type spells out CodePointOrder because the comparator is part of the type. The
    // entries are given as s9, s3 and get ordered by the map.
    full.shortRecordingOverrides
        = std::map<QString, bool, CodePointOrder> { { "s9", false }, { "s3", true } };
    full.deletedKeywordTerms = MuseumStringSet { "旧词" };
    for (const MuseumRules& rules : { sparse, full }) {
        const auto bytes = MuseumRulesFile::encode(rules);
        ASSERT_TRUE(bytes);
        const Result<MuseumRules> back = MuseumRulesFile::decode(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, rules);
        // Encoding the decoded rules again must reproduce the bytes, so loading and saving
        // unchanged rules leaves the file as it was.
        EXPECT_EQ(MuseumRulesFile::encode(*back), bytes);
    }
}

TEST(MuseumRulesFileTest, MissingFileDefaults)
{
    // Rules for a missing file are not the same as default-constructed rules: the former carry
    // network revision 2, the latter none. A fresh snapshot holds the latter.
    const MuseumRules rules = MuseumRules::forMissingFile();
    EXPECT_EQ(rules.version, 1);
    EXPECT_EQ(rules.networkRevision, 2);
    EXPECT_TRUE(rules.discoversKeywords);
    EXPECT_FALSE(rules.includesVerbs);
    EXPECT_TRUE(rules.keywords.isEmpty());
    EXPECT_TRUE(rules.excludedRecords.empty());
    EXPECT_EQ(MuseumSnapshot().rules, MuseumRules());
    EXPECT_FALSE(MuseumSnapshot().rules.networkRevision);
}

// Writes with default options, which put no spaces between tokens, as the prefix compared further
// down shows. The result is dereferenced directly, so pass only values that can be written.
QByteArray compact(const JsonValue& value)
{
    return *JsonWriter::write(value, {});
}

TEST(MuseumReadingInsightTest, RoundTripsAndReadsStrictly)
{
    PersonalInsightPlacement placement("c1", "t1", "主题", true, PersonalInsightPlacement::Role::reason,
        PersonalInsightPlacement::Relation::supports);
    // The two insights complement each other: the first has a kind and no placement, the second a
    // placement and no kind. The empty quote in the first must survive, and so must the empty
    // point and detail in the second.
    const MuseumReadingInsight insights[] = {
        { "要点", "细节一\n细节二", { "原话", "" }, std::nullopt, QString("decision") },
        { "", "", {}, placement, std::nullopt },
    };
    for (const MuseumReadingInsight& insight : insights) {
        const QByteArray bytes = compact(insight.toJson());
        auto reader = JsonReader::parse(bytes);
        ASSERT_TRUE(reader);
        const auto back = MuseumReadingInsight::decode(*reader);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, insight);
        EXPECT_EQ(compact(back->toJson()), bytes);
    }
    // The 38 bytes end just inside the key after quotes. They show that insight keys keep their
    // written order, point first, whereas sorted keys, as in the rules file, would begin with
    // detail.
    EXPECT_EQ(
        compact(insights[1].toJson()).left(38), QByteArray(R"({"point":"","detail":"","quotes":[],"p)"));

    struct Case {
        const char* json;
        bool decodes;
    };
    // Null counts as absent for kind and placement, and the unknown x is skipped. A missing quotes
    // list is an error even though an empty one is fine, and an incomplete placement fails the
    // whole insight instead of being dropped.
    const Case cases[] = {
        { R"({"point":"p","detail":"d","quotes":[],"kind":null,"placement":null,"x":1})", true },
        { R"({"point":"p","detail":"d"})", false },
        { R"({"point":1,"detail":"d","quotes":[]})", false },
        { R"({"point":"p","detail":"d","quotes":[],"kind":3})", false },
        { R"({"point":"p","detail":"d","quotes":[],"placement":{"topicID":"t"}})", false },
    };
    for (const Case& c : cases) {
        auto reader = JsonReader::parse(c.json);
        // The texts are valid JSON, so a refusal can only come from decode and not from the
        // parser.
        ASSERT_TRUE(reader);
        EXPECT_EQ(MuseumReadingInsight::decode(*reader).has_value(), c.decodes) << c.json;
    }
}

TEST(MuseumReadingInsightTest, BuiltFromInsightItems)
{
    // Source anchors take precedence over sourceQuote: 主引文 appears nowhere in the result, and the
    // anchor with an empty quote still contributes an empty entry. In the detail, the leading dash
    // and the blank line are removed.
    LongSessionInsightItem anchored;
    anchored.point = "要点";
    anchored.detail = "- 第一行\n\n第二行";
    anchored.sourceQuote = "主引文";
    anchored.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 0, 2, "引文一" }, { 5, 6, "" } };
    anchored.kind = LongSessionInsightKind::action;
    const MuseumReadingInsight fromAnchors = MuseumReadingInsight::fromInsightItem(anchored);
    EXPECT_EQ(fromAnchors.point, "要点");
    EXPECT_EQ(fromAnchors.detail, "第一行\n第二行");
    EXPECT_EQ(fromAnchors.quotes, (QStringList { "引文一", "" }));
    EXPECT_EQ(fromAnchors.kind, "action");
    EXPECT_FALSE(fromAnchors.placement);
    EXPECT_EQ(fromAnchors.text(), "要点\n第一行\n第二行");

    // With an empty anchor list the single sourceQuote is used instead. No kind is set, which
    // yields "discussion", and without a detail text() is the point alone, with no trailing
    // newline.
    LongSessionInsightItem quoted;
    quoted.point = "p";
    quoted.sourceQuote = "唯一引文";
    quoted.sourceAnchors = QList<LongSessionInsightSourceAnchor> {};
    EXPECT_EQ(MuseumReadingInsight::fromInsightItem(quoted).quotes, QStringList { "唯一引文" });
    EXPECT_EQ(MuseumReadingInsight::fromInsightItem(quoted).kind, "discussion");
    EXPECT_EQ(MuseumReadingInsight::fromInsightItem(quoted).text(), "p");

    // A personal placement replaces the kind: it stays empty here, where an item without a
    // placement would fall back to "discussion". With neither anchors nor a quote, the quotes are
    // empty, not a list holding one empty string.
    LongSessionInsightItem placed;
    placed.point = "p";
    placed.personalPlacement
        = PersonalInsightPlacement("c", "t", "主题", false, PersonalInsightPlacement::Role::example);
    const MuseumReadingInsight fromPlaced = MuseumReadingInsight::fromInsightItem(placed);
    EXPECT_EQ(fromPlaced.placement, placed.personalPlacement);
    EXPECT_FALSE(fromPlaced.kind);
    EXPECT_TRUE(fromPlaced.quotes.isEmpty());
}

// Fills in only what the derived views depend on; the other fields keep their defaults.
MuseumExcerpt excerpt(const QString& id, int count, bool excluded, bool broadOnly)
{
    MuseumExcerpt result;
    result.source.id = id;
    result.count = count;
    result.excluded = excluded;
    result.isBroadAliasOnly = broadOnly;
    return result;
}

TEST(MuseumTopicTest, DerivedViews)
{
    struct Case {
        const char* name;
        QList<MuseumExcerpt> excerpts;
        QStringList visible;
        QStringList focused;
        int occurrences;
    };
    // Focused drops broad-alias hits as long as some other visible excerpt exists. In "mixed" that
    // leaves a, so the count is 2, without b's 5 or c's 7. In "all broad" nothing would remain, so
    // focused falls back to the visible ones and the count is 2 + 3 = 5. Excluded excerpts never
    // count.
    const Case cases[] = {
        { "mixed",
            { excerpt("a", 2, false, false), excerpt("b", 5, false, true), excerpt("c", 7, true, false) },
            { "a", "b" }, { "a" }, 2 },
        { "all broad",
            { excerpt("a", 2, false, true), excerpt("b", 3, false, true), excerpt("c", 7, true, false) },
            { "a", "b" }, { "a", "b" }, 5 },
        { "all excluded", { excerpt("a", 2, true, false), excerpt("b", 3, true, true) }, {}, {}, 0 },
        { "none", {}, {}, {}, 0 },
    };
    const auto ids = [](const QList<MuseumExcerpt>& list) {
        QStringList result;
        for (const MuseumExcerpt& e : list)
            result.append(e.source.id);
        return result;
    };
    for (const Case& c : cases) {
        const MuseumTopic topic { kw("k", "n", {}, true), c.excerpts };
        EXPECT_EQ(ids(topic.visible()), c.visible) << c.name;
        EXPECT_EQ(ids(topic.focusedVisible()), c.focused) << c.name;
        EXPECT_EQ(topic.occurrenceCount(), c.occurrences) << c.name;
        // Record ids follow the visible excerpts, not the focused ones: in "mixed" b is included
        // here although its hits are not counted.
        EXPECT_EQ(topic.recordIDs(), MuseumStringSet(c.visible.cbegin(), c.visible.cend())) << c.name;
    }
}

TEST(MuseumSourceFilterTest, ParsesItsFourCases)
{
    for (MuseumSourceFilter filter : kAllMuseumSourceFilters)
        EXPECT_EQ(museumSourceFilterFromString(toString(filter)), filter);
    // The lookup is case-sensitive, and an unknown name gives no value instead of a default
    // filter.
    EXPECT_FALSE(museumSourceFilterFromString(u"All"));
}

} // namespace
} // namespace velmora
