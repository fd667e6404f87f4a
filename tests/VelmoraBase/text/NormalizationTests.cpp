/*
 * Checks the Unicode normalization forms and canonical equality on fixed strings, then an ordering
 * of strings by code point. The ordering is used both as a three-way comparison and as the
 * predicate of a sort, so the two uses have to agree.
 */
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Normalization.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;

TEST(Normalization, FormsComposeDecomposeAndFoldCompatibilityCharacters)
{
    // One text with its expected result in three forms; the name is printed when a row fails.
    struct Case {
        const char* name;
        QString text;
        QString nfc;
        QString nfd;
        QString nfkc;
    };
    // The two marks after q show the reordering: the dot below has combining class 220 and the dot
    // above 230, so the dot below goes first. No precomposed q with either dot exists, so all
    // three forms give the same string.
    const Case cases[] = {
        { "decomposed accent", QStringLiteral("e\u0301"), QStringLiteral("\u00E9"), QStringLiteral("e\u0301"),
            QStringLiteral("\u00E9") },
        { "precomposed accent", QStringLiteral("\u00E9"), QStringLiteral("\u00E9"), QStringLiteral("e\u0301"),
            QStringLiteral("\u00E9") },
        { "hangul syllable", QStringLiteral("한"), QStringLiteral("한"), QStringLiteral("\u1112\u1161\u11AB"),
            QStringLiteral("한") },
        { "ligature only folds under compatibility", QStringLiteral("\uFB01"), QStringLiteral("\uFB01"),
            QStringLiteral("\uFB01"), QStringLiteral("fi") },
        { "full-width and circled digits", QStringLiteral("ＡＩ①"), QStringLiteral("ＡＩ①"),
            QStringLiteral("ＡＩ①"), QStringLiteral("AI1") },
        { "marks reordered by class", QStringLiteral("q\u0307\u0323"), QStringLiteral("q\u0323\u0307"),
            QStringLiteral("q\u0323\u0307"), QStringLiteral("q\u0323\u0307") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Normalization::nfc(c.text), c.nfc) << c.name;
        EXPECT_EQ(Normalization::nfd(c.text), c.nfd) << c.name;
        EXPECT_EQ(Normalization::nfkc(c.text), c.nfkc) << c.name;
    }
}

TEST(Normalization, CanonicalEqualityIgnoresCompositionButNotCompatibilityOrAccents)
{
    // The sides differ in length, 4 units against 5, so a comparison unit by unit would call them
    // different.
    EXPECT_TRUE(Normalization::canonicallyEqual(u"caf\u00E9", u"cafe\u0301"));
    EXPECT_TRUE(Normalization::canonicallyEqual(u"q\u0307\u0323", u"q\u0323\u0307"));
    EXPECT_TRUE(Normalization::canonicallyEqual(u"\u212B", u"\u00C5")); // ANGSTROM SIGN is a singleton
    EXPECT_FALSE(Normalization::canonicallyEqual(u"caf\u00E9", u"cafe"));
    // The ligature, like the full-width letter below, has only a compatibility mapping, so NFKC
    // would make the pair equal but canonical equality must not.
    EXPECT_FALSE(Normalization::canonicallyEqual(u"\uFB01", u"fi"));
    EXPECT_FALSE(Normalization::canonicallyEqual(u"ａ", u"a"));
}

TEST(CodePointOrder, AstralCharactersSortAfterTheEndOfTheBasicPlane)
{
    const QString grinning = QStringLiteral("\U0001F600");
    const QString replacement = QStringLiteral("\uFFFD");
    // Plain UTF-16 order gets this wrong: the high surrogate 0xD83D is below 0xFFFD.
    ASSERT_LT(grinning, replacement);
    EXPECT_EQ(CodePointOrder::compare(grinning, replacement), std::strong_ordering::greater);
    // The same after a common beginning, and plain units decide below the surrogates.
    EXPECT_EQ(CodePointOrder::compare(QStringLiteral("id-") + grinning, QStringLiteral("id-") + replacement),
        std::strong_ordering::greater);
    // The first difference, b against c, settles the order before the emoji is reached.
    EXPECT_EQ(CodePointOrder::compare(QStringLiteral("id-b") + grinning, u"id-c"), std::strong_ordering::less);
    // Case is not folded: P is 0x50 and p is 0x70, so upper case sorts first.
    EXPECT_EQ(CodePointOrder::compare(u"API", u"Api"), std::strong_ordering::less);
    EXPECT_EQ(CodePointOrder::compare(u"Api", u"api"), std::strong_ordering::less);
    // A string that is a prefix of another sorts before it.
    EXPECT_EQ(CodePointOrder::compare(u"ab", u"abc"), std::strong_ordering::less);
    EXPECT_EQ(CodePointOrder::compare(u"", u""), std::strong_ordering::equal);
    // A null string is the empty string, not a wildcard.
    EXPECT_EQ(CodePointOrder::compare(QString(), u"a"), std::strong_ordering::less);
    EXPECT_EQ(CodePointOrder::compare(u"a", QString()), std::strong_ordering::greater);
    EXPECT_EQ(CodePointOrder::compare(QString(), u""), std::strong_ordering::equal);

    // U+E000 is the first code point after the surrogates. Plain unit order would put the emoji
    // between "b" and U+E000 instead of last.
    QStringList names { grinning, QStringLiteral("b"), replacement, QStringLiteral("\uE000"),
        QStringLiteral("a") };
    std::stable_sort(names.begin(), names.end(), CodePointOrder {});
    EXPECT_EQ(names,
        (QStringList {
            QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("\uE000"), replacement, grinning }));
}
