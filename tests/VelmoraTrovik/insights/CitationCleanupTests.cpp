/*
 * Tests two pure text functions with tables of literal strings. The first takes a generated text
 * and its source and removes citation ids such as S000012, unless the source itself contains them,
 * then tidies the punctuation around the gap. The second moves a wished cut position to a nearby
 * sentence end. The tests share no state, and the rows are independent, so they can be reordered;
 * SCOPED_TRACE puts the row's name into a failure message.
 */
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace LongSessionInsightService;

TEST(CitationCleanup, CitationsGoUnlessTheSourceNamesThem)
{
    struct Case {
        const char* name;
        QString text;
        QString source;
        QString cleaned;
    };
    // Holds no id at all, so with this source an id in the text can only be a citation.
    const QString plainSource = u"会议记录：预算先不动。"_qs;
    // A run of ids is kept or removed as a whole: the source with only S000013 also saves S000012
    // beside it. An id needs its full digits and a free left side, so S12345 and XS000012 stay.
    // Some tidying needs no citation: empty brackets and surplus blank lines go anyway, while a
    // doubled separator such as "，。" is only mended where something was removed.
    const Case cases[] = {
        { "an id in round brackets", u"预算先不动(S000012)。"_qs, plainSource, u"预算先不动。"_qs },
        { "an id the source names", u"预算先不动(S000012)。"_qs, u"编号S000012的讨论"_qs,
            u"预算先不动(S000012)。"_qs },
        { "a list in full-width brackets", u"预算先不动（S000012、S000013）。"_qs, plainSource,
            u"预算先不动。"_qs },
        { "a range in square brackets", u"预算先不动[S000012-15]。"_qs, plainSource, u"预算先不动。"_qs },
        { "a bare run joined by 和", u"预算先不动，S000012和S000013。"_qs, plainSource, u"预算先不动。"_qs },
        { "a bare run one id of which the source names", u"预算先不动，S000012和S000013。"_qs,
            u"参见S000013"_qs, u"预算先不动，S000012和S000013。"_qs },
        { "an English run", u"See S000012 through S000020."_qs, plainSource, u"See ."_qs },
        { "an id glued to a word", u"型号XS000012不变。"_qs, plainSource, u"型号XS000012不变。"_qs },
        { "a short id is no source id", u"预算(S12345)不变。"_qs, plainSource, u"预算(S12345)不变。"_qs },
        { "an annotation with its note", u"结论是先不动（S000012：预算部分）。"_qs, plainSource,
            u"结论是先不动。"_qs },
        { "an annotation whose id the source names", u"结论（S000012：预算部分）。"_qs, u"S000012"_qs,
            u"结论（S000012：预算部分）。"_qs },
        { "a window id and an overview id", u"窗口W0001-C0002的结论见OV-3。"_qs, plainSource,
            u"窗口的结论见。"_qs },
        { "a window id the source names", u"窗口W0001-C0002的结论。"_qs, u"W0001-C0002"_qs,
            u"窗口W0001-C0002的结论。"_qs },
        { "repeated full stops left by a removal", u"结论是上线（S000012）。。。"_qs, plainSource,
            u"结论是上线。"_qs },
        { "separators left at the start", u"S000012，预算先不动。"_qs, plainSource, u"预算先不动。"_qs },
        { "an English source-id paragraph", u"要点一。\n\nSource IDs: S000012, S000013\n\n要点二。"_qs,
            plainSource, u"要点一。\n\n要点二。"_qs },
        { "a Chinese id-list paragraph", u"来源编号：S000012\n\n要点二。"_qs, plainSource, u"要点二。"_qs },
        { "an evidence paragraph naming an id", u"依据：S000012\n\n要点。"_qs, plainSource, u"要点。"_qs },
        { "an evidence paragraph without an id", u"依据：会上的讨论。\n\n要点。"_qs, plainSource,
            u"依据：会上的讨论。\n\n要点。"_qs },
        { "a marker paragraph", u"[CONTEXT_BEFORE] 前情\n\n要点。"_qs, plainSource, u"要点。"_qs },
        { "a paragraph the source holds word for word", u"Source IDs: S000099\n\n要点。"_qs,
            u"原文写着 Source IDs: S000099 这句"_qs, u"Source IDs: S000099\n\n要点。"_qs },
        { "no citation at all", u"  第一段（ ）\n\n\n\n第二段[]  "_qs, plainSource, u"第一段\n\n第二段"_qs },
        { "carriage returns", u"第一行\r\n第二行\r第三行"_qs, plainSource, u"第一行\n第二行\n第三行"_qs },
        { "separators stay where nothing was removed", u"好，。"_qs, plainSource, u"好，。"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(removingSourceCitations(c.text, c.source), c.cleaned);
    }
}

TEST(CitationCleanup, TheCutSnapsToTheNearestSentenceEnd)
{
    // Puts "。" at the given indexes of a filler text. The characters here are single UTF-16 units,
    // so an index is also a character position, and an ender at index i means a cut at i + 1, just
    // behind it.
    const auto textWithEnders = [](qsizetype length, std::initializer_list<qsizetype> enders) {
        QString text(length, u'字');
        for (qsizetype at : enders)
            text[at] = u'。';
        return text;
    };
    struct Case {
        const char* name;
        QString text;
        qsizetype from;
        qsizetype target;
        qsizetype cut;
    };
    // Distances are measured from the target to the cut: enders at 989 and 1009 give cuts 990 and
    // 1010, both 10 away from 1000, and the earlier wins. A cut at 1201 is too far, so the target
    // itself is returned. An ender standing on the lower bound (995) is not used, but one at 996
    // is. Ten emoji take 20 units but count as 10 characters, hence the cut 11 and not 21.
    const Case cases[] = {
        { "a target beyond the text", textWithEnders(100, { 50 }), 0, 500, 100 },
        { "the nearer of two enders", textWithEnders(1500, { 950, 1100 }), 0, 1000, 951 },
        { "enders only beyond the window", textWithEnders(1500, { 1200, 1300 }), 0, 1000, 1000 },
        { "the earlier of two equally near", textWithEnders(1500, { 989, 1009 }), 0, 1000, 990 },
        { "nothing after the lower bound", textWithEnders(1500, { 995 }), 995, 1000, 1000 },
        { "just after the lower bound", textWithEnders(1500, { 996 }), 995, 1000, 997 },
        { "a target below the lower bound", textWithEnders(1500, { 1050 }), 1000, 500, 1000 },
        { "a negative lower bound", u"好。好好好"_qs, -5, 3, 2 },
        { "characters, not UTF-16 units",
            QString(u"\U0001F600"_qs).repeated(10) + u"。"_qs + QString(u"\U0001F600"_qs).repeated(10), 0, 12,
            11 },
        { "a line feed ends a sentence", u"第一行\n第二行第三行"_qs, 0, 5, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snappedCutIndex(c.text, c.from, c.target), c.cut);
    }
}

} // namespace
} // namespace velmora
