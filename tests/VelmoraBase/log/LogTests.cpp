/*
 * Covers logging and the throttle that limits how often values hop to the main thread. The
 * formatting tests compare logFormat() output with privacy masking switched on or off through one
 * process-wide test override, which they set first and clear at the end. The throttle tests drive
 * MainHopThrottle with a FakeClock, so its 50 ms window is checked to the millisecond without
 * waiting.
 */
#include "VelmoraBase/concurrency/MainHopThrottle.h"
#include "VelmoraBase/log/Trovlog.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

TEST(Trovlog, CategoriesLiveUnderTheApplicationSubsystem)
{
    EXPECT_STREQ(Trovlog::general().categoryName(), "com.velmora.trovik.general");
    EXPECT_STREQ(Trovlog::session().categoryName(), "com.velmora.trovik.session");
    EXPECT_STREQ(Trovlog::vad().categoryName(), "com.velmora.trovik.vad");
    EXPECT_STREQ(Trovlog::memory().categoryName(), "com.velmora.trovik.memory");
    EXPECT_STREQ(Trovlog::audio().categoryName(), "com.velmora.trovik.audio");
    // One logger per category for the whole process.
    EXPECT_EQ(&Trovlog::general(), &Trovlog::general());
}

// The actual text is formatted while the table is being built, so whatever affects formatting has
// to be set before the table, not before the loop.
struct FormatCase {
    const char* name;
    QString actual;
    QString expected;
};

TEST(LogFormat, PrintfSpecifiersAndPrivacyMarkers)
{
    // Set before the table below, whose entries are formatted on the spot; otherwise the
    // "<private>" results would depend on the environment.
    setLogPrivateDataShownForTesting(false);
    const QString title = QStringLiteral("会议 notes");
    // Text without a marker is hidden, while numbers without one are shown. 1.005 prints as 1.00
    // because the nearest double lies slightly below 1.005. A conversion with no argument left
    // prints "<missing>", and an unknown conversion consumes no argument: after "%k" the 9 still
    // goes to "%d".
    const FormatCase cases[] = {
        {"public string", logFormat("Coordinator: %{public}s requested", "startRecording"),
         "Coordinator: startRecording requested"},
        {"public object", logFormat("A: %{public}@", title), "A: 会议 notes"},
        {"private string", logFormat("A: path=%{private}@", title), "A: path=<private>"},
        {"unmarked string is private", logFormat("A: %@ / %s", title, "x"), "A: <private> / <private>"},
        {"integers", logFormat("A: %d %ld %lld %zu %u", -3, 4L, 5LL, size_t(6), 7u), "A: -3 4 5 6 7"},
        {"public number", logFormat("A: %{public}d", 42), "A: 42"},
        {"precision", logFormat("A: %.2f %.3f %g", 1.005, 2.0, 0.5), "A: 1.00 2.000 0.5"},
        {"hex and padding", logFormat("A: %04x|%5d|%-3d|", 255, 42, 7), "A: 00ff|   42|7  |"},
        {"percent", logFormat("A: 100%% done"), "A: 100% done"},
        {"bool", logFormat("A: %{public}@ %d", true, false), "A: true 0"},
        {"missing argument", logFormat("A: %d and %d", 1), "A: 1 and <missing>"},
        {"unknown conversion kept", logFormat("A: %k %d", 9), "A: %k 9"},
        {"unterminated modifier kept", logFormat("A: %{public"), "A: %{public"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    // Clears the override so that later tests in the process do not inherit it. The loop uses
    // EXPECT, which does not leave the test, so this line is reached even after a mismatch.
    setLogPrivateDataShownForTesting(std::nullopt);
}

TEST(LogFormat, PrivateValuesShownOnlyWhenAskedFor)
{
    setLogPrivateDataShownForTesting(true);
    EXPECT_EQ(logFormat("A: %{private}@", "/home/u/x"), "A: /home/u/x");
    EXPECT_EQ(logRedacted("secret"), "secret");
    setLogPrivateDataShownForTesting(false);
    EXPECT_EQ(logRedacted("secret"), "<private>");
    setLogPrivateDataShownForTesting(std::nullopt);
}

TEST(LogFormat, TextSummaryCarriesLengthAndDigestOnly)
{
    // The length counts the five characters, and the digest is cut to its first eight hex digits.
    const QString summary = logTextSummary(QStringLiteral("hello"));
    // SHA-256("hello") = 2cf24dba…
    EXPECT_EQ(summary, "len=5 sha=2cf24dba");
    EXPECT_FALSE(summary.contains("hello"));
}

TEST(MainHopThrottle, LetsOneValueThroughPerFiftyMilliseconds)
{
    test::FakeClock clock;
    MainHopThrottle throttle(clock);
    EXPECT_TRUE(throttle.shouldPass()) << "the first value after creation always passes";
    clock.advance(49ms);
    EXPECT_FALSE(throttle.shouldPass()) << "49 ms after the last hop is dropped";
    clock.advance(1ms);
    EXPECT_TRUE(throttle.shouldPass()) << "exactly 50 ms after the last hop passes";
    // A dropped value did not move the window: it is measured from the last pass.
    clock.advance(30ms);
    // The last pass was at 50 ms. Now it is 80 ms, only 30 later, so this is dropped; at 100 ms
    // the window is full and the next value passes.
    EXPECT_FALSE(throttle.shouldPass());
    clock.advance(20ms);
    EXPECT_TRUE(throttle.shouldPass());
}

TEST(MainHopThrottle, CapsHopsAtTwentyPerSecondWhateverTheCallbackRate)
{
    test::FakeClock clock;
    MainHopThrottle throttle(clock);
    int passed = 0;
    // A 1 ms buffer rate for one second.
    for (int i = 0; i < 1000; ++i) {
        // Asking before advancing puts the calls at 0 to 999 ms. Passes fall at 0, 50, 100 and so
        // on up to 950, which makes 20.
        passed += throttle.shouldPass() ? 1 : 0;
        clock.advance(1ms);
    }
    EXPECT_EQ(passed, 20);
}
