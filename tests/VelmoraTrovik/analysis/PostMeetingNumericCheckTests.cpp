// The literal check of numbers a model wrote against the source it cites.

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace PMA = PostMeetingAnalysis;

// A number passes if the same token stands in the source, or if the source spells out any number
// at all, even an unrelated one.
TEST(PostMeetingNumericCheck, numbersInDigitsMustBeWrittenSoInTheSourceUnlessItSpellsNumbers)
{
    struct Case {
        QString generated;
        QString source;
        bool allowed;
    };
    // The comparison is literal: "1,000" does not match "1000", and "-5" does not match "5"
    // because the sign belongs to the token. Full-width digits are folded first, so "３５％" matches
    // "35%". "42" passes on the "one" in "no one came", while the "one" inside "someone" is not a
    // whole word and does not count.
    const Case cases[] = {
        { QStringLiteral("预算增加 20%"), QStringLiteral("我们说预算增加了20%吧"), true },
        { QStringLiteral("增加 20%"), QStringLiteral("预算增加两成"), true },
        { QStringLiteral("about 30 people"), QStringLiteral("about thirty people came"), true },
        { QStringLiteral("1,000 users"), QStringLiteral("we have 1000 users"), false },
        { QStringLiteral("GPT4 and v2"), QStringLiteral("nothing"), true },
        { QStringLiteral("３５％"), QStringLiteral("grew 35% fast"), true },
        { QStringLiteral("-5 度"), QStringLiteral("气温 5 度"), false },
        { QStringLiteral("没有数字"), QString(), true },
        { QStringLiteral("42 came"), QStringLiteral("no one came"), true },
        // Number words count only in the source, as whole words.
        { QStringLiteral("three is 3"), QStringLiteral("someone came"), false },
        { QStringLiteral("3 came"), QStringLiteral("THREE came"), true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PMA::literalNumericCheckAllows(c.generated, c.source), c.allowed)
            << c.generated.toStdString() << " / " << c.source.toStdString();
    }
}

// A digit next to a Latin letter or underscore gives no token, as in "3a" or "x_9", but one
// between Chinese characters does: "第3季度" yields "3".
TEST(PostMeetingNumericCheck, tokensAreSignedGroupedNumbersNotGluedToWords)
{
    struct Case {
        QString text;
        QSet<QString> tokens;
    };
    const Case cases[] = {
        { QStringLiteral("３５％ and +5, 1,000.5 or 12％"),
            { QStringLiteral("35%"), QStringLiteral("+5"), QStringLiteral("1,000.5"),
                QStringLiteral("12%") } },
        { QStringLiteral("GPT4 v2 x_9 3a"), {} },
        { QStringLiteral("第3季度 -7"), { QStringLiteral("3"), QStringLiteral("-7") } },
        { QString(), {} },
    };
    // Compared as an optional, so text without numbers must give an empty set, not nullopt.
    for (const Case& c : cases)
        EXPECT_EQ(PMA::explicitNumericTokens(c.text), std::optional(c.tokens)) << c.text.toStdString();
}

} // namespace
} // namespace velmora
