/*
 * Checks when trailing segments of a Whisper transcript are cut for lying past the recorded audio,
 * when timing evidence counts as usable, and which language the JSON names. The cases feed
 * hand-written JSON in two shapes: command-line output in milliseconds and server output in
 * seconds, while audio durations are passed in milliseconds for both. Where text, times or
 * duration leave doubt, the raw text is expected back with a count of 0.
 */
#include "VelmoraTrovik/engines/whisper/WhisperTimelineEvidence.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Evidence = WhisperTimelineEvidence;

// Command-line JSON: two segments inside 4000 ms of audio, then a last one
// ending at `lastEnd` with the given tokens.
QByteArray cliJson(int lastEnd, const QByteArray& lastTokens)
{
    // lastTokens goes in verbatim, so it must itself be a JSON array. The texts keep their leading
    // space because the segments have to rebuild the raw transcript.
    return R"({"transcription":[
        {"text":" Hello","offsets":{"to":1500},"tokens":[{"text":" Hello","offsets":{"to":1500}}]},
        {"text":" world","offsets":{"to":3800},"tokens":[{"text":" world","offsets":{"to":3800}}]},
        {"text":" ghost words","offsets":{"to":)"
           + QByteArray::number(lastEnd) + R"(},"tokens":)" + lastTokens + "}]}";
}

// Both spoken tokens end after 9000 ms. The control token at 0 has to be ignored, or it would
// count as an early token and stop the cut.
const QByteArray kLateTokens =
    R"([{"text":"[_BEG_]","offsets":{"to":0}},{"text":" ghost","offsets":{"to":9100}},{"text":" words","offsets":{"to":9500}}])";

TEST(WhisperTimelineEvidenceTest, CutsOnlyTrailingSegmentsWhollyPastTheAudio)
{
    const QString raw = QStringLiteral(" Hello\n world\n ghost words");
    struct Case {
        const char* name;
        QByteArray json;
        QString text;
        int discarded;
    };
    // The limit is 4000 ms of audio plus 5000 ms of tolerance, and both the segment end and its
    // spoken tokens must lie past it. An end of 9500 with tokens at 9100 and 9500 is cut; a token
    // at 5400, or a segment end of exactly 9000, keeps the segment. An untimed token proves
    // nothing.
    const Case cases[] = {
        {"all tokens late", cliJson(9500, kLateTokens), QStringLiteral(" Hello\n world"), 1},
        {"one token near the end",
         cliJson(9500, R"([{"text":" ghost","offsets":{"to":5400}},{"text":" words","offsets":{"to":9500}}])"), raw, 0},
        {"segment end exactly at tolerance", cliJson(9000, kLateTokens), raw, 0},
        {"untimed token", cliJson(9500, R"([{"text":" ghost"},{"text":" words","offsets":{"to":9500}}])"), raw, 0},
        {"only control tokens", cliJson(9500, R"([{"text":"[_BEG_]","offsets":{"to":9500}}])"), raw, 0},
    };
    for (const Case& c : cases) {
        const auto result = Evidence::transcriptWithinAudioTimeline(raw, c.json, 4000);
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.discardedSegmentCount, c.discarded) << c.name;
    }
}

TEST(WhisperTimelineEvidenceTest, LeavesTextAloneWithoutProof)
{
    const QByteArray json = cliJson(9500, kLateTokens);
    const QString raw = QStringLiteral(" Hello\n world\n ghost words");
    const Evidence::TimelineValidationResult unchanged{raw, 0};
    EXPECT_EQ(Evidence::transcriptWithinAudioTimeline(raw, std::nullopt, 4000), unchanged);
    EXPECT_EQ(Evidence::transcriptWithinAudioTimeline(raw, json, std::nullopt), unchanged);
    // A duration of 0 counts as missing. Taken literally it would put the limit at 5000 ms and cut
    // the segment ending at 9500.
    EXPECT_EQ(Evidence::transcriptWithinAudioTimeline(raw, json, 0), unchanged);
    EXPECT_EQ(Evidence::transcriptWithinAudioTimeline(raw, QByteArray("[1]"), 4000), unchanged);
    const QString other = QStringLiteral("something else entirely");
    EXPECT_EQ(Evidence::transcriptWithinAudioTimeline(other, json, 4000),
              (Evidence::TimelineValidationResult{other, 0}));
    // Texts joined without a separator rebuild the raw text as well.
    EXPECT_EQ(Evidence::transcriptWithinAudioTimeline(QStringLiteral(" Hello world ghost words"), json, 4000).text,
              QStringLiteral(" Hello world"));
}

TEST(WhisperTimelineEvidenceTest, ServerWordsAttachOnlyWhenAllAreTimed)
{
    // Server shape: seconds. The last segment runs past 2 s of audio by more than 5 s.
    const QByteArray timed = R"({"text":" Hi\n late","segments":[
        {"text":" Hi","start":0.0,"end":1.0},{"text":" late","start":8.0,"end":9.0}],
        "words":[{"word":" Hi","start":0.1,"end":0.9},{"word":" late","start":8.1,"end":8.9}]})";
    const auto cut = Evidence::transcriptWithinAudioTimeline(QStringLiteral(" Hi\n late"), timed, 2000);
    EXPECT_EQ(cut.text, QStringLiteral(" Hi"));
    EXPECT_EQ(cut.discardedSegmentCount, 1);
    EXPECT_TRUE(Evidence::hasUsableTimelineEvidence(timed, 2000));

    QByteArray untimed = timed;
    // Only the first word loses its start, since no segment starts at 0.1. The late word keeps
    // both times, yet its segment now stays: one untimed word discredits the whole list.
    untimed.replace(R"("start":0.1,)", "");
    EXPECT_EQ(Evidence::transcriptWithinAudioTimeline(QStringLiteral(" Hi\n late"), untimed, 2000).discardedSegmentCount,
              0);
    EXPECT_FALSE(Evidence::hasUsableTimelineEvidence(untimed, 2000));
}

TEST(WhisperTimelineEvidenceTest, UsableEvidenceNeedsTextTimingAndDuration)
{
    struct Case {
        const char* name;
        QByteArray json;
        std::optional<double> duration;
        bool usable;
    };
    // Blank audio is usable even without a duration, while an error key rules the answer out. A
    // segment ending at 9 s is past 1 s of audio plus 5 s, and without words to confirm that the
    // evidence is refused.
    const Case cases[] = {
        {"blank audio", R"({"text":"[BLANK_AUDIO]"})", std::nullopt, true},
        {"error key", R"({"text":"","error":"failed"})", 1000, false},
        {"no duration", R"({"text":" a","segments":[{"text":" a","start":0,"end":0.5}]})", std::nullopt, false},
        {"timed segments", R"({"text":" a","segments":[{"text":" a","start":0,"end":0.5}]})", 1000, true},
        {"segment without end", R"({"text":" a","segments":[{"text":" a","start":0}]})", 1000, false},
        {"texts do not match", R"({"text":" b","segments":[{"text":" a","start":0,"end":0.5}]})", 1000, false},
        {"late segment without words", R"({"text":" a","segments":[{"text":" a","start":0,"end":9}]})", 1000, false},
        {"not json", "garbage", 1000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Evidence::hasUsableTimelineEvidence(c.json, c.duration), c.usable) << c.name;
}

TEST(WhisperTimelineEvidenceTest, DetectedLanguagePrefersResultAndSkipsAuto)
{
    struct Case {
        const char* json;
        std::optional<QString> language;
    };
    // A value that is blank, or auto in any letter case, gives way to the next key, so AUTO yields
    // to fr. Surrounding spaces are trimmed but letter case stays: "  De " becomes De.
    const Case cases[] = {
        {R"({"result":{"language":"  De "},"language":"en"})", QStringLiteral("De")},
        {R"({"result":{"language":"AUTO"},"detected_language":"fr"})", QStringLiteral("fr")},
        {R"({"detected_language":" ","language":"ja"})", QStringLiteral("ja")},
        {R"({"language":"Auto"})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Evidence::detectedLanguageIdentifier(c.json), c.language) << c.json;
}

} // namespace
} // namespace velmora
