#include "VelmoraTrovik/engines/whisper/WhisperDecoderTuning.h"

#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

using Setting = WhisperDecoderSetting;

constexpr int kShort = WhisperProcessRunner::kDecoderSpinCount;
constexpr int kRoomy = WhisperProcessRunner::kRoomySpinCount;

TEST(WhisperDecoderTuningTest, TheSettingFollowsTheFreeProcessorsWithAMarginBeforeItMoves)
{
    struct Case {
        const char* name;
        WhisperMachineState state;
        std::optional<Setting> current;
        bool slowed;
        Setting expected;
    };
    const Case cases[] = {
        // First launch: the free processors, rounded, up to the bound.
        { "at rest", { 15, 14.6, {} }, std::nullopt, false, { 4, kRoomy } },
        { "a busy loop per processor, each in a session of its own", { 15, 0.1, {} }, std::nullopt, false, { 1, kShort } },
        { "two and a half free", { 15, 2.6, {} }, std::nullopt, false, { 3, kShort } },
        { "four free, none to spare: the short spin", { 15, 4.2, {} }, std::nullopt, false, { 4, kShort } },
        { "a processor to spare", { 15, 5.0, {} }, std::nullopt, false, { 4, kRoomy } },
        { "restricted to two, at rest", { 2, 2.0, {} }, std::nullopt, false, { 2, kShort } },
        { "restricted to two, one busy", { 2, 1.0, {} }, std::nullopt, false, { 1, kShort } },
        { "restricted to one", { 1, 1.0, {} }, std::nullopt, false, { 1, kShort } },
        { "a probe that saw nothing of itself", { 0, -1.0, {} }, std::nullopt, false, { 1, kShort } },
        // Moving from a setting takes half a processor beyond the edge.
        { "one thread, the machine still taken: stays", { 15, 0.0, {} }, Setting { 1, kShort }, false,
            { 1, kShort } },
        { "one thread, two free: stays", { 15, 2.3, {} }, Setting { 1, kShort }, false, { 1, kShort } },
        { "one thread, three free: two", { 15, 2.6, {} }, Setting { 1, kShort }, false, { 2, kShort } },
        { "restricted to two, one thread, both free again: two", { 2, 1.9, {} }, Setting { 1, kShort }, false,
            { 2, kShort } },
        { "restricted to three, one thread, all free again: three", { 3, 3.0, {} }, Setting { 1, kShort },
            false, { 3, kShort } },
        { "restricted to two, one thread, one free: stays", { 2, 1.2, {} }, Setting { 1, kShort }, false,
            { 1, kShort } },
        { "one thread, the machine freed: four, the longer spin", { 15, 14.0, {} }, Setting { 1, kShort }, false,
            { 4, kRoomy } },
        { "four threads, three and a half free: stays", { 15, 3.6, {} }, Setting { 4, kShort }, false,
            { 4, kShort } },
        { "four threads, three free: three", { 15, 3.0, {} }, Setting { 4, kShort }, false, { 3, kShort } },
        { "four threads, the machine taken: one", { 15, 0.2, {} }, Setting { 4, kRoomy }, false, { 1, kShort } },
        // The long spin stays until the spare processor is half gone.
        { "the longer spin, a half to spare: kept", { 15, 4.6, {} }, Setting { 4, kRoomy }, false, { 4, kRoomy } },
        { "the longer spin, the spare gone: short", { 15, 4.3, {} }, Setting { 4, kRoomy }, false, { 4, kShort } },
        { "short spin, a half to spare: kept short", { 15, 4.6, {} }, Setting { 4, kShort }, false,
            { 4, kShort } },
        // A decode slowed by load that came after the look before it: the
        // machine looks idle now, but the long spin is not risked again.
        { "at rest after a slowed decode", { 15, 14.6, {} }, Setting { 4, kRoomy }, true, { 4, kShort } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhisperDecoderTuning::choose(c.state, c.current, c.slowed, 4), c.expected) << c.name;
}

TEST(WhisperDecoderTuningTest, ADecodeFarSlowerThanItsSettingsBestMakesTheNextSettingGiveWay)
{
    WhisperDecoderTuning tuning(4);
    // Before any look: the bound with the short spin, safe under any load.
    EXPECT_EQ(tuning.current(), (Setting { 4, kShort }));

    const WhisperMachineState rest { 15, 14.5, {} };
    const Setting fast = tuning.follow(rest);
    ASSERT_EQ(fast, (Setting { 4, kRoomy }));
    tuning.noteDecode(fast, 4.4, 1.4);
    tuning.noteDecode(fast, 4.4, 1.6);
    EXPECT_FALSE(tuning.lastDecodeSlowed());
    EXPECT_EQ(tuning.follow(rest), fast);

    // A burst of load mid-decode: 4.4 s of audio took 40 s.
    tuning.noteDecode(fast, 4.4, 40.0);
    EXPECT_TRUE(tuning.lastDecodeSlowed());
    const Setting careful = tuning.follow(rest);
    EXPECT_EQ(careful, (Setting { 4, kShort }));

    // That one ran at its own pace: the long spin comes back.
    tuning.noteDecode(careful, 4.4, 1.5);
    EXPECT_EQ(tuning.follow(rest), fast);

    // A decode without audio or time says nothing.
    tuning.noteDecode(fast, 0, 1.0);
    tuning.noteDecode(fast, 4.4, 0);
    EXPECT_FALSE(tuning.lastDecodeSlowed());
    EXPECT_EQ(tuning.follow(rest), fast);

    // The first decode of a setting is its best so far, never slowed.
    const Setting loaded = tuning.follow({ 15, 0.0, {} });
    ASSERT_EQ(loaded, (Setting { 1, kShort }));
    tuning.noteDecode(loaded, 4.4, 5.0);
    EXPECT_FALSE(tuning.lastDecodeSlowed());
}

TEST(WhisperDecoderTuningTest, TheBoundCapsEveryState)
{
    WhisperDecoderTuning single(1);
    EXPECT_EQ(single.current(), (Setting { 1, kShort }));
    EXPECT_EQ(single.follow({ 15, 14.0, {} }), (Setting { 1, kRoomy }));
    EXPECT_EQ(WhisperDecoderTuning::choose({ 15, 14.0, {} }, std::nullopt, false, 0), (Setting { 1, kRoomy }));
}

} // namespace
} // namespace velmora
