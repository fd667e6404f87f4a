/*
 * Pins down the string order that Collator gives for fixed locales and options. Results pass
 * through sign() so that tables can hold plain -1, 0 and 1. The tests cover the standard order,
 * the effect of strength and of the numeric option, two Chinese locales, and the sharing of cached
 * instances, which are compared by address.
 */
#include "VelmoraBase/compare/Collator.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;

namespace {

// Equivalent strings give 0 even when their characters differ, as with "File2" and "file2" in the
// standard order.
int sign(std::weak_ordering order)
{
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

TEST(Collator, StandardCompareIsTheFileBrowserOrder)
{
    const Collator& standard = Collator::standard(QStringLiteral("en_US"));
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } const cases[] = {
        { "file2", "file10", -1 },
        { "file10", "file9", 1 },
        { "File2", "file10", -1 },
        { "File2", "file2", 0 },
        { "x2y9", "x2y10", -1 },
        { "file2", "file2a", -1 },
        { "abc", "ABD", -1 },
        { "resume", "résumé", -1 },
        { "Project 3", "project 12", -1 },
    };
    // The rows show digits compared as numbers (2 before 10), case ignored, accents counted, and a
    // prefix placed before its longer form. The second check swaps the arguments, so the free
    // function must agree with the collator and also reverse its sign.
    for (const auto& c : cases) {
        EXPECT_EQ(sign(standard.compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b))), c.expected)
            << c.a << " vs " << c.b;
        EXPECT_EQ(sign(localizedStandardCompare(
                      QString::fromUtf8(c.b), QString::fromUtf8(c.a), QStringLiteral("en_US"))),
            -c.expected)
            << c.b << " vs " << c.a;
    }

    // "en_US_POSIX" collates in ASCII order, capitals first, whatever the strength.
    EXPECT_EQ(sign(Collator::standard(QStringLiteral("en_US_POSIX")).compare(u"Zebra", u"apple")), -1);

    // No two of these names compare equal, so exactly one sorted result is possible. "Notes" comes
    // before "notes 3" as the shorter prefix, not because of its capital.
    QStringList names { "file10", "File2", "file1", "Notes", "file20", "notes 3", "notes 10" };
    std::stable_sort(names.begin(), names.end(),
        [&](const QString& x, const QString& y) { return standard.lessThan(x, y); });
    EXPECT_EQ(names, (QStringList { "file1", "File2", "file10", "file20", "Notes", "notes 3", "notes 10" }));
}

TEST(Collator, StrengthDecidesWhetherCaseAndAccentsCount)
{
    using S = Collator::Strength;
    // Each level adds a distinction: primary sees base letters only, secondary adds accents, and
    // tertiary adds case, with the small letter first.
    struct Case {
        S strength;
        int caseOnly; // "a" vs "A"
        int accentOnly; // "a" vs "á"
    } const cases[] = { { S::primary, 0, 0 }, { S::secondary, 0, -1 }, { S::tertiary, -1, -1 } };
    for (const auto& c : cases) {
        const Collator& collator = Collator::forLocale(QStringLiteral("en_US"), { c.strength, false });
        EXPECT_EQ(sign(collator.compare(u"a", u"A")), c.caseOnly) << int(c.strength);
        EXPECT_EQ(sign(collator.compare(u"a", u"á")), c.accentOnly) << int(c.strength);
    }
    // Without the numeric option digits compare one by one.
    EXPECT_EQ(sign(Collator::forLocale(QStringLiteral("en_US")).compare(u"file2", u"file10")), 1);
}

TEST(Collator, ChineseOrderFollowsTheLocale)
{
    // Simplified Chinese sorts by pinyin (er < yi), Traditional by strokes (1 < 2).
    const Collator& simplified = Collator::forLocale(QStringLiteral("zh_CN"));
    const Collator& traditional = Collator::forLocale(QStringLiteral("zh_TW"));
    // By code point 一 (U+4E00) would precede 二 (U+4E8C), so this result can't come from a plain
    // character comparison.
    EXPECT_EQ(sign(simplified.compare(u"二", u"一")), -1);
    EXPECT_EQ(sign(traditional.compare(u"一", u"二")), -1);
    // Pinyin, not code point order: 阿 (a, U+963F) before 爸 (ba, U+7238).
    EXPECT_EQ(sign(simplified.compare(u"阿", u"爸")), -1);
}

TEST(Collator, InstancesAreCachedPerLocaleAndOptions)
{
    // All these references are held while further instances are made, so a cached collator has to
    // keep its address.
    const Collator& first
        = Collator::forLocale(QStringLiteral("zh_CN"), { Collator::Strength::secondary, true });
    const Collator& again
        = Collator::forLocale(QStringLiteral("zh_CN"), { Collator::Strength::secondary, true });
    const Collator& otherOptions
        = Collator::forLocale(QStringLiteral("zh_CN"), { Collator::Strength::secondary, false });
    const Collator& otherLocale
        = Collator::forLocale(QStringLiteral("zh_TW"), { Collator::Strength::secondary, true });
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &otherOptions);
    EXPECT_NE(&first, &otherLocale);
    // The standard collator is the secondary, numeric entry of the same cache, not a separate
    // object.
    EXPECT_EQ(&Collator::standard(QStringLiteral("zh_CN")), &first);
}
