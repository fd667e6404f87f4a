/*
 * Tests the two halves of live subtitles: the state that merges previews into one text, and the
 * stream that gets platform previews from a speech recogniser. The state is driven directly, one
 * call after another, and checked through text(). The stream runs against a scripted backend,
 * which lets a test deliver or fail results by hand; previews come back through a handler into a
 * locked list. As the stream works on its own queue, a test drains it, while it lives, before
 * looking at the tasks or the previews.
 */
#include "support/ScriptedSpeechRecognizer.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

using State = LongSessionLiveSubtitleState;
using Stream = LongSessionLiveSubtitleStream;
using test::ScriptedSpeechBackend;
using test::ScriptedSpeechRecognizer;

TEST(LiveSubtitleState, MergesPlatformAndModelPreviewsSegmentBySegment)
{
    State state(3);
    // Starting at segment 3 means that the segments before it count as published, hence 2.
    EXPECT_EQ(state.completedThrough, 2);
    struct Step {
        const char* name;
        std::function<void(State&)> apply;
        QString text;
    };
    // The steps build on one another, so their order matters: each one acts on the state the last
    // one left. Text is joined in segment order, frozen segments first and the active one last.
    // Latin text after Latin text gets a space ("next more"), while Chinese after Latin does not
    // ("hello world我们").
    const Step script[] = {
        { "a model preview", [](State& s) { s.updateModelPreview(" hello ", 3); }, "hello" },
        { "a shorter prefix is ignored", [](State& s) { s.updateModelPreview("hel", 3); }, "hello" },
        { "an empty preview clears nothing", [](State& s) { s.updateModelPreview("", 3); }, "hello" },
        { "a longer one replaces it", [](State& s) { s.updateModelPreview("hello world", 3); },
            "hello world" },
        { "segment 3 goes to recognition", [](State& s) { s.freeze(3); }, "hello world" },
        { "a platform preview of segment 4", [](State& s) { s.updateApple(u"我们"_qs, 4, true); },
            u"hello world我们"_qs },
        { "the model yields to the platform", [](State& s) { s.updateModelPreview(u"模型"_qs, 4); },
            u"hello world我们"_qs },
        { "a platform preview of segment 5 freezes segment 4",
            [](State& s) { s.updateApple(QStringLiteral("next"), 5, true); }, u"hello world我们next"_qs },
        { "segment 3 is published", [](State& s) { s.complete(3); }, u"我们next"_qs },
        { "a published segment takes no preview", [](State& s) { s.updateModelPreview("late", 3); },
            u"我们next"_qs },
        { "the platform gives up on segment 5", [](State& s) { s.updateApple(std::nullopt, 5, false); },
            u"我们next"_qs },
        { "so the model's preview counts", [](State& s) { s.updateModelPreview("next words", 5); },
            u"我们next words"_qs },
        { "a withdrawn model preview falls back to the platform's",
            [](State& s) { s.retractUnsafeModelPreview(5); }, u"我们next"_qs },
        { "a segment with a platform preview keeps it", [](State& s) { s.retractUnsafeModelPreview(4); },
            u"我们next"_qs },
        { "segment 5 goes to recognition", [](State& s) { s.freeze(5); }, u"我们next"_qs },
        { "English previews get a space", [](State& s) { s.updateModelPreview("more", 6); },
            u"我们next more"_qs },
        { "without a platform preview a withdrawal clears it",
            [](State& s) { s.retractUnsafeModelPreview(6); }, u"我们next"_qs },
        { "everything up to 5 is published", [](State& s) { s.complete(5); }, u""_qs },
    };
    for (const Step& step : script) {
        step.apply(state);
        EXPECT_EQ(state.text(), step.text) << step.name;
    }
    EXPECT_EQ(state.activeSegmentIndex, 6);
    EXPECT_EQ(state.completedThrough, 5);
    // An empty text() alone would not show that the per-segment records of published segments are
    // erased too, so the containers are checked one by one.
    EXPECT_TRUE(state.pendingSegmentPreviews.empty());
    EXPECT_TRUE(state.applePreviewedSegments.empty());
    EXPECT_TRUE(state.appleBaselinePreviews.empty());
}

TEST(LiveSubtitleState, FreezingPastTheActiveSegmentDropsItsPreview)
{
    State state(0);
    state.updateModelPreview("lost", 0);
    // Segment 0 is still active here. Freezing 1 jumps over it to 2, and the preview of 0 is not
    // carried into the pending ones.
    state.freeze(1);
    EXPECT_EQ(state.activeSegmentIndex, 2);
    EXPECT_TRUE(state.pendingSegmentPreviews.empty());
    // A pending segment's preview is updated in place, and freezing it again does nothing.
    state.updateModelPreview(u"第二段"_qs, 1);
    state.freeze(1);
    EXPECT_EQ(state.pendingSegmentPreviews, (std::map<int, QString> { { 1, u"第二段"_qs } }));
    EXPECT_EQ(State(7), State(7));
}

// Previews as the stream reports them, from its queue.
struct Previews {
    struct Preview {
        int segment;
        std::optional<QString> text;
        bool available;
        bool operator==(const Preview&) const = default;
    };
    // The handler writes from the stream's queue while the test thread reads, so both sides take
    // this lock.
    std::mutex lock;
    std::vector<Preview> seen;

    // The handler keeps a bare pointer to this object. Previews must therefore outlive the stream,
    // which is why the tests declare it before the stream.
    Stream::PreviewHandler handler()
    {
        return [this](int segment, std::optional<QString> text, bool available) {
            const std::lock_guard guard(lock);
            seen.push_back({ segment, std::move(text), available });
        };
    }
    std::vector<Preview> taken()
    {
        const std::lock_guard guard(lock);
        return std::exchange(seen, {});
    }
};

AudioPcmBuffer buffer()
{
    const qint16 samples[] = { 1, 2, 3, 4 };
    return AudioPcmBuffer::fromInterleavedInt16(16000, 1, samples);
}

TEST(LiveSubtitleStream, OneRequestPerSegmentAndOnlyItsOwnResultsCount)
{
    ScriptedSpeechBackend backend;
    Previews previews;
    Stream stream(backend, LongSessionLanguage::zh, AppLanguage::en, 7, previews.handler());
    // Draining with no audio appended shows that the first request is opened at construction, not
    // at the first buffer.
    stream.drain();
    ASSERT_EQ(backend.recognizer->tasks.size(), 1u);
    EXPECT_EQ(backend.requestedLocales, std::vector<QString> { "zh-CN" });
    const auto first = backend.recognizer->tasks[0];
    EXPECT_TRUE(first->bufferRequest->options.requiresOnDeviceRecognition);
    EXPECT_TRUE(first->bufferRequest->options.shouldReportPartialResults);

    stream.append(buffer());
    stream.drain();
    EXPECT_EQ(first->bufferRequest->appendedBufferCount(), 1);

    // The result carries no segment number; the stream supplies 7, the index it was built with.
    first->deliver(u"你好"_qs, false);
    stream.drain();
    EXPECT_EQ(previews.taken(), (std::vector<Previews::Preview> { { 7, u"你好"_qs, true } }));

    stream.advanceSegment();
    stream.drain();
    // Advancing ends the old request's audio, cancels its task and opens a second request, whose
    // results count for segment 8.
    EXPECT_TRUE(first->bufferRequest->audioEnded());
    EXPECT_EQ(first->cancelCalls, 1);
    ASSERT_EQ(backend.recognizer->tasks.size(), 2u);
    const auto second = backend.recognizer->tasks[1];

    // A late result of the first request is dropped.
    first->deliver(u"旧的"_qs, false);
    second->deliver(u"新的"_qs, false);
    // A failure is passed on as no text and not available, the values with which the state falls
    // back to the model's preview.
    second->fail(1, "ended");
    stream.drain();
    EXPECT_EQ(previews.taken(),
        (std::vector<Previews::Preview> { { 8, u"新的"_qs, true }, { 8, std::nullopt, false } }));

    stream.stop();
    stream.drain();
    EXPECT_EQ(second->cancelCalls, 1);
    // After stop() nothing may come through: a final result, another segment and more audio leave
    // no preview and open no third request.
    second->deliver(u"停了"_qs, true);
    stream.advanceSegment();
    stream.append(buffer());
    stream.drain();
    EXPECT_TRUE(previews.taken().empty());
    EXPECT_EQ(backend.recognizer->tasks.size(), 2u);
}

TEST(LiveSubtitleStream, WithoutAUsableRecognizerEverySegmentIsReportedUnavailable)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedSpeechBackend&)> arrange;
    };
    const Case cases[] = {
        { "not authorised", [](ScriptedSpeechBackend& b) { b.status = SpeechAuthorizationStatus::denied; } },
        { "no recogniser for the locale", [](ScriptedSpeechBackend& b) { b.hasRecognizer = false; } },
        { "recogniser unavailable", [](ScriptedSpeechBackend& b) { b.recognizer->available = false; } },
        { "no on-device recognition", [](ScriptedSpeechBackend& b) { b.recognizer->onDevice = false; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSpeechBackend backend;
        c.arrange(backend);
        Previews previews;
        Stream stream(backend, LongSessionLanguage::en, AppLanguage::zhCN, 0, previews.handler());
        stream.append(buffer());
        stream.advanceSegment();
        stream.drain();
        EXPECT_EQ(previews.taken(),
            (std::vector<Previews::Preview> { { 0, std::nullopt, false }, { 1, std::nullopt, false } }));
        EXPECT_TRUE(backend.recognizer->tasks.empty());
    }
}

TEST(LiveSubtitleStream, ReleasingTheStreamEndsItsRequestAndDropsLateResults)
{
    ScriptedSpeechBackend backend;
    Previews previews;
    // Held by pointer so that the test can destroy the stream while the backend, the task and the
    // previews live on.
    auto stream = std::make_unique<Stream>(
        backend, LongSessionLanguage::mixed, AppLanguage::zhTW, 2, previews.handler());
    stream->drain();
    EXPECT_EQ(backend.requestedLocales, std::vector<QString> { "zh-TW" });
    ASSERT_EQ(backend.recognizer->tasks.size(), 1u);
    const auto task = backend.recognizer->tasks[0];
    stream.reset();
    // No drain is possible any more, so the destructor must have ended and cancelled the request
    // by the time it returns.
    EXPECT_TRUE(task->bufferRequest->audioEnded());
    EXPECT_EQ(task->cancelCalls, 1);
    task->deliver(u"迟到"_qs, true);
    EXPECT_TRUE(previews.taken().empty());
}

TEST(LiveSubtitleStream, LocaleFollowsTheSessionLanguageThenTheInterface)
{
    // zh and en fix the locale whatever the interface language is; for mixed the interface
    // decides, so mixed with zhTW gives zh-TW.
    EXPECT_EQ(Stream::localeIdentifier(LongSessionLanguage::zh, AppLanguage::en), "zh-CN");
    EXPECT_EQ(Stream::localeIdentifier(LongSessionLanguage::en, AppLanguage::zhTW), "en-US");
    EXPECT_EQ(Stream::localeIdentifier(LongSessionLanguage::mixed, AppLanguage::zhCN), "zh-CN");
    EXPECT_EQ(Stream::localeIdentifier(LongSessionLanguage::mixed, AppLanguage::zhTW), "zh-TW");
    EXPECT_EQ(Stream::localeIdentifier(LongSessionLanguage::mixed, AppLanguage::en), "en-US");
}

} // namespace
} // namespace velmora
