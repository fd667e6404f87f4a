/*
 * Pins down how running dictation audio is cut at pauses into clause files, and what is left over
 * as the tail. The fixture feeds a capture 0.1 s buffers of constant level and collects the
 * clauses its handler receives. stop() then yields a snapshot whose frame counts, tail and
 * outstanding clause are compared with those clauses. Only one clause may be outstanding: until
 * acknowledgeClause() is called, further audio gathers in the open clause. cleanup() removes the
 * clause folder through the file manager the capture was given.
 */
#include "SpokenSentences.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/recognition/ShortDictationClauseCapture.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/audio/TestAudio.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <mutex>

using namespace velmora;
using velmora::test::constantBuffer;
using velmora::test::sineBuffer;
using Capture = ShortDictationClauseCapture;

namespace {

constexpr double kRate = 16000;
constexpr quint32 kTenth = 1600; // frames of one 0.1 s buffer
// A constant 0.1 has an RMS of 0.1, which is -20 dBFS and well above the -42 dBFS up to which a
// buffer counts as silence.
constexpr float kSpeech = 0.1f;

// A stretch of constant-level 0.1 s buffers.
struct Stretch {
    float level;
    int tenths;
};

Stretch speech(int tenths)
{
    return { kSpeech, tenths };
}
Stretch silence(int tenths)
{
    return { 0.0f, tenths };
}

// The deletion gate's file system, whose removals can be made to fail.
class RefusingFileManager : public GateFileManager {
public:
    RefusingFileManager() : GateFileManager([] { return AppLanguage::en; }) { }
    std::expected<void, FileError> removeItem(const QString& path) override
    {
        // Returns before the base class is reached, so nothing is removed and the caller sees a
        // permission error.
        if (refuse)
            return std::unexpected(FileError::posix(EACCES, path));
        return GateFileManager::removeItem(path);
    }
    // Read at each removal, so a test can switch refusal on in the middle, after other captures
    // have been cleaned up normally.
    bool refuse = false;
};

class ClauseCaptureTest : public ::testing::Test {
protected:
    RefusingFileManager files;
    QTemporaryDir root;
    // Guards clauses between the handler and cut(), whichever thread the handler is called on. The
    // tests clear the list only between captures, when no handler can run.
    std::mutex mutex;
    std::vector<Capture::Clause> clauses;

    // The capture is ready by default because one that is not ready makes no cut. The handler
    // holds a pointer to the fixture, so a capture must not outlive the test.
    std::unique_ptr<Capture> make(bool livePreview = false, bool ready = true)
    {
        auto capture = std::make_unique<Capture>(root.path(), livePreview, files);
        capture->setHandler([this](const Capture::Clause& clause) {
            std::lock_guard lock(mutex);
            clauses.push_back(clause);
        });
        capture->setReady(ready);
        return capture;
    }

    // Every tenth is a separate append, so cuts can only fall on 0.1 s steps and the expected
    // positions can be written in tenths.
    static void feed(Capture& capture, std::initializer_list<Stretch> stretches)
    {
        for (const Stretch& s : stretches) {
            for (int i = 0; i < s.tenths; ++i)
                capture.append(constantBuffer(s.level, kTenth, kRate));
        }
    }

    // Returns a copy made under the lock, so that a test can index the result without holding the
    // mutex.
    std::vector<Capture::Clause> cut()
    {
        std::lock_guard lock(mutex);
        return clauses;
    }
};

// Turns a count of 0.1 s buffers into a frame position: 20 tenths are 32000 frames.
qint64 tenths(int n)
{
    return qint64(n) * kTenth;
}

} // namespace

TEST_F(ClauseCaptureTest, CutNeedsEnoughSpeechAndAPauseThatShrinksAsSpeechGrows)
{
    struct Case {
        const char* name;
        bool livePreview;
        int speechTenths;
        int pauseTenths;
        bool cuts;
    };
    // The pause that is needed falls in steps: 0.5 s from 1.2 s of speech, 0.3 s from 8 s and 0.2
    // s from 12 s. The rows sit on both sides of each step, such as 11.9 s and 12 s with the same
    // 0.2 s pause. A live preview raises the least speech from 1.2 s to 4.5 s.
    const Case cases[] = {
        { "1.2 s speech, 0.5 s pause", false, 12, 5, true },
        { "1.1 s speech, long pause", false, 11, 30, false },
        { "1.2 s speech, 0.4 s pause", false, 12, 4, false },
        { "live preview needs 4.5 s", true, 44, 30, false },
        { "live preview, 4.5 s speech", true, 45, 5, true },
        { "7.9 s speech, 0.4 s pause", false, 79, 4, false },
        { "8 s speech, 0.3 s pause", false, 80, 3, true },
        { "8 s speech, 0.2 s pause", false, 80, 2, false },
        { "11.9 s speech, 0.2 s pause", false, 119, 2, false },
        { "12 s speech, 0.2 s pause", false, 120, 2, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clauses.clear();
        auto capture = make(c.livePreview);
        // The 0.3 s in front must not count as speech. In the row with 1.1 s of speech it would
        // otherwise make 1.4 s, enough for a cut.
        feed(*capture, { silence(3), speech(c.speechTenths), silence(c.pauseTenths) });
        const Capture::StopSnapshot snapshot = capture->stop();
        const qint64 total = tenths(3 + c.speechTenths + c.pauseTenths);
        EXPECT_EQ(snapshot.totalFrames, total);
        EXPECT_FALSE(snapshot.failed);
        // Without a cut the whole recording is the tail: it starts at frame 0 and has a file of
        // its own.
        if (!c.cuts) {
            EXPECT_TRUE(cut().empty());
            EXPECT_EQ(snapshot.issuedClauseCount, 0);
            EXPECT_EQ(snapshot.tailStartFrame, 0);
            EXPECT_TRUE(snapshot.tailURL.has_value());
            continue;
        }
        ASSERT_EQ(cut().size(), 1u);
        const Capture::Clause clause = cut().front();
        EXPECT_EQ(clause.startFrame, 0);
        // The cut falls at the end of the buffer that completes the pause, so the pause belongs to
        // the clause. The first row gives 3 + 12 + 5 = 20 tenths, which is 32000 frames.
        EXPECT_EQ(clause.endFrame, total);
        EXPECT_DOUBLE_EQ(clause.sampleRate, kRate);
        EXPECT_DOUBLE_EQ(clause.leadingSilenceSeconds, 0.3);
        EXPECT_DOUBLE_EQ(clause.trailingSilenceSeconds, c.pauseTenths / 10.0);
        // A stop right after a cut leaves no tail.
        EXPECT_FALSE(snapshot.tailURL.has_value());
        EXPECT_EQ(snapshot.tailStartFrame, snapshot.totalFrames);
        EXPECT_EQ(snapshot.issuedClauseCount, 1);
        // Nothing has acknowledged the clause, so the snapshot still carries it and the caller can
        // pick it up after the stop.
        EXPECT_EQ(snapshot.unacknowledgedClause, clause);
        capture->cleanup();
    }
}

TEST_F(ClauseCaptureTest, ClausesAndTailHoldTheRecordingUnchangedWithoutGapOrOverlap)
{
    auto capture = make();
    // Building the capture does not create the folder; that waits until there is audio to write.
    EXPECT_FALSE(QFileInfo::exists(capture->directory()));
    // Sine speech, so that each file's samples can be traced to their place.
    std::vector<float> fed;
    quint32 frame = 0;
    const auto append = [&](float amplitude, int count) {
        for (int i = 0; i < count; ++i) {
            AudioPcmBuffer buffer = sineBuffer(440, amplitude, kTenth, kRate, frame);
            const auto samples = buffer.interleavedFloats();
            fed.insert(fed.end(), samples.begin(), samples.end());
            frame += kTenth;
            capture->append(buffer);
        }
    };
    append(0.2f, 15);
    append(0.0f, 6); // cut at the fifth silent buffer; the sixth opens clause-1
    // Without this the second stretch could not be cut, since the first clause would still be
    // outstanding.
    capture->acknowledgeClause();
    append(0.2f, 20);
    append(0.0f, 6);
    capture->acknowledgeClause();
    append(0.2f, 4);
    const Capture::StopSnapshot snapshot = capture->stop();

    const auto clauses = cut();
    ASSERT_EQ(clauses.size(), 2u);
    EXPECT_EQ(QFileInfo(clauses[0].url).fileName(), QStringLiteral("clause-0.wav"));
    EXPECT_EQ(QFileInfo(clauses[1].url).fileName(), QStringLiteral("clause-1.wav"));
    EXPECT_EQ(QFileInfo(clauses[0].url).absolutePath(), capture->directory());
    EXPECT_TRUE(QFileInfo(capture->directory()).fileName().startsWith(Capture::kDirectoryPrefix));
    EXPECT_EQ(clauses[0].endFrame, tenths(20));
    EXPECT_EQ(clauses[1].startFrame, tenths(20));
    EXPECT_DOUBLE_EQ(clauses[1].leadingSilenceSeconds, 0.1);
    // From tenth 20 the clause takes one silent, 20 loud and five silent buffers, so it ends at
    // 46. The tail keeps the last silent buffer and the four loud ones, which makes 51 in all.
    EXPECT_EQ(clauses[1].endFrame, tenths(46));
    ASSERT_TRUE(snapshot.tailURL.has_value());
    EXPECT_EQ(QFileInfo(*snapshot.tailURL).fileName(), QStringLiteral("clause-2.wav"));
    EXPECT_EQ(snapshot.tailStartFrame, clauses[1].endFrame);
    EXPECT_EQ(snapshot.totalFrames, qint64(fed.size()));
    EXPECT_DOUBLE_EQ(snapshot.tailLeadingSilenceSeconds, 0.1);
    EXPECT_DOUBLE_EQ(snapshot.sampleRate, kRate);
    EXPECT_EQ(snapshot.channelCount, 1u);
    // Both clauses were acknowledged before the stop, so none is left to hand over.
    EXPECT_FALSE(snapshot.unacknowledgedClause.has_value());

    std::vector<float> joined;
    for (const QString& path : { clauses[0].url, clauses[1].url, *snapshot.tailURL }) {
        auto samples = readWavSamples(path);
        ASSERT_TRUE(samples.has_value()) << path.toStdString();
        joined.insert(joined.end(), samples->begin(), samples->end());
    }
    // The comparison is exact and in recording order, so a lost, doubled or altered sample at
    // either seam shows up here.
    EXPECT_EQ(joined, fed);
    capture->cleanup();
}

TEST_F(ClauseCaptureTest, NoCutWhileNotReadyOrWithAClauseOutstandingThenTheNextQualifyingBufferTakesAll)
{
    {
        SCOPED_TRACE("not ready");
        clauses.clear();
        auto capture = make(false, false);
        feed(*capture, { speech(15), silence(20) });
        // Turning ready makes no cut by itself, or the clause below would end at tenth 35 instead
        // of 36.
        capture->setReady(true);
        // Trailing silence is already long enough: the very next buffer cuts.
        feed(*capture, { silence(1), speech(3) });
        const auto snapshot = capture->stop();
        ASSERT_EQ(cut().size(), 1u);
        EXPECT_EQ(cut()[0].startFrame, 0);
        EXPECT_EQ(cut()[0].endFrame, tenths(36));
        // Silence heard while the capture was not ready still counts: 2.0 s from before and 0.1 s
        // from the buffer that cuts.
        EXPECT_DOUBLE_EQ(cut()[0].trailingSilenceSeconds, 2.1);
        EXPECT_EQ(snapshot.tailStartFrame, tenths(36));
        capture->cleanup();
    }
    {
        SCOPED_TRACE("clause outstanding");
        clauses.clear();
        auto capture = make();
        feed(*capture, { speech(12), silence(5) });
        // Speech and pause are both long enough for a cut, but the first clause has not been
        // acknowledged, so all 50 buffers stay in the open clause.
        feed(*capture, { speech(30), silence(20) });
        capture->acknowledgeClause();
        feed(*capture, { silence(1), speech(2) });
        const auto snapshot = capture->stop();
        ASSERT_EQ(cut().size(), 2u);
        EXPECT_EQ(cut()[1].startFrame, tenths(17));
        // The first clause ends at tenth 17; the 50 buffers held back and the one after the
        // acknowledgement follow, which gives 68.
        EXPECT_EQ(cut()[1].endFrame, tenths(17 + 50 + 1));
        EXPECT_EQ(snapshot.issuedClauseCount, 2);
        EXPECT_EQ(snapshot.unacknowledgedClause, cut()[1]);
        capture->cleanup();
    }
}

TEST_F(ClauseCaptureTest, SilenceBeforeSpeechIsLeadingSilenceAndNeverCuts)
{
    auto capture = make();
    // Six seconds is longer than any pause the cut rules ask for, so only the lack of speech holds
    // the cut back.
    feed(*capture, { silence(60) });
    const auto snapshot = capture->stop();
    EXPECT_TRUE(cut().empty());
    EXPECT_TRUE(snapshot.tailURL.has_value());
    EXPECT_DOUBLE_EQ(snapshot.tailLeadingSilenceSeconds, 6.0);
    capture->cleanup();
}

TEST_F(ClauseCaptureTest, ALevelExactlyAtMinus42DbfsIsSilence)
{
    // 16 frames of 64-bit samples: the RMS of 16 equal values comes out
    // exactly as the value, so the level sits exactly on the threshold.
    const double rate = 160;
    const auto buffer = [rate](double value) {
        std::vector<double> samples(16, value);
        // The byte array copies the samples, eight bytes for each, so the local vector may go when
        // the lambda returns.
        return AudioPcmBuffer::fromInterleavedBytes(
            AudioFormat { rate, 1, AudioCommonFormat::pcmFormatFloat64, true },
            QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 8)));
    };
    struct Case {
        const char* name;
        double level;
        bool isSilence;
    };
    // nextafter gives the smallest double above the threshold, so the rows differ by a single
    // representable step. Speech is only what lies strictly above the level.
    const Case cases[] = {
        { "exactly at the threshold", Capture::kSpeechLevel, true },
        { "just above", std::nextafter(Capture::kSpeechLevel, 1.0), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clauses.clear();
        auto capture = make();
        // 16 frames at 160 Hz are again 0.1 s, so 12 loud and 5 quiet buffers just meet the 1.2 s
        // and 0.5 s a cut needs. If the five count as speech there is no pause, and no cut.
        for (int i = 0; i < 12; ++i)
            capture->append(buffer(0.1));
        for (int i = 0; i < 5; ++i)
            capture->append(buffer(c.level));
        capture->stop();
        EXPECT_EQ(cut().size(), c.isSilence ? 1u : 0u);
        capture->cleanup();
    }
}

TEST_F(ClauseCaptureTest, AnUnusableOrChangedBufferFailsTheCaptureForGood)
{
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        AudioPcmBuffer bad;
    };
    // The buffers differ from the good ones in format or content. The int16 value 3000 of 32768 is
    // about 0.09, as loud as speech, so it is the sample kind that rules that buffer out.
    const Case cases[] = {
        { "other sample rate", constantBuffer(kSpeech, kTenth, 48000) },
        { "other channel count", constantBuffer(kSpeech, kTenth, kRate, 2) },
        { "other sample kind",
            AudioPcmBuffer::fromInterleavedInt16(kRate, 1, std::vector<qint16>(kTenth, 3000)) },
        { "a sample that is not a number", constantBuffer(nan, kTenth, kRate) },
        { "no sample rate", constantBuffer(kSpeech, kTenth, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clauses.clear();
        auto capture = make();
        feed(*capture, { speech(12) });
        capture->append(c.bad);
        // Together with the audio before the bad buffer this would be 1.7 s of speech and a 1.0 s
        // pause, enough for a cut if the capture could recover.
        feed(*capture, { speech(5), silence(10) });
        const auto snapshot = capture->stop();
        EXPECT_TRUE(snapshot.failed);
        EXPECT_TRUE(cut().empty());
        // At most the 12 good buffers and the bad one are counted; nothing that comes after the
        // failure adds frames.
        EXPECT_LE(snapshot.totalFrames, tenths(13));
        capture->cleanup();
    }
}

TEST_F(ClauseCaptureTest, StopIsFixedByTheFirstCallAndEndsAdmission)
{
    auto empty = make();
    // A buffer without frames is not a recording: the snapshot stays at its defaults and no folder
    // appears.
    empty->append(constantBuffer(kSpeech, 0, kRate));
    const auto none = empty->stop();
    EXPECT_EQ(none, Capture::StopSnapshot {});
    // Arrives after the stop, so it may change neither the second snapshot nor the disk.
    empty->append(constantBuffer(kSpeech, kTenth, kRate));
    EXPECT_EQ(empty->stop(), none);
    EXPECT_FALSE(QFileInfo::exists(empty->directory()));

    auto capture = make();
    feed(*capture, { speech(3) });
    const auto first = capture->stop();
    // 2.0 s of speech and a 1.0 s pause would be cut at once if audio were still admitted.
    feed(*capture, { speech(20), silence(10) });
    EXPECT_EQ(capture->stop(), first);
    EXPECT_EQ(first.totalFrames, tenths(3));
    EXPECT_TRUE(cut().empty());
    capture->cleanup();
}

TEST_F(ClauseCaptureTest, CleanupRemovesTheClauseFolderThroughTheGate)
{
    auto capture = make();
    // Leaves one finished clause and audio after it. cleanup() is called without stop(), so it has
    // to deal with a capture that is still open.
    feed(*capture, { speech(12), silence(5), speech(2) });
    capture->cleanup();
    EXPECT_FALSE(QFileInfo::exists(capture->directory()));
    EXPECT_EQ(cut().size(), 1u);
    // Nothing else in the root is touched.
    EXPECT_TRUE(QFileInfo::exists(root.path()));

    // The gate removes through the file system the capture was handed: when
    // that refuses, the folder stays.
    files.refuse = true;
    auto refused = make();
    feed(*refused, { speech(12), silence(5), speech(2) });
    refused->cleanup();
    EXPECT_TRUE(QFileInfo::exists(refused->directory()));
}

TEST_F(ClauseCaptureTest, WithoutARootClauseFilesGoToThePrivateTemporaryFolder)
{
    Capture capture(std::nullopt, false, files);
    const QString privateFolder = AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolderPath();
    EXPECT_EQ(QFileInfo(capture.directory()).absolutePath(), privateFolder);
    capture.append(constantBuffer(kSpeech, kTenth, kRate));
    const auto snapshot = capture.stop();
    ASSERT_TRUE(snapshot.tailURL.has_value());
    EXPECT_TRUE(QFileInfo::exists(*snapshot.tailURL));
    // The folder holds recorded speech, so neither the group nor other users may read it.
    EXPECT_EQ(QFileInfo(privateFolder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // This folder lies outside root, so the fixture's temporary directory would not take it away.
    capture.cleanup();
    EXPECT_FALSE(QFileInfo::exists(capture.directory()));
}

TEST_F(ClauseCaptureTest, SpokenSentencesAreCutInThePausesBetweenThem)
{
    const QStringList texts {
        QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank"),
        QStringLiteral("Seven small boats sailed quietly across the harbour before sunrise"),
        QStringLiteral("Please remember to water the plants on the balcony every morning"),
    };
    auto spoken = velmora::test::SpokenSentences::make(root.path(), texts, 0.8);
    ASSERT_TRUE(spoken.has_value()) << "espeak-ng or sox failed";

    auto capture = make();
    const auto buffers = spoken->buffers(512);
    for (size_t i = 0; i < buffers.size(); ++i) {
        capture->append(buffers[i]);
        // Acknowledge as the recogniser would, a little after each cut.
        if (i % 20 == 0)
            capture->acknowledgeClause();
    }
    const auto snapshot = capture->stop();
    ASSERT_FALSE(snapshot.failed);

    const auto clauses = cut();
    // One clause per sentence: the last one ends in the closing pause.
    ASSERT_EQ(clauses.size(), texts.size());
    qint64 expectedStart = 0;
    for (size_t i = 0; i < clauses.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& sentence = spoken->sentences[i];
        EXPECT_EQ(clauses[i].startFrame, expectedStart);
        // The cut must fall after the last loud frame of its own sentence and before the first
        // loud frame of the next, so that no word is split or moved to a neighbour. Both frame
        // numbers count from the sentence's offset, which is why it is added.
        EXPECT_GT(clauses[i].endFrame, sentence.offset + sentence.lastLoudFrame);
        if (i + 1 < clauses.size()) {
            const auto& next = spoken->sentences[i + 1];
            EXPECT_LT(clauses[i].endFrame, next.offset + next.firstLoudFrame);
        }
        EXPECT_GE(clauses[i].trailingSilenceSeconds, 0.5);
        auto info = readWavInfo(clauses[i].url);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->frames, clauses[i].endFrame - clauses[i].startFrame);
        EXPECT_EQ(info->sampleRate, spoken->sampleRate);
        // The next clause must start exactly where this one ends, and after the last clause this
        // is where the tail starts.
        expectedStart = clauses[i].endFrame;
    }
    EXPECT_EQ(snapshot.tailStartFrame, expectedStart);
    EXPECT_EQ(snapshot.totalFrames, qint64(spoken->samples.size()));
    // A stop right on the last cut leaves no tail. If there is one, its file must hold exactly the
    // remaining frames.
    if (snapshot.tailURL) {
        auto tail = readWavInfo(*snapshot.tailURL);
        ASSERT_TRUE(tail.has_value());
        EXPECT_EQ(tail->frames, snapshot.totalFrames - snapshot.tailStartFrame);
    }
    capture->cleanup();
}
