/*
 * Checks which parts of an edit are learned as corrections, and that a learned sample survives
 * storage. Each table row gives the text before and after an edit with the samples expected from
 * the pair, in text order. An empty list means that the edit teaches nothing. A separate test
 * sends one sample through JSON and back.
 */
#include "VelmoraTrovik/correction/CorrectionSampleExtractor.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct ExtractCase {
    const char* name;
    QString before;
    QString after;
    QList<CorrectionSample> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure shows the row's name
// and not a dump of its fields.
void PrintTo(const ExtractCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleExtraction : public ::testing::TestWithParam<ExtractCase> { };

TEST_P(SampleExtraction, LearnsOnlyReplacements)
{
    EXPECT_EQ(CorrectionSampleExtractor::extract(GetParam().before, GetParam().after), GetParam().expected);
}

// An insertion or a deletion has one empty side and gives no sample. Changes around the two
// characters ", " merge into one sample, while those around the five characters " ... " stay two.
// Context stops at 20 characters a side: of the 25 before 错子, the first five, "01234", are lost.
INSTANTIATE_TEST_SUITE_P(Cases, SampleExtraction,
    ::testing::Values(ExtractCase { "han_to_ascii_word", u"我们去西雅图开会"_qs, u"我们去Seattle开会"_qs,
                          { { u"西雅图"_qs, u"Seattle"_qs, u"我们去"_qs, u"开会"_qs } } },
        ExtractCase { "two_words_into_one_across_kept_space", u"we met in sea tall today"_qs,
            u"we met in Seattle today"_qs,
            { { u"sea tall"_qs, u"Seattle"_qs, u"we met in "_qs, u" today"_qs } } },
        ExtractCase { "same_text", u"the same text"_qs, u"the same text"_qs, {} },
        ExtractCase { "empty_before", QString(), u"any text"_qs, {} },
        ExtractCase { "insertion_only", u"hello world"_qs, u"hello big world"_qs, {} },
        ExtractCase { "deletion_only", u"hello big world"_qs, u"hello world"_qs, {} },
        ExtractCase { "line_break_replaced", u"第一行\n第二行"_qs, u"第一行。第二行"_qs, {} },
        ExtractCase { "normalisation_only", u"cafe\u0301 ok"_qs, u"caf\u00E9 ok"_qs, {} },
        ExtractCase { "side_over_120_characters", u"a "_qs + QString(121, u'x') + u" b"_qs,
            u"a "_qs + QString(121, u'y') + u" b"_qs, {} },
        ExtractCase { "close_changes_merge", u"aa, bb cc"_qs, u"xx, yy cc"_qs,
            { { u"aa, bb"_qs, u"xx, yy"_qs, QString(), u" cc"_qs } } },
        ExtractCase { "changes_apart_by_four_separators_stay_apart", u"aa ... bb cc"_qs, u"xx ... yy cc"_qs,
            { { u"aa"_qs, u"xx"_qs, QString(), u" ... bb cc"_qs },
                { u"bb"_qs, u"yy"_qs, u"aa ... "_qs, u" cc"_qs } } },
        ExtractCase { "context_cut_to_twenty_characters",
            u"0123456789abcdefghijKLMN 错子 0123456789abcdefghijKLMN"_qs,
            u"0123456789abcdefghijKLMN 正字 0123456789abcdefghijKLMN"_qs,
            { { u"错子"_qs, u"正字"_qs, u"56789abcdefghijKLMN "_qs, u" 0123456789abcdefghi"_qs } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorrectionSample, RoundTripsThroughJsonAndNeedsEveryKey)
{
    const CorrectionSample sample { u"teh"_qs, u"the"_qs, u"a "_qs, u" b"_qs };
    EXPECT_EQ(CorrectionSample::fromJson(sample.toJson()), sample);
    // The copy lacks one key, which must make the whole sample unreadable and not leave an empty
    // context.
    QJsonObject missing = sample.toJson();
    missing.remove(u"contextAfter"_qs);
    EXPECT_EQ(CorrectionSample::fromJson(missing), std::nullopt);
}

} // namespace
} // namespace velmora
