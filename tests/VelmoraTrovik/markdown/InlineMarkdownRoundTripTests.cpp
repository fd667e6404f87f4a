/*
 * Sends Markdown through a parse and a save and checks what comes back. Text already in canonical
 * form must return unchanged; other text may change on the first save, but a second pass must then
 * leave it alone. On a mismatch, only the first differing line is reported.
 */
#include "MarkdownCorpus.h"
#include "MarkdownTestSupport.h"

namespace velmora::test {
namespace {

using InlineMarkdownRoundTripTest = MarkdownTest;

TEST_F(InlineMarkdownRoundTripTest, CanonicalMarkdownComesBackUnchanged)
{
    const QStringList corpus = canonicalCorpus();
    ASSERT_GT(corpus.last().count(u'\n'), 498);
    for (const QString& markdown : corpus) {
        const QString once = roundTrip(markdown);
        if (once != markdown) {
            // The first line that differs says more than two long texts.
            const QStringList expected = markdown.split(u'\n');
            const QStringList actual = once.split(u'\n');
            for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); ++i) {
                // value() gives an empty string past the end of a list, so texts with different
                // line counts can be compared too.
                if (expected.value(i) != actual.value(i)) {
                    ADD_FAILURE() << "line " << i << ": expected " << qPrintable(expected.value(i))
                                  << "\n got " << qPrintable(actual.value(i));
                    break;
                }
            }
            continue;
        }
        EXPECT_EQ(roundTrip(once), once);
    }
}

TEST_F(InlineMarkdownRoundTripTest, NormalisedMarkdownIsStableAfterTheFirstSave)
{
    const QString markdown = QStringLiteral("* a _b_ \u2610 c\n+ [X]\n#标题 a * b a#b a\\_b \\[\n```\nopen");
    const QString once = roundTrip(markdown);
    EXPECT_NE(once, markdown);
    EXPECT_EQ(roundTrip(once), once);
}

} // namespace
} // namespace velmora::test
