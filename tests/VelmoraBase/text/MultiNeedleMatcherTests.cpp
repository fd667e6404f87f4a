/*
 * Checks the multi-needle matcher against a plain substring search per needle. Both answer with
 * one bool per group, so whole vectors compare directly, and a group is true once any of its
 * non-empty needles occurs. One test uses hand-picked overlapping needles, the other random words
 * from a fixed seed.
 */
#include "VelmoraBase/text/MultiNeedleMatcher.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::vector<bool> naive(const QList<MultiNeedleMatcher::Needle>& needles, qsizetype groups, QStringView text)
{
    // Each needle's group must lie in 0 to groups - 1, because the indexing below is unchecked.
    std::vector<bool> result(std::size_t(groups), false);
    for (const auto& needle : needles) {
        // QStringView::contains finds an empty needle in every text, so without the first
        // condition group 8 of the fixed table would always be true.
        if (!needle.text.isEmpty() && text.contains(needle.text))
            result[std::size_t(needle.group)] = true;
    }
    return result;
}

TEST(MultiNeedleMatcherTest, FindsTheGroupsWhoseNeedlesOccur)
{
    // Needles inside needles, shared prefixes and suffixes, a needle that is
    // only found through a failure link, and surrogate pairs.
    const QList<MultiNeedleMatcher::Needle> needles
        = { { "he", 0 }, { "she", 1 }, { "his", 2 }, { "hers", 3 }, { "数据库", 4 }, { "数据", 5 },
              { "据库", 6 }, { QStringLiteral("👍🏽"), 7 }, { "", 8 }, { "ushe", 9 }, { "hers", 9 } };
    const MultiNeedleMatcher matcher(needles, 10);
    const QString texts[]
        = { "ushers", "his", "hhhhe", "数据库", "据库", "x👍🏽x", "👍", "", "h", "sheusheher" };
    // "ushers", for example, gives groups 0, 1, 3 and 9, the last through both of its needles.
    for (const QString& text : texts)
        EXPECT_EQ(matcher.present(text), naive(needles, 10, text)) << text.toStdString();
}

TEST(MultiNeedleMatcherTest, AgreesWithASearchPerNeedleOnRandomTexts)
{
    // Three letters give states of few transitions, the whole alphabet
    // states of many.
    for (const int letters : { 3, 26 }) {
        QRandomGenerator random(7);
        const auto word = [&](int length) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += QChar(char16_t(u'a' + random.bounded(letters)));
            return text;
        };
        QList<MultiNeedleMatcher::Needle> needles;
        // Gives 200 needles for 3 letters and 1733 for 26.
        for (int i = 0; i < 200 * letters / 3; ++i)
            needles.append({ word(1 + random.bounded(letters == 3 ? 5 : 3)), random.bounded(60) });
        const MultiNeedleMatcher matcher(needles, 60);
        for (int i = 0; i < 200; ++i) {
            const QString text = word(random.bounded(letters == 3 ? 30 : 400));
            ASSERT_EQ(matcher.present(text), naive(needles, 60, text))
                << letters << " " << text.toStdString();
        }
    }
    EXPECT_EQ(MultiNeedleMatcher().present(u"abc"), std::vector<bool>());
}

} // namespace
} // namespace velmora
