// The user text of a failed model call in the post-meeting analysis: only a
// provider's own failures have one, and its secrets never show.

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Kind = StructureError::Kind;

TEST(PostMeetingProviderFailure, onlyAProvidersOwnFailureHasAText)
{
    struct Case {
        Kind kind;
        bool hasText;
    };
    const Case cases[] = {
        { Kind::modelMissing, true },
        { Kind::http, true },
        { Kind::providerUnavailable, true },
        { Kind::underlying, true },
        { Kind::endpointNotFound, true },
        { Kind::unauthorized, true },
        { Kind::emptyResponse, false },
        { Kind::malformedResponse, false },
        { Kind::timeout, false },
        { Kind::outputTruncated, false },
        { Kind::cancelled, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const StructureError error { c.kind, QStringLiteral("gateway down"), 502 };
        const std::optional<QString> text
            = LongSessionPostMeetingAnalysis::providerFailureMessage(Error(error), AppLanguage::en);
        EXPECT_EQ(text.has_value(), c.hasText);
        if (text) {
            EXPECT_EQ(*text, errorMessage(error, AppLanguage::en));
        }
    }
    EXPECT_EQ(LongSessionPostMeetingAnalysis::providerFailureMessage(Error::cancelled(), AppLanguage::en), std::nullopt)
        << "an error that is not a structure error";
}

TEST(PostMeetingProviderFailure, theConfiguredKeyAndCommonSecretsAreMasked)
{
    const StructureError error { Kind::underlying,
        QStringLiteral("refused key my-own-secret-123 with Authorization: Bearer abcdefghijkl"), 0 };
    const std::optional<QString> text = LongSessionPostMeetingAnalysis::providerFailureMessage(
        Error(error), AppLanguage::en, QStringLiteral("my-own-secret-123"));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains(QStringLiteral("my-own-secret-123")));
    EXPECT_FALSE(text->contains(QStringLiteral("abcdefghijkl")));
    EXPECT_TRUE(text->startsWith(QStringLiteral("refused key [REDACTED]")));
}

TEST(PostMeetingProviderFailure, theUnavailableErrorSaysSoInEveryLanguage)
{
    const Error error = LongSessionPostMeetingAnalysis::unavailableError();
    EXPECT_EQ(error.message(AppLanguage::en), QStringLiteral("The post-meeting analysis is not available."));
    EXPECT_EQ(error.message(AppLanguage::zhCN), QStringLiteral("会后整理暂不可用。"));
    EXPECT_EQ(error.message(AppLanguage::zhTW), QStringLiteral("會後整理暫不可用。"));
    EXPECT_FALSE(error.isCancelled());
}

} // namespace
} // namespace velmora
