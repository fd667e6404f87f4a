/*
 * Follows the pronunciation lexicon from dictionary text to lookup: lines are parsed into words
 * with their pronunciations, and these feed a digest, a compiled byte form and the reading of
 * English or Chinese phrases. The tests build their lexicons from short texts written in place, so
 * they share no state and need no order. A lexicon that cannot be used is checked as a value,
 * invalid and with a digest that names the reason.
 */
#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

QStringList phonesOf(const char* spaced)
{
    return QString::fromUtf8(spaced).split(u' ', Qt::SkipEmptyParts);
}

// Joining puts a space between the pieces and none at the end, so 64 copies of AH read back as
// exactly 64 phones, as the length cases need.
QString repeated(const QString& piece, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(piece);
    return list.join(u' ');
}

struct LineCase {
    const char* name;
    QString line;
    bool accepted;
    QString word; // the word the line adds, when accepted
};

class DictionaryLineTest : public testing::TestWithParam<LineCase> { };

// A rejected line is counted but leaves the lexicon valid, so validity is asserted for both
// outcomes before the counts.
TEST_P(DictionaryLineTest, AcceptsOrRejectsOneDataLine)
{
    const LineCase& c = GetParam();
    const ASRPronunciationLexicon lexicon(c.line);
    ASSERT_TRUE(lexicon.isValid());
    EXPECT_EQ(lexicon.rejectedLineCount(), c.accepted ? 0 : 1);
    EXPECT_EQ(lexicon.entryCount(), c.accepted ? 1 : 0);
    if (c.accepted) {
        EXPECT_TRUE(lexicon.english().contains(c.word));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, DictionaryLineTest,
    testing::Values(LineCase { "variantNumber", u"ABBOTT(2)  AE1 B AH0 T"_qs, true, u"abbott"_qs },
        LineCase { "variantLetter", u"ABBOTT(X) AE1 B AH0 T"_qs, false, {} },
        LineCase { "emptyVariant", u"ABBOTT() AE1 B AH0 T"_qs, false, {} },
        LineCase { "innerApostrophes", u"ROCK'N'ROLL R AA1 K AH0 N R OW1 L"_qs, true, u"rock'n'roll"_qs },
        LineCase { "leadingApostrophe", u"'TIS T IH1 Z"_qs, false, {} },
        LineCase { "fullStop", u"A. EY1"_qs, false, {} },
        LineCase { "hyphen", u"SEVENTY-ONE S EH1 V AH0 N T IY0 W AH1 N"_qs, false, {} },
        LineCase { "wordAlone", u"HELLO"_qs, false, {} },
        LineCase { "sixtyFourPhones", u"LONG "_qs + repeated(u"AH"_qs, 64), true, u"long"_qs },
        LineCase { "sixtyFivePhones", u"LONG "_qs + repeated(u"AH"_qs, 65), false, {} },
        LineCase { "unknownStress", u"HUH HH AH3"_qs, false, {} },
        LineCase { "lowerCasePhone", u"HUH hh ah1"_qs, true, u"huh"_qs },
        LineCase { "twoSemicolons", u";; comment"_qs, false, {} },
        LineCase { "tabsAndNoBreakSpace", u"\t\u00A0CAT\tK AE1 T \u3000"_qs, true, u"cat"_qs }),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(ASRPronunciationLexiconTest, SkipsCommentsAndBlankLinesWithoutCountingThem)
{
    // The carriage return is shed as white space, and AE1 and AE2 both become AE once the stress
    // digit goes, so the three CAT lines leave one pronunciation.
    const ASRPronunciationLexicon lexicon(
        u";;; header\n# note\n\n   \r\nCAT K AE1 T\r\nCAT K AE1 T\nCAT(2) K AE2 T\n"_qs);
    ASSERT_TRUE(lexicon.isValid());
    EXPECT_EQ(lexicon.rejectedLineCount(), 0);
    EXPECT_EQ(lexicon.english().at(u"cat"_qs), QList<QStringList> { phonesOf("K AE T") });
}

TEST(ASRPronunciationLexiconTest, DigestCoversPolicySystemAndEveryEntry)
{
    const QString prefix
        = u"asr-pronunciation-cmudict-mandarin-v1\n"_qs + ASRPronunciationLexicon::systemVersionLine();
    EXPECT_EQ(ASRPronunciationLexicon(u""_qs).digest(), LongSessionStableSHA256::hexDigest(prefix));
    // Entries are hashed in the order of the words, not of the text: DOG comes first here and last
    // in the digest. Each adds a line break, the word, a tab and its phones without stress.
    const ASRPronunciationLexicon lexicon(u"DOG D AO1 G\nCAT(2) K AE1 T\nCAT K AH0 T\n"_qs);
    EXPECT_EQ(lexicon.digest(),
        LongSessionStableSHA256::hexDigest(prefix + u"\ncat\tK AE T\ncat\tK AH T\ndog\tD AO G"_qs));
    EXPECT_TRUE(ASRPronunciationLexicon(u""_qs).isValid());
}

TEST(ASRPronunciationLexiconTest, SeventeenthPronunciationInvalidatesTheLexicon)
{
    QString text = u"BAD X\n"_qs;
    // Seventeen different phones make seventeen different pronunciations; equal ones would be
    // merged and would not reach the limit of sixteen.
    const QStringList vowels = ASRPronunciationLexicon::phones().mid(0, 17);
    for (int i = 0; i < 16; ++i)
        text += u"WORD "_qs + vowels[i] + u'\n';
    EXPECT_TRUE(ASRPronunciationLexicon(text).isValid());
    text += u"WORD "_qs + vowels[16] + u'\n';
    const ASRPronunciationLexicon lexicon(text);
    EXPECT_FALSE(lexicon.isValid());
    EXPECT_EQ(lexicon.rejectedLineCount(), 1);
    // Breaking the limit drops the entries already read, yet the count of rejected lines stays.
    // The digest then covers a reason in place of the entries.
    EXPECT_EQ(lexicon.entryCount(), 0);
    EXPECT_TRUE(lexicon.english().empty());
    EXPECT_EQ(lexicon.digest(),
        LongSessionStableSHA256::hexDigest(u"asr-pronunciation-cmudict-mandarin-v1|invalid-entry-limit"_qs));
    EXPECT_TRUE(lexicon.pronunciations(u"word"_qs).isEmpty());
}

TEST(ASRPronunciationLexiconTest, UnavailableLexiconHasItsReasonDigest)
{
    const ASRPronunciationLexicon lexicon = ASRPronunciationLexicon::unavailable();
    EXPECT_FALSE(lexicon.isValid());
    EXPECT_EQ(lexicon.digest(),
        LongSessionStableSHA256::hexDigest(u"asr-pronunciation-cmudict-mandarin-v1|resource-unavailable"_qs));
}

TEST(ASRPronunciationLexiconTest, CompiledFormGivesBackTheSameLexicon)
{
    QString overLimit = u"BAD X\n"_qs;
    for (int i = 0; i < 17; ++i)
        overLimit += u"WORD "_qs + ASRPronunciationLexicon::phones()[i] + u'\n';
    // The compiled form has to carry four states: entries beside a rejected line, a valid lexicon
    // without entries, and two invalid ones with different reasons.
    const ASRPronunciationLexicon lexicons[] = {
        ASRPronunciationLexicon(
            u"DOG D AO1 G\nCAT(2) K AE1 T\nCAT K AH0 T\nBAD X\nROCK'N'ROLL R AA1 K N R OW1 L\n"_qs),
        ASRPronunciationLexicon(u""_qs),
        ASRPronunciationLexicon(overLimit),
        ASRPronunciationLexicon::unavailable(),
    };
    for (const ASRPronunciationLexicon& original : lexicons) {
        const ASRPronunciationLexicon copy = ASRPronunciationLexicon::fromCompiled(original.compiled());
        EXPECT_EQ(copy.digest(), original.digest());
        EXPECT_EQ(copy.isValid(), original.isValid());
        EXPECT_EQ(copy.entryCount(), original.entryCount());
        EXPECT_EQ(copy.rejectedLineCount(), original.rejectedLineCount());
        EXPECT_EQ(copy.english(), original.english());
        EXPECT_EQ(copy.compiled(), original.compiled());
    }
    EXPECT_EQ(lexicons[0].word(u"cat"_qs), (QList<QStringList> { phonesOf("K AE T"), phonesOf("K AH T") }));
    EXPECT_EQ(lexicons[0].word(u"rock'n'roll"_qs), QList<QStringList> { phonesOf("R AA K N R OW L") });
    EXPECT_TRUE(lexicons[0].word(u"bad"_qs).isEmpty());
    EXPECT_TRUE(lexicons[0].word(u"ca"_qs).isEmpty());
}

TEST(ASRPronunciationLexiconTest, MalformedCompiledFormsAreUnavailable)
{
    // 24 header bytes, then "bat" (B AE T) at 24 and "cat" (K AE T, K AH T) at 33.
    const QByteArray good
        = ASRPronunciationLexicon(u"BAT B AE1 T\nCAT K AE1 T\nCAT(2) K AH0 T\n"_qs).compiled();
    ASSERT_TRUE(ASRPronunciationLexicon::fromCompiled(good).isValid());
    const auto with = [&](qsizetype at, char byte) {
        QByteArray bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    // The record of bat has its letters at 25 to 27, its number of pronunciations at 28 and its
    // phones at 30 to 32. Writing d at 25 makes dat, which sorts after cat, and 39 at 30 is one
    // past the last phone index. In the record of cat, 44 holds the AH of the second
    // pronunciation; 1 turns it into AE, which repeats the first. Changing the words above moves
    // these offsets.
    const std::pair<const char*, QByteArray> cases[] = {
        { "empty", QByteArray() },
        { "magic", with(0, 'X') },
        { "truncated", good.chopped(1) },
        { "trailingByte", good + '\0' },
        { "unknownStatus", with(8, 9) },
        { "invalidWithEntries", with(8, 3) },
        { "moreWordsThanRecords", with(12, 3) },
        { "upperCaseWord", with(25, 'B') },
        { "wordsOutOfOrder", with(25, 'd') },
        { "noPronunciation", with(28, 0) },
        { "unknownPhone", with(30, 39) },
        { "repeatedPronunciation", with(44, 1) },
    };
    for (const auto& [name, bytes] : cases) {
        const ASRPronunciationLexicon lexicon = ASRPronunciationLexicon::fromCompiled(bytes);
        EXPECT_FALSE(lexicon.isValid()) << name;
        EXPECT_EQ(lexicon.digest(), ASRPronunciationLexicon::unavailable().digest()) << name;
    }
}

class LexiconLookupTest : public testing::Test {
protected:
    ASRPronunciationLexicon lexicon { u"DON'T D OW1 N T\nRED R EH1 D\nREAD R EH1 D\nREAD(2) R IY1 D\n"
                                      u"BOOK B UH1 K\nBOOK(2) B UW1 K\n"_qs };
};

TEST_F(LexiconLookupTest, EnglishPhrasesCombineEveryReadingSorted)
{
    EXPECT_EQ(lexicon.pronunciations(u"Don\u2019t"_qs), QList<QStringList> { phonesOf("D OW N T") });
    // Two readings of read times two of book give four, sorted as whole phone lists, with no mark
    // where one word ends.
    EXPECT_EQ(lexicon.pronunciations(u" read  BOOK "_qs),
        (QList<QStringList> { phonesOf("R EH D B UH K"), phonesOf("R EH D B UW K"), phonesOf("R IY D B UH K"),
            phonesOf("R IY D B UW K") }));
}

TEST_F(LexiconLookupTest, TextsWithoutAPronunciation)
{
    // These fail for a line break, a fifth word, Latin and Han mixed, digits, an unlisted word and
    // no text at all; four words, tried below, still pass.
    for (const QString& text :
        { u"read\nbook"_qs, u"red red red red red"_qs, u"red\u4E2D"_qs, u"42"_qs, u"missing"_qs, QString() })
        EXPECT_TRUE(lexicon.pronunciations(text).isEmpty()) << text.toStdString();
    EXPECT_EQ(lexicon.pronunciations(u"red red red red"_qs).size(), 1);
}

TEST_F(LexiconLookupTest, HanRunsReadOneToneLessSyllablePerCharacter)
{
    EXPECT_EQ(lexicon.pronunciations(u"\u4E2D\u6587"_qs), QList<QStringList> { phonesOf("zhong wen") });
    // Taking off the tone must leave the two dots, since they tell lü from lu; the result holds
    // the single character U+00FC.
    EXPECT_EQ(lexicon.pronunciations(u"\u7EFF"_qs), QList<QStringList> { QStringList { u"l\u00FC"_qs } });
    EXPECT_EQ(lexicon.pronunciations(u"\u5973\u4EBA"_qs),
        QList<QStringList> { (QStringList { u"n\u00FC"_qs, u"ren"_qs }) });
}

TEST(ASRPronunciationLexiconTest, IndexReadingNormalisesOrRefuses)
{
    EXPECT_EQ(ASRPronunciationLexicon::indexReading(phonesOf("AH0 K")), phonesOf("ah k"));
    EXPECT_EQ(
        ASRPronunciationLexicon::indexReading(QStringList { u"L\u01DA"_qs }), QStringList { u"l\u00FC"_qs });
    QStringList tooMany;
    for (int i = 0; i < 257; ++i)
        tooMany.append(u"ah"_qs);
    // Refused are a syllable with a tone number, an empty unit, a unit of 33 characters, 257
    // units, and a reading without units.
    for (const QStringList& refused : { phonesOf("ni3"), QStringList { QString() },
             QStringList { QString(33, u'a') }, tooMany, QStringList {} })
        EXPECT_FALSE(ASRPronunciationLexicon::indexReading(refused).has_value())
            << refused.join(u' ').toStdString();
    EXPECT_TRUE(ASRPronunciationLexicon::indexReading(QStringList { QString(32, u'a') }).has_value());
}

TEST(ASRPronunciationLexiconTest, CharacterClasses)
{
    EXPECT_TRUE(ASRPronunciationLexicon::isHan(u"\u4E2D"_qs));
    // This character lies beyond U+FFFF and takes two UTF-16 units, so looking at one unit alone
    // would miss it.
    EXPECT_TRUE(ASRPronunciationLexicon::isHan(u"\U00020000"_qs));
    EXPECT_FALSE(ASRPronunciationLexicon::isHan(u"\u4E2D\u0301"_qs));
    EXPECT_FALSE(ASRPronunciationLexicon::isHan(u"\u2E80"_qs)); // radical
    EXPECT_FALSE(ASRPronunciationLexicon::isHan(u"\u3002"_qs));
    EXPECT_TRUE(ASRPronunciationLexicon::isASCIILetter(u"Q"_qs));
    EXPECT_FALSE(ASRPronunciationLexicon::isASCIILetter(u"e\u0301"_qs));
    EXPECT_EQ(ASRPronunciationLexicon::withoutToneMarks(u"l\u01DA zh\u014Dng"_qs), u"l\u00FC zhong"_qs);
}

} // namespace
} // namespace velmora
