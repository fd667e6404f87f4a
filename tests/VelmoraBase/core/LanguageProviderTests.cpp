/*
 * Checks that a language provider wraps a reader function and asks it at each call instead of
 * storing an answer, that copies behave alike, and that making one from an empty reader ends the
 * process.
 */
#include "VelmoraBase/core/LanguageProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace velmora {
namespace {

// A record or a view that takes a provider cannot be made without one.
static_assert(!std::is_default_constructible_v<LanguageProvider>);
static_assert(std::is_copy_constructible_v<LanguageProvider>);

TEST(LanguageProvider, ReadsTheLanguageAtEveryCallSoASwitchReachesWhatHoldsIt)
{
    AppLanguage current = AppLanguage::zhCN;
    const LanguageProvider provider([&current] { return current; });
    // Copied before the language changes, so a copy that had stored a value would still say zhCN.
    const LanguageProvider copy = provider;
    for (const AppLanguage language : kAllAppLanguages) {
        current = language;
        EXPECT_EQ(provider(), language);
        EXPECT_EQ(copy(), language);
    }
    EXPECT_EQ(LanguageProvider::fixed(AppLanguage::en)(), AppLanguage::en);
    EXPECT_EQ(LanguageProvider::fixed(AppLanguage::zhTW)(), AppLanguage::zhTW);
}

TEST(LanguageProviderDeathTest, AnEmptyReaderStopsWhereTheProviderIsMade)
{
    // Runs the death test in a freshly started process instead of a bare fork, which is unreliable
    // once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::function<AppLanguage()> none;
    EXPECT_DEATH({ const LanguageProvider provider(none); }, "empty reader");
    // A null function pointer must count as empty too, like the empty std::function.
    AppLanguage (*const nothing)() = nullptr;
    EXPECT_DEATH({ const LanguageProvider provider(nothing); }, "empty reader");
}

} // namespace
} // namespace velmora
