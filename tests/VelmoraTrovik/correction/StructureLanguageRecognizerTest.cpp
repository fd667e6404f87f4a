/*
 * Checks the adapter that turns a language detector into the recogniser function used by the
 * output sanitizer. A fake detector covers the mapping of each answer, and a real one then shows
 * that the mapped language decides which filler words are removed.
 */
#include "FakeLanguageDetector.h"

#include "VelmoraTrovik/correction/Cld2LanguageDetector.h"
#include "VelmoraTrovik/correction/StructureLanguageRecognizer.h"

#include <gtest/gtest.h>

using namespace velmora;

using Language = LanguageDetector::Language;
using Dominant = StructureOutputSanitizer::DominantLanguage;

TEST(StructureLanguageRecognizer, BothChineseScriptsCountAsChinese)
{
    // No detection stays no value and is not turned into "other", so the two outcomes remain
    // distinct for the caller.
    const std::vector<std::pair<std::optional<Language>, std::optional<Dominant>>> rows {
        { Language::english, Dominant::english },
        { Language::simplifiedChinese, Dominant::chinese },
        { Language::traditionalChinese, Dominant::chinese },
        { Language::other, Dominant::other },
        { std::nullopt, std::nullopt },
    };
    for (const auto& [detected, expected] : rows) {
        // The text is the same in every row, so only the detector's answer can change the result.
        const test::FakeLanguageDetector detector(detected);
        EXPECT_EQ(structureLanguageRecognizer(detector)(QStringLiteral("text")), expected);
    }
}

TEST(StructureLanguageRecognizer, RealDetectorChoosesTheFillersOfUnhintedText)
{
    const Cld2LanguageDetector detector;
    const auto recognizer = structureLanguageRecognizer(detector);
    const auto sanitize = [&](const QString& text) {
        // The nullopt argument gives no language hint, which leaves the choice to the recogniser.
        return StructureOutputSanitizer::sanitizeWithReport(
            text, StructureOutputSanitizer::Policy::shortDictation, std::nullopt, recognizer)
            .text;
    };
    // Full sentences give the detector enough text to settle on a language. The filler goes
    // together with its comma and the space after it.
    EXPECT_EQ(
        sanitize(QStringLiteral("Um, I think we should move the weekly meeting to Thursday afternoon because "
                                "most of the team is travelling on Wednesday.")),
        QStringLiteral(
            "I think we should move the weekly meeting to Thursday afternoon because most of the team is "
            "travelling on Wednesday."));
    // The Chinese filler and its full-width comma are removed, and the rest stays unchanged.
    EXPECT_EQ(sanitize(QStringLiteral(
                  "嗯，我觉得我们应该把每周的例会改到星期四下午，因为团队里大部分人星期三都在出差，"
                  "没有办法按时参加会议。")),
        QStringLiteral("我觉得我们应该把每周的例会改到星期四下午，因为团队里大部分人星期三都在出差，没有办法"
                       "按时参加会议。"));
}
