/*
 * Pins down three text helpers of MuseumIndex: the folded key of a text, the stop word lookup that
 * expects such a key, and the passages cut out around search hits. Hits go in as { start, length }
 * in UTF-16 units. The passage tests build their texts from runs of one letter, so paragraph ends
 * and window edges fall at offsets that can be worked out by hand, and a mark shows where text was
 * left out.
 */
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(MuseumFoldedFormTest, TrimsAndFoldsCaseAndWidthKeepingAccents)
{
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    // Folding can change the length: ß becomes ss and İ becomes i plus a combining dot, so offsets
    // in a key don't carry over to the text. Both small sigmas give σ, which lets ΟΔΟΣ and οδος
    // share a key. The blank inside 人工 智能 stays; trimming works on the ends alone.
    const Case cases[] = {
        { u"  \u3000\tＡＢＣ Déjà\n", u"abc déjà" },
        { u"\u2028Line\u2029\u0085", u"line" },
        { u"Cafe\u0301", u"caf\u00e9" },
        { u"ＩＰＨＯＮＥ", u"iphone" },
        { u"İstanbul", u"i\u0307stanbul" },
        { u"Straße", u"strasse" },
        { u"ΟΔΟΣ", u"οδοσ" },
        { u"οδος", u"οδοσ" },
        { u"  人工 智能  ", u"人工 智能" },
        { u"", u"" },
        { u" \n ", u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumIndex::folded(QStringView(c.text)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString();
    // A decomposed accent gives the key of the precomposed letter.
    EXPECT_EQ(MuseumIndex::folded(u"E\u0301TE\u0301"), MuseumIndex::folded(u"\u00e9t\u00e9"));
}

TEST(MuseumStopWordsTest, TheListHoldsItsWordsOnceExceptOneRepeat)
{
    EXPECT_EQ(MuseumIndex::kStopWordList.size(), 351u);
    EXPECT_EQ(MuseumIndex::stopWordCount(), 350);
    qsizetype han = 0;
    for (std::u16string_view word : MuseumIndex::kStopWordList) {
        const QString text = QString::fromUtf16(word.data(), static_cast<qsizetype>(word.size()));
        // The lookup compares exact forms, so an entry that is not its own folded form could not
        // be found through a folded word.
        EXPECT_EQ(MuseumIndex::folded(text), text) << text.toStdString();
        if (text.front().unicode() >= 0x3400)
            ++han;
    }
    EXPECT_EQ(han, 182); // 181 words, 时候 twice
    for (const char16_t* word : { u"the", u"时候", u"为什么", u"be", u"做到", u"okay" })
        EXPECT_TRUE(MuseumIndex::isStopWord(QStringView(word))) << QString::fromUtf16(word).toStdString();
    for (const char16_t* word : { u"The", u"编程", u"them", u"", u"时" })
        EXPECT_FALSE(MuseumIndex::isStopWord(QStringView(word))) << QString::fromUtf16(word).toStdString();
    EXPECT_TRUE(MuseumIndex::isStopWord(MuseumIndex::folded(u" THE ")));
}

QString ellipsis()
{
    return QString(QChar(0x2026));
}

QString repeated(char16_t unit, qsizetype count)
{
    return QString(count, QChar(unit));
}

TEST(MuseumContextsTest, ShortTextsAreTheirOwnContext)
{
    const QString text600 = repeated(u'a', 600);
    EXPECT_EQ(MuseumIndex::contexts(text600, { { 300, 3 } }), QStringList { text600 });
    EXPECT_TRUE(MuseumIndex::contexts(text600, {}).isEmpty());
    EXPECT_TRUE(MuseumIndex::contexts(u"", {}).isEmpty());

    // One unit more and the hit's paragraph is cut out.
    const QString first = repeated(u'a', 300) + u'\n';
    const QString second = repeated(u'b', 300);
    // The first paragraph has 301 units with its line feed, so offset 400 lies among the b's. The
    // text has 601 units, one past the limit for whole texts.
    EXPECT_EQ(MuseumIndex::contexts(first + second, { { 400, 3 } }), QStringList { ellipsis() + second });
    EXPECT_EQ(MuseumIndex::contexts(first + second, { { 10, 3 } }), QStringList { first + ellipsis() });
}

TEST(MuseumContextsTest, ParagraphsAreKeptUpTo1600UnitsAndWindowedBeyond)
{
    struct Case {
        const char* name;
        QString paragraph;
    };
    const QString tail = repeated(u'z', 100);
    // 1,600 units with its line feed: the whole paragraph.
    const QString kept = repeated(u'x', 1599) + u'\n';
    EXPECT_EQ(MuseumIndex::contexts(kept + tail, { { 800, 4 } }), QStringList { kept + ellipsis() });
    // A CR LF pair is one break and belongs to its paragraph.
    const QString crlf = repeated(u'x', 1598) + QStringLiteral("\r\n");
    const QString head = repeated(u'z', 99) + u'\n';
    EXPECT_EQ(MuseumIndex::contexts(head + crlf + tail, { { 900, 4 } }),
        QStringList { ellipsis() + crlf + ellipsis() });
    // 1,601 units: 100 before the hit, 140 after.
    const QString cut = repeated(u'x', 1600) + u'\n';
    const QString text = cut + tail;
    // The window is 100 + 4 + 140 = 244 units long and starts at 800 - 100 = 700.
    EXPECT_EQ(MuseumIndex::contexts(text, { { 800, 4 } }),
        QStringList { ellipsis() + text.mid(700, 244) + ellipsis() });
    // At the text's start the window starts at 0, without a mark.
    EXPECT_EQ(MuseumIndex::contexts(text, { { 20, 4 } }), QStringList { text.left(164) + ellipsis() });
}

TEST(MuseumContextsTest, WindowEdgesKeepCharactersWhole)
{
    // The 100-before edge falls inside an emoji, the 140-after edge between
    // a letter and its combining accent.
    QString paragraph = repeated(u'x', 699) + QStringLiteral("\U0001F600") + repeated(u'x', 100);
    const qsizetype hit = 800; // 800 - 100 = 700, the emoji's low surrogate
    paragraph += repeated(u'x', 142) + QStringLiteral("e\u0301") + repeated(u'x', 900);
    ASSERT_EQ(paragraph.mid(hit + 4 + 139, 2), QStringLiteral("e\u0301"));
    const QStringList result = MuseumIndex::contexts(paragraph, { { hit, 4 } });
    ASSERT_EQ(result.size(), 1);
    // The paragraph has 1,845 units and is windowed. The plain edges would be 700 and 944; they
    // move outward to 699 and 945, so the emoji and the accented letter stay whole.
    EXPECT_EQ(result[0], ellipsis() + paragraph.mid(699, hit + 4 + 141 - 699) + ellipsis());
}

TEST(MuseumContextsTest, HitsOfOneParagraphMergeOnlyWithin600Units)
{
    const QString tail = repeated(u'z', 100);
    const QString short600 = repeated(u'x', 599) + u'\n';
    EXPECT_EQ(MuseumIndex::contexts(short600 + tail, { { 10, 2 }, { 500, 2 } }),
        QStringList { short600 + ellipsis() });
    const QString long700 = repeated(u'x', 699) + u'\n';
    // Joined, the window would cover 700 units, so each hit keeps its own copy of the paragraph.
    EXPECT_EQ(MuseumIndex::contexts(long700 + tail, { { 10, 2 }, { 500, 2 } }),
        (QStringList { long700 + ellipsis(), long700 + ellipsis() }));
    // Neighbouring short paragraphs join; only the window just before is
    // merged with.
    const QString a = repeated(u'a', 199) + u'\n';
    const QString b = repeated(u'b', 199) + u'\n';
    const QString c = repeated(u'c', 299) + u'\n';
    // a and b join to 400 units. Adding c would give 700, so it stands alone, though b and c
    // together have just 500.
    EXPECT_EQ(MuseumIndex::contexts(a + b + c + tail, { { 5, 1 }, { 205, 1 }, { 405, 1 } }),
        (QStringList { a + b + ellipsis(), ellipsis() + c + ellipsis() }));
}

TEST(MuseumContextsTest, RangesOutsideTheTextAreClamped)
{
    const QString text = repeated(u'a', 300) + u'\n' + repeated(u'b', 400);
    // The text ends at 701: the first range runs past it and the second starts beyond it, yet both
    // yield the last paragraph.
    EXPECT_EQ(MuseumIndex::contexts(text, { { 690, 50 } }), QStringList { ellipsis() + repeated(u'b', 400) });
    EXPECT_EQ(MuseumIndex::contexts(text, { { 5000, 3 } }), QStringList { ellipsis() + repeated(u'b', 400) });
}

} // namespace
} // namespace velmora
