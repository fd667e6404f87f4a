/*
 * Checks the helper functions that the museum store uses when it scans its sources, by calling
 * them directly with small hand-built values. They filter quotes, carry cached insights over to
 * newly parsed ones, recognise default titles, collect hotwords and pick out folders and changed
 * sources. The tables use EXPECT checks labelled with the row's name or title, so one failing row
 * does not hide the rest. Only the hotword test needs a scoped home, because it reads its folder
 * profiles from a defaults file.
 */
#include "VelmoraTrovik/museum/store/MuseumStoreScanHelpers.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace MuseumStore;
using test::FakeClock;

// The fourth member is left empty, so a test that needs a placement sets it afterwards.
MuseumReadingInsight insight(const QString& point, const QString& detail, QStringList quotes,
    std::optional<QString> kind = std::nullopt)
{
    return MuseumReadingInsight { point, detail, std::move(quotes), std::nullopt, std::move(kind) };
}

TEST(MuseumStoreScanHelpersTest, VerifiedInsights)
{
    struct Case {
        const char* name;
        QList<MuseumReadingInsight> insights;
        bool requireQuoteMatch;
        QList<MuseumReadingInsight> expected;
    };
    const QString text = QStringLiteral("abc");
    // A quote counts only if the text "abc" contains it exactly, case and spaces included, so
    // "ABC" and "abc " fail. Failing quotes are removed, and an insight that loses all its quotes
    // is dropped whatever the flag says; the flag decides only about insights that came without
    // quotes. In the last row "a", "zz", "a" becomes "a", "a": repeats are not merged and the kind
    // is kept.
    const Case cases[] = {
        { "nothing", {}, false, {} },
        { "no quotes, not required", { insight("p", "", {}) }, false, { insight("p", "", {}) } },
        { "no quotes, required", { insight("p", "", {}) }, true, {} },
        { "every quote fails", { insight("p", "", { "zz" }) }, false, {} },
        { "a blank quote", { insight("p", "", { "  " }) }, false, {} },
        { "another case", { insight("p", "", { "ABC" }) }, false, {} },
        { "a trailing space the text lacks", { insight("p", "", { "abc " }) }, false, {} },
        { "repeats stay", { insight("p", "", { "a", "zz", "a" }, "action") }, true,
            { insight("p", "", { "a", "a" }, "action") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(verifiedInsights(c.insights, text, c.requireQuoteMatch), c.expected) << c.name;
}

TEST(MuseumStoreScanHelpersTest, CarriedOverInsight)
{
    // Both cached insights have the point "P" and differ in detail, quote and kind, so each result
    // shows which of them it was taken from.
    MuseumSource cached;
    cached.readingInsights
        = { insight("P", "other", { "q1" }, "action"), insight("P", "D", { "q2" }, "decision") };
    cached.readingInsights[0].placement = PersonalInsightPlacement {};
    const auto parsed = [](const QString& point, const QString& detail, bool placed) {
        LongSessionRecordDocument::ParsedInsight p;
        p.point = point;
        p.detail = detail;
        if (placed)
            p.personalPlacement = PersonalInsightPlacement {};
        return p;
    };
    // An equal point and detail wins over the earlier entry that shares only the point.
    const MuseumReadingInsight sameDetail = carriedOverInsight(parsed("P", "D", false), cached);
    EXPECT_EQ(sameDetail.quotes, QStringList { "q2" });
    EXPECT_EQ(sameDetail.kind, QStringLiteral("decision"));
    // No cached detail is "new", so the point alone decides. The first entry gives its quote and
    // placement, while the detail stays the parsed one.
    const MuseumReadingInsight samePoint = carriedOverInsight(parsed("P", "new", false), cached);
    EXPECT_EQ(samePoint.quotes, QStringList { "q1" });
    EXPECT_EQ(samePoint.detail, QStringLiteral("new"));
    EXPECT_TRUE(samePoint.placement.has_value());
    // A parsed insight with a placement of its own does not take the kind "decision" from the
    // cached entry it matches.
    const MuseumReadingInsight placed = carriedOverInsight(parsed("P", "D", true), cached);
    EXPECT_TRUE(placed.placement.has_value());
    EXPECT_EQ(placed.kind, std::nullopt);
    const MuseumReadingInsight alone = carriedOverInsight(parsed("X", "D", false), std::nullopt);
    EXPECT_TRUE(alone.quotes.isEmpty());
    EXPECT_EQ(alone.kind, std::nullopt);
}

TEST(MuseumStoreScanHelpersTest, MatchesKnownDefaultTitle)
{
    FakeClock clock;
    const Calendar calendar(clock, QTimeZone::utc(), QStringLiteral("en_US"));
    const QDateTime date(QDate(2026, 3, 5), QTime(9, 7), QTimeZone::utc());
    struct Case {
        QString title;
        QString original;
        bool expected;
    };
    // The title is trimmed before the comparison but the original is not, hence the different
    // results of the first two rows. With an empty original, an empty title matches, and so does
    // the title generated from the date: month and day without padding, the hour with it, so
    // "9:07" fails.
    const Case cases[] = {
        { "  Planning ", "Planning", true },
        { "Planning", " Planning", false },
        { "", "", true },
        { "Session 3/5 09:07", "", true },
        { "Session 3/5 9:07", "", false },
        { "Planning", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesKnownDefaultTitle(c.title, c.original, date, calendar), c.expected)
            << c.title.toStdString();
}

TEST(MuseumStoreScanHelpersTest, ConfiguredHotwords)
{
    test::ScopedTestHome home;
    FakeClock clock;
    UserDefaults defaults(home.configHome() + QStringLiteral("/defaults.json"), clock);
    EXPECT_TRUE(configuredHotwords(defaults).empty());

    LongSessionFolderLibrary::Profiles profiles;
    LongSessionFolderProfile work = LongSessionFolderLibrary::defaultProfile(QStringLiteral("Work"));
    // Only the first of these counts: the second is switched off and the third is blank once
    // trimmed.
    work.keywords = { { QUuid::createUuid(), QStringLiteral("GitHub"), true },
        { QUuid::createUuid(), QStringLiteral("Off"), false },
        { QUuid::createUuid(), QStringLiteral("   "), true } };
    LongSessionFolderProfile home2 = LongSessionFolderLibrary::defaultProfile(QStringLiteral("Home"));
    // " GitHub " and the "GitHub" of the other profile both become "git hub", so five keywords in
    // two profiles leave two hotwords.
    home2.keywords = { { QUuid::createUuid(), QStringLiteral(" GitHub "), true },
        { QUuid::createUuid(), QStringLiteral("向量数据库"), true } };
    profiles.emplace(QStringLiteral("Work"), work);
    profiles.emplace(QStringLiteral("Home"), home2);
    ASSERT_TRUE(defaults.set(kFolderLibraryKey.toString(), LongSessionFolderLibrary::encode(profiles)));
    EXPECT_EQ(configuredHotwords(defaults), (MuseumStringSet { "git hub", "向量数据库" }));
}

TEST(MuseumStoreScanHelpersTest, FoldersOrderAndShortRecordings)
{
    struct Case {
        QString name;
        bool listed;
    };
    // Names are compared whole, so "短录音x" is listed. The function takes no language, so the
    // short-recording names in all three spellings are hidden together.
    const Case cases[] = { { "", false }, { kUntrackedFolderName, false }, { "Short Records", false },
        { "短录音", false }, { "短錄音", false }, { "Work", true }, { "短录音x", true } };
    for (const Case& c : cases)
        EXPECT_EQ(isListedFolderName(c.name), c.listed) << c.name.toStdString();

    // One item that is not a string rejects the whole order instead of being left out.
    EXPECT_EQ(decodedFolderOrder(R"(["b","a"])"), (QStringList { "b", "a" }));
    EXPECT_EQ(decodedFolderOrder(R"(["b",1])"), std::nullopt);
    EXPECT_EQ(decodedFolderOrder("{}"), std::nullopt);

    // This filter is narrower than the folder list above: a source in "Short Records" stays,
    // although that folder is not listed.
    MuseumSource a;
    a.id = "a";
    a.folder = "短录音";
    MuseumSource b;
    b.id = "b";
    b.folder = "Short Records";
    EXPECT_EQ(nonShortRecordingSources({ a, b }), QList<MuseumSource> { b });
}

TEST(MuseumStoreScanHelpersTest, ChangedSourcesAreTheNewAndTheEdited)
{
    MuseumSource same;
    same.id = "kept";
    MuseumSource changed;
    changed.id = "edited";
    // The map holds pointers to the local sources, which must outlive the call. The edit is made
    // on a copy so that the earlier version keeps its old text.
    std::map<QString, const MuseumSource*> before;
    before.emplace(same.id, &same);
    before.emplace(changed.id, &changed);
    MuseumSource edited = changed;
    edited.text = "new text";
    MuseumSource added;
    added.id = "added";
    // An id the map lacks counts as changed, an equal source is left out, and the input order is
    // kept.
    EXPECT_EQ(changedSources({ same, edited, added }, before), (QList<MuseumSource> { edited, added }));
}

} // namespace
} // namespace velmora
