/*
 * Checks what a long-session screen shows, stores and announces once the owners behind its model
 * have been written to. A typical test builds a screen over its own settings, moves it with
 * drivePhase() and calls on the owners, then reads projected values back or records signals.
 * Expected values sit in tables of cases; where one screen serves a whole table, a case writes
 * again what it depends on, because earlier rows leave their values behind. The tests towards the
 * end cover announcements: single writes, batches held back until they go out of scope, and
 * requests to the window about the history list.
 */
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/insights/InsightTestSupport.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "support/LongSessionHistoryListStandIn.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/LongSessionOwnersFixture.h"

#include <QFile>
#include <QMetaMethod>
#include <QMultiHash>
#include <QSet>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::test {
namespace {

// The storage keys are spelled out so that a test can plant and inspect the raw stored value,
// beside what the typed settings classes make of it.
const QString kLanguageKey = QStringLiteral("longSessionRecognitionLanguage");
const QString kEngineKey = QStringLiteral("longSessionDeliveryEngine");
const QString kLiveInsightsKey = QStringLiteral("longSessionLiveInsightsEnabled");

// A transcript of one sentence, and stored insights with one final note
// that quotes it.
const QString kNoteQuote = QStringLiteral("接口下周三冻结。");

// The item quotes kNoteQuote, so it fits a transcript made of that sentence. A test can change one
// field of the returned state, for example empty finalItems, to get a state that differs in
// nothing else.
LongSessionInsightState finalNote()
{
    LongSessionInsightState state;
    state.phase = QStringLiteral("completed");
    state.finalItems = QList<LongSessionInsightItem> { quotedItem(1, QStringLiteral("接口冻结"), QString(),
        kNoteQuote, 0, LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1) };
    state.finalNotesGenerated = false;
    return state;
}

// A final run's progress report: `done` of `total` windows.
LongSessionPostMeetingExtractionProgress windows(qint64 done, qint64 total)
{
    // Fields not set here keep their defaults, so two reports made by this function differ in
    // these two counts alone.
    LongSessionPostMeetingExtractionProgress progress;
    progress.completedWindowCount = done;
    progress.totalWindowCount = total;
    return progress;
}

// One text in the three interface languages.
struct Texts {
    QString zhCN;
    QString zhTW;
    QString en;

    // Any language other than the two Chinese ones gets the English text, so a further language in
    // kAllAppLanguages would be compared with English.
    QString in(AppLanguage language) const
    {
        return language == AppLanguage::zhCN ? zhCN : language == AppLanguage::zhTW ? zhTW : en;
    }
};

// The screen over real settings in a private home; its interface language is
// the fixture's `language`.
class LongSessionScreenState : public StoreTest {
protected:
    // The language goes in as a callback that reads the fixture's member, so assigning `language`
    // affects screens that already exist. The callback captures the fixture, which outlives a
    // screen made in a test body.
    std::unique_ptr<test::ProjectedLongSessionModel> makeScreen()
    {
        return std::make_unique<test::ProjectedLongSessionModel>(base(),
            LongSessionViewModel::Environment { defaults(), *settings, [this] { return language; }, clock,
                QTimeZone(QByteArrayLiteral("Asia/Shanghai")), QStringLiteral("en_US_POSIX") });
    }
    // The same defaults are given to the screen. A value set here before makeScreen() is what the
    // screen starts from, and a value read here afterwards is what the screen wrote.
    UserDefaults& defaults() { return settings->defaults(); }

    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    AppLanguage language = AppLanguage::en;
};

TEST_F(LongSessionScreenState, AFreshScreenIsIdleWithAFlatWaveformAndAnUnstartedBatch)
{
    const Texts idle { QStringLiteral("空闲。开始后将边录边分段转写（本地引擎）。"),
        QStringLiteral("閒置。開始後將邊錄邊分段轉寫（本機引擎）。"),
        QStringLiteral("Idle. Recording will stream text via local segment transcription.") };
    // The language is set before the screen is built, so this covers the first rendering of the
    // line. Switching the language under a living screen is covered by the status line test.
    for (const AppLanguage lang : kAllAppLanguages) {
        SCOPED_TRACE(toString(lang).toStdString());
        language = lang;
        const auto screen = makeScreen();
        EXPECT_EQ(screen->phase(), LongSessionPhase::idle);
        EXPECT_EQ(screen->statusDetail(), idle.in(lang));
        // 120 bars at 2.0, the floor that the bar height test below expects for silence.
        EXPECT_EQ(screen->inputLevels(), QList<float>(120, 2.0f));
        EXPECT_FALSE(screen->retainAudioForRetry());
        const LongSessionFolderInsightBatchProgress& batch = screen->insights().folderInsightBatch();
        EXPECT_EQ(batch.outcome, QStringLiteral("notStarted"));
        EXPECT_FALSE(batch.running);
        EXPECT_FALSE(batch.batchID.isNull());
        EXPECT_EQ(batch.total, 0);
        EXPECT_TRUE(batch.entries.isEmpty());
    }
    // Each screen's batch has an id of its own.
    EXPECT_NE(makeScreen()->insights().folderInsightBatch().batchID,
        makeScreen()->insights().folderInsightBatch().batchID);
}

// Building a screen translates the stored text into one of its own values without touching
// storage. Writing is left to the moment a language is chosen.
TEST_F(LongSessionScreenState, TheStoredLanguageIsReadAsItsLanguageAndWrittenOnlyWhenPersisted)
{
    // `stored` is the raw text and `raw` what the screen makes of it. The "EN-us" row shows case
    // and region being ignored. "auto" and an absent value both give "mixed", while "ja" ends up
    // as "zh", so an unexpected language is not treated like an absent one.
    const struct {
        std::optional<QString> stored;
        QString raw;
    } cases[] = {
        { QStringLiteral("auto"), QStringLiteral("mixed") },
        { QStringLiteral("EN-us"), QStringLiteral("en") },
        { QStringLiteral("ja"), QStringLiteral("zh") },
        { QStringLiteral("zh"), QStringLiteral("zh") },
        { QString(), QStringLiteral("mixed") },
        { std::nullopt, QStringLiteral("mixed") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->toStdString() : "absent");
        // The settings are shared by all the rows, so the absent case has to remove the key;
        // otherwise it would find what the row before it wrote.
        if (c.stored)
            ASSERT_TRUE(defaults().set(kLanguageKey, *c.stored));
        else
            ASSERT_TRUE(defaults().remove(kLanguageKey));
        const auto screen = makeScreen();
        EXPECT_EQ(screen->recognitionLanguageRaw(), c.raw);
        // Reading leaves the stored value as it was.
        EXPECT_EQ(defaults().string(kLanguageKey), c.stored);
        // Chooses the language that is already on screen, and the write still has to happen. With
        // "ja" stored the screen shows "zh", and this call replaces "ja" by "zh". Skipping a value
        // equal to the shown one would leave the old text in storage.
        test::owners(*screen).binding().recognitionLanguageChosen(screen->recognitionLanguageRaw());
        EXPECT_EQ(defaults().string(kLanguageKey), c.raw);
    }
    // A language chosen is shown and stored.
    const auto screen = makeScreen();
    test::owners(*screen).binding().recognitionLanguageChosen(QStringLiteral("en"));
    EXPECT_EQ(screen->recognitionLanguageRaw(), QStringLiteral("en"));
    EXPECT_EQ(LongSessionSettings(defaults()).recognitionLanguageStorage(), QStringLiteral("en"));
}

TEST_F(LongSessionScreenState, TheStatusLineFollowsThePhaseAndShowsAnErrorOnlyWhereItBelongs)
{
    const Texts ended { QStringLiteral("本段会话已结束。"), QStringLiteral("本段工作階段已結束。"),
        QStringLiteral("Session ended.") };
    // An error given as plain text is not translated, so the three languages share one string.
    const Texts error { QStringLiteral("磁盘已满"), QStringLiteral("磁盘已满"), QStringLiteral("磁盘已满") };
    // The rows settle which text wins. Recording and completed keep their own line even with an
    // error set, while incomplete, failed and cancelled give way to it. Failed without an error
    // falls back to the line of an ended session. The incomplete line reads 0% with no finished
    // segments and 100% with 7; this test counts no total.
    const struct {
        const char* name;
        LongSessionPhase phase;
        bool withError;
        int segments;
        Texts expected;
    } cases[] = {
        { "recording", LongSessionPhase::recording, true, 0,
            { QStringLiteral("录音中 · 正在边录边分段转写。"),
                QStringLiteral("錄音中 · 正在邊錄邊分段轉寫。"),
                QStringLiteral("Recording · transcribing segment by segment.") } },
        { "paused", LongSessionPhase::paused, false, 0,
            { QStringLiteral("已暂停 · 点击继续恢复录音。"), QStringLiteral("已暫停 · 點擊繼續恢復錄音。"),
                QStringLiteral("Paused · tap resume to continue.") } },
        { "draining: one Chinese text", LongSessionPhase::draining, false, 3,
            { QStringLiteral("已停止，正在收尾…"), QStringLiteral("已停止，正在收尾…"),
                QStringLiteral("Stopped — finishing…") } },
        { "completed ignores the error", LongSessionPhase::completed, true, 3, ended },
        { "incomplete before any segment", LongSessionPhase::incomplete, false, 0,
            { QStringLiteral("转写未完成 · 0%"), QStringLiteral("轉寫未完成 · 0%"),
                QStringLiteral("Incomplete · 0%") } },
        { "incomplete after 7 segments", LongSessionPhase::incomplete, false, 7,
            { QStringLiteral("转写未完成 · 100%"), QStringLiteral("轉寫未完成 · 100%"),
                QStringLiteral("Incomplete · 100%") } },
        { "incomplete with an error", LongSessionPhase::incomplete, true, 7, error },
        { "failed with an error", LongSessionPhase::failed, true, 0, error },
        { "failed without one", LongSessionPhase::failed, false, 0, ended },
        { "cancelled without one", LongSessionPhase::cancelled, false, 0,
            { QStringLiteral("已取消 · 已落盘原文已保留"), QStringLiteral("已取消 · 已落盤原文已保留"),
                QStringLiteral("Cancelled · saved transcript kept") } },
        { "cancelled with an error", LongSessionPhase::cancelled, true, 0, error },
    };
    const auto screen = makeScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::drivePhase(*screen, c.phase);
        test::owners(*screen).transcript().segmentsDone(c.segments);
        test::owners(*screen).binding().errorReported(
            c.withError ? std::optional<LongSessionMessage>(error.zhCN) : std::nullopt);
        // Comes after the three writes because this call is what recomputes the line. One screen
        // serves all the rows, so the phase, the segment count and the error are set each time,
        // and std::nullopt clears the error of the row before.
        test::owners(*screen).binding().statusChanged();
        // Rendered when read: a language switch shows the line anew.
        for (const AppLanguage lang : kAllAppLanguages) {
            language = lang;
            EXPECT_EQ(screen->statusDetail(), c.expected.in(lang)) << toString(lang).toStdString();
        }
    }
    // Nothing recomputes the line but the refresh.
    test::drivePhase(*screen, LongSessionPhase::recording);
    // The last row left the error on the line. In the recording phase a refresh would hide it, as
    // the first row shows, but drivePhase() alone does not refresh, so the error is still there.
    EXPECT_EQ(screen->statusDetail(), error.en);
}

TEST_F(LongSessionScreenState, DiscardingIsRefusedWhileTheHistoryShowsAndThenFollowsTheSessionOnScreen)
{
    // With the list closed, one sign of a session is enough: a live phase, a bound directory or an
    // opened row. With the list shown, neither a recording nor a bound session helps. `arrange`
    // receives the list too, because its visibility is not the screen's own state and is passed to
    // canDiscardCurrentSession().
    const struct {
        const char* name;
        std::function<void(LongSessionSessionModel&, LongSessionHistoryListStandIn&)> arrange;
        bool allowed;
    } cases[] = {
        { "nothing on screen", [](LongSessionSessionModel&, auto&) {}, false },
        { "the history over a live recording",
            [](LongSessionSessionModel& m, LongSessionHistoryListStandIn& list) {
                test::drivePhase(m, LongSessionPhase::recording);
                list.setShown(true);
            },
            false },
        { "the history over a bound session",
            [](LongSessionSessionModel& m, LongSessionHistoryListStandIn& list) {
                test::owners(m).binding().sessionShownBound(QStringLiteral("/tmp/a"), std::nullopt);
                list.setShown(true);
            },
            false },
        { "a live recording",
            [](LongSessionSessionModel& m, auto&) { test::drivePhase(m, LongSessionPhase::paused); },
            true },
        { "an active directory",
            [](LongSessionSessionModel& m, auto&) {
                test::owners(m).binding().sessionShownBound(QStringLiteral("/tmp/a"), std::nullopt);
            },
            true },
        { "an opened history row",
            [](LongSessionSessionModel& m, auto&) {
                // A default-constructed item will do, since the answer depends on a row being open
                // and not on its content.
                test::owners(m).history().rowChosen(LongSessionTranscriptStore::HistoryItem {});
            },
            true },
        { "a bound import",
            [](LongSessionSessionModel& m, auto&) {
                test::owners(m).binding().sessionShownBound(
                    QStringLiteral("/tmp/a"), LongSessionSessionOrigin::file);
            },
            true },
    };
    for (const auto& c : cases) {
        // A fresh screen for each case: a directory or a row left from an earlier one would allow
        // discarding and hide a wrong answer.
        const auto screen = makeScreen();
        LongSessionHistoryListStandIn list { *screen };
        c.arrange(*screen, list);
        EXPECT_EQ(screen->canDiscardCurrentSession(list), c.allowed) << c.name;
    }
}

TEST_F(LongSessionScreenState, AResumeNeedsTheSourceAudioWhichIsLookedForAgainAtEveryAssignment)
{
    const Store store = createdStore();
    const QString audio = home.root() + QStringLiteral("/meeting.m4a");
    {
        // The block closes the file, so its bytes are written out before the store copies it.
        // Plain text can stand for audio here, because the question below is whether the file
        // exists.
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really audio");
    }
    // The result holds the path of the stored copy, which is the file removed and restored below;
    // the original stays where it is. The assertion keeps a failed result from being dereferenced.
    const Result<QString> copy = store.persistSourceAudio(audio);
    ASSERT_TRUE(copy);

    const auto screen = makeScreen();
    test::drivePhase(*screen, LongSessionPhase::incomplete);
    QSignalSpy status(&screen->screen(), &LongSessionViewModel::statusChanged);
    test::owners(*screen).binding().resumableSessionFound(store.directory());
    EXPECT_TRUE(screen->hasSourceAudioFile());
    EXPECT_TRUE(screen->canResumeFileSession());
    // Two properties change here, the directory and the audio flag, but both belong to the status
    // group, so one group signal is expected.
    EXPECT_EQ(status.count(), 1) << "the directory and the audio, in one announcement each";
    status.clear();

    // The same directory again, audio unchanged: looked for, nothing to say.
    test::owners(*screen).binding().resumableSessionFound(store.directory());
    EXPECT_EQ(status.count(), 0);

    ASSERT_TRUE(QFile::remove(*copy));
    // The directory equals the one already held, yet the disk has to be looked at again. Returning
    // early on an equal value would go on offering a resume for audio that has been deleted. The
    // flag is the one thing that changes, which gives one signal.
    test::owners(*screen).binding().resumableSessionFound(store.directory());
    EXPECT_FALSE(screen->hasSourceAudioFile());
    EXPECT_FALSE(screen->canResumeFileSession());
    EXPECT_EQ(status.count(), 1);

    // Only a stopped transcription resumes.
    QFile::copy(audio, *copy);
    // The original has just been copied back to the stored path. This call repeats the search
    // without assigning a directory.
    test::owners(*screen).binding().sourceAudioLookedForAgain();
    ASSERT_TRUE(screen->hasSourceAudioFile());
    // With the directory and the audio in place, the phase decides. Of these four only failed
    // allows a resume, as incomplete did above; a completed, running or cancelled session does
    // not.
    for (const LongSessionPhase phase : { LongSessionPhase::failed, LongSessionPhase::completed,
             LongSessionPhase::recording, LongSessionPhase::cancelled }) {
        test::drivePhase(*screen, phase);
        EXPECT_EQ(screen->canResumeFileSession(), phase == LongSessionPhase::failed)
            << toString(phase).toStdString();
    }
    // Clearing the directory clears the audio flag as well, although the file is still on disk.
    test::owners(*screen).binding().resumableSessionFound(std::nullopt);
    EXPECT_FALSE(screen->hasSourceAudioFile());
}

TEST_F(LongSessionScreenState, LiveActivityShowsInlineOnlyWhileRecordingWithSegmentsQueued)
{
    // In these rows `capture` needs live mode and a phase that has not ended, `pending` also needs
    // a queue above zero, and `inline_` narrows that to recording. Paused with 2 queued is
    // therefore pending but not inline, and file mode with 2 queued is none of the three.
    const struct {
        LongSessionMode mode;
        LongSessionPhase phase;
        int queued;
        bool capture;
        bool pending;
        bool inline_;
    } cases[] = {
        { LongSessionMode::live, LongSessionPhase::paused, 2, true, true, false },
        { LongSessionMode::live, LongSessionPhase::recording, 2, true, true, true },
        { LongSessionMode::live, LongSessionPhase::draining, 1, true, true, false },
        { LongSessionMode::live, LongSessionPhase::recording, 0, true, false, false },
        { LongSessionMode::file, LongSessionPhase::recording, 2, false, false, false },
        { LongSessionMode::live, LongSessionPhase::completed, 2, false, false, false },
    };
    const auto screen = makeScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.phase).toStdString() + " queued " + std::to_string(c.queued));
        test::owners(*screen).binding().modeSwitched(c.mode);
        test::drivePhase(*screen, c.phase);
        test::owners(*screen).transcript().segmentsWaiting(c.queued);
        EXPECT_EQ(screen->isLiveCaptureActive(), c.capture);
        EXPECT_EQ(screen->hasPendingLiveTranscription(), c.pending);
        EXPECT_EQ(screen->showsInlineLiveTranscriptionActivity(), c.inline_);
    }
}

TEST_F(LongSessionScreenState, TheFileProgressFractionStaysWithinZeroAndOne)
{
    // A total of zero gives 0 instead of a division by zero, even with 3 done. Counts outside the
    // range are held at its ends: 5 of 4 gives 1 and -1 of 4 gives 0.
    const struct {
        int done;
        int total;
        double fraction;
    } cases[]
        = { { 0, 0, 0.0 }, { 3, 0, 0.0 }, { 5, 4, 1.0 }, { 1, 4, 0.25 }, { -1, 4, 0.0 }, { 4, 4, 1.0 } };
    const auto screen = makeScreen();
    for (const auto& c : cases) {
        test::owners(*screen).fileImport().transcriptionCounted(c.done, c.total);
        EXPECT_DOUBLE_EQ(screen->fileProgressFraction(), c.fraction) << c.done << " of " << c.total;
    }
}

TEST(LongSessionScreenDurations, ElapsedTimesAreWholeSecondsInMinutesOrHours)
{
    // Fractions are cut, not rounded, so 3599.9 stays at 59:59. Under an hour the minutes take two
    // digits: 425 is 7 times 60 plus 5. From an hour on the hours are not padded: 3723 is 3600
    // plus 120 plus 3. Negative values and NaN read as zero. The largest value, 9.2e18 seconds, is
    // 2555555555555555 hours with 2000 seconds left over, which is the 33:20 at the end.
    const struct {
        double seconds;
        QString text;
    } cases[] = {
        { -5, QStringLiteral("00:00") },
        { 0, QStringLiteral("00:00") },
        { 425, QStringLiteral("07:05") },
        { 3599.9, QStringLiteral("59:59") },
        { 3600, QStringLiteral("1:00:00") },
        { 3723, QStringLiteral("1:02:03") },
        { std::numeric_limits<double>::quiet_NaN(), QStringLiteral("00:00") },
        { -std::numeric_limits<double>::infinity(), QStringLiteral("00:00") },
        // Beyond the integer range the seconds stop at 9.2e18.
        { std::numeric_limits<double>::infinity(), QStringLiteral("2555555555555555:33:20") },
        { 1e300, QStringLiteral("2555555555555555:33:20") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LongSessionViewModel::formatElapsed(c.seconds), c.text) << c.seconds;
}

TEST_F(LongSessionScreenState, AContinuationShowsItsOwnTimeBesideTheTotal)
{
    // With a base of 3600 and 3792 elapsed, this recording has 192 seconds, or 03:12, and the
    // total is 1:03:12. Without a base both texts are the plain elapsed time. With a base of 100
    // and 40 elapsed, the difference of -60 is held at zero.
    const struct {
        AppLanguage language;
        std::optional<double> base;
        double elapsed;
        QString duration;
        QString current;
    } cases[] = {
        { AppLanguage::en, 3600, 3792, QStringLiteral("This recording 03:12 · Total 1:03:12"),
            QStringLiteral("03:12") },
        { AppLanguage::zhCN, 3600, 3792, QStringLiteral("本次 03:12 · 累计 1:03:12"),
            QStringLiteral("03:12") },
        { AppLanguage::zhTW, 3600, 3792, QStringLiteral("本次 03:12 · 累計 1:03:12"),
            QStringLiteral("03:12") },
        { AppLanguage::en, std::nullopt, 3792, QStringLiteral("1:03:12"), QStringLiteral("1:03:12") },
        // A base past the elapsed time never shows a negative time.
        { AppLanguage::en, 100, 40, QStringLiteral("This recording 00:00 · Total 00:40"),
            QStringLiteral("00:00") },
    };
    const auto screen = makeScreen();
    for (const auto& c : cases) {
        // The rows share one screen, so a row without a base has to drop the one that the row
        // before it set.
        if (c.base)
            test::owners(*screen).binding().continuationTimeBegan(*c.base);
        else
            test::owners(*screen).binding().continuationTimeDropped();
        test::owners(*screen).binding().elapsedMeasured(c.elapsed);
        // The language of this text comes from the argument. The fixture's `language` stays
        // English throughout, so the Chinese rows would fail if the screen's own language were
        // used.
        EXPECT_EQ(screen->formattedRecordingDuration(c.language), c.duration);
        EXPECT_EQ(screen->formattedCurrentRecordingElapsed(), c.current);
    }
}

TEST(LongSessionScreenWaveform, BarHeightsRiseFromTwoToTwentyThreeAndAHalf)
{
    // Levels up to 0.04 stay on the floor of 2 and levels from 1 on stay at 23.5. The middle rows
    // pin a curve: a straight line from 0.04 to 1 would give 7.375 at 0.28 and 12.75 at 0.52, both
    // outside the tolerance of 0.01. NaN takes the top height, not the floor.
    const struct {
        float level;
        double height;
    } cases[] = {
        { 0.04f, 2.0 },
        { -1.0f, 2.0 },
        { 0.0f, 2.0 },
        { 0.28f, 7.76 },
        { 0.52f, 13.13 },
        { 1.0f, 23.5 },
        { 7.0f, 23.5 },
        { std::numeric_limits<float>::quiet_NaN(), 23.5 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(LongSessionViewModel::liveWaveformBarHeight(c.level), c.height, 0.01) << c.level;
}

TEST_F(LongSessionScreenState, TheWaveformKeepsTheNewest120Bars)
{
    const auto screen = makeScreen();
    // 130 levels arrive behind the 120 flat bars of a fresh screen. Keeping the newest 120 pushes
    // out the flat bars and then levels 0 to 9.
    for (int i = 0; i < 130; ++i)
        test::owners(*screen).transcript().inputLevelHeard(static_cast<float>(i) / 130.0f, {}, 0);
    const QList<float>& bars = screen->inputLevels();
    ASSERT_EQ(bars.size(), 120);
    // Level 10 is the oldest one kept and 129 the newest. The heights can be compared exactly
    // because the same float division goes through the same function. inputLevel() further down
    // gives the last raw level, not its height.
    EXPECT_EQ(bars.first(), LongSessionViewModel::liveWaveformBarHeight(10.0f / 130.0f));
    EXPECT_EQ(bars.last(), LongSessionViewModel::liveWaveformBarHeight(129.0f / 130.0f));
    EXPECT_FLOAT_EQ(screen->inputLevel(), 129.0f / 130.0f);
}

TEST(LongSessionScreenWaveform, TheIdleFallbackIsASlowWaveBetweenTwoAndFiveEightySeven)
{
    const QList<float> idle(120, 2.0f);
    constexpr double kPeriod = 1.6;
    // The time one bar lags behind the bar before it.
    const double lag = 0.35 / (2.0 * std::numbers::pi) * kPeriod;
    for (const double t : { 0.0, 0.13, 0.4, 0.9, 1.55, 7.3 }) {
        SCOPED_TRACE(t);
        const QList<float> bars = LongSessionViewModel::fallbackWaveformLevels(idle, t);
        ASSERT_EQ(bars.size(), idle.size());
        // Two more samples test the shape without repeating the formula. A full period later the
        // bars have to be the same again.
        const QList<float> later = LongSessionViewModel::fallbackWaveformLevels(idle, t + kPeriod);
        // One lag later the pattern has moved by one bar: bar i now equals bar i - 1 then, so the
        // wave travels towards the first bar. The first bar has no neighbour before it and is
        // skipped in that comparison.
        const QList<float> shifted = LongSessionViewModel::fallbackWaveformLevels(idle, t + lag);
        for (qsizetype i = 0; i < bars.size(); ++i) {
            EXPECT_GE(bars[i], 2.0f);
            // The upper bound gets a small allowance for float rounding, while the floor of 2 has
            // to hold exactly.
            EXPECT_LE(bars[i], 5.87f + 1e-5f);
            EXPECT_NEAR(bars[i], later[i], 1e-4) << "bar " << i;
            if (i > 0) {
                EXPECT_NEAR(bars[i], shifted[i - 1], 1e-4) << "bar " << i;
            }
        }
    }
    // The crest of the first bar, a quarter period in: the amplitude floor.
    const QList<float> crest = LongSessionViewModel::fallbackWaveformLevels(idle, kPeriod / 4);
    // An idle bar is 2 high, so 40 % of its height over 2 is nothing and the smallest swing of
    // 3.87 applies. The comparison is exact, hence the sum is formed in double and narrowed to
    // float once.
    EXPECT_EQ(crest.first(), static_cast<float>(2.0 + 3.8699999999999997));
    // A tall bar swings by 40 % of its height over 2, within the ceiling.
    const QList<float> tall = LongSessionViewModel::fallbackWaveformLevels({ 12.0f, 20.0f }, kPeriod / 4);
    // For a height of 12 the swing is 4, just above the smallest swing of 3.87, and the crest is
    // 16. For 20 the full swing of 7.2 would lead to 27.2, so the ceiling of 23.5 cuts it off.
    EXPECT_NEAR(tall[0], 12.0 + (12.0 - 2.0) * 0.4, 1e-4);
    EXPECT_EQ(tall[1], 23.5f);
}

TEST_F(LongSessionScreenState, ChoosingAnEngineStoresItThroughTheSharedSettingsAndAnnouncesOnBoth)
{
    // Planted before the screen is built, so that the first call below has an existing choice it
    // could wrongly overwrite.
    ASSERT_TRUE(defaults().set(kEngineKey, QStringLiteral("qwen3Asr")));
    const auto screen = makeScreen();
    QSignalSpy screenStatus(&screen->screen(), &LongSessionViewModel::statusChanged);
    QSignalSpy settingsChange(settings.get(), &AppSettings::objectWillChange);

    // An absent engine counts as no choice at all. It does not clear the stored one, and neither
    // the screen nor the settings announce anything.
    test::owners(*screen).binding().engineChosen(std::nullopt);
    EXPECT_EQ(defaults().string(kEngineKey), QStringLiteral("qwen3Asr"));
    EXPECT_EQ(screenStatus.count(), 0);
    EXPECT_EQ(settingsChange.count(), 0);

    // The choice is checked in the raw storage, in the getter of the shared settings object and in
    // its change signal. Writing to the defaults alone would store the engine but leave listeners
    // of that object unaware.
    test::owners(*screen).binding().engineChosen(LongSessionEngine::whisper);
    EXPECT_EQ(defaults().string(kEngineKey), QStringLiteral("whisper"));
    EXPECT_EQ(settings->longSessionDeliveryEngine(), LongSessionEngine::whisper);
    EXPECT_EQ(screenStatus.count(), 1);
    EXPECT_EQ(settingsChange.count(), 1);
}

TEST_F(LongSessionScreenState, TheLiveInsightsSwitchIsReadAtStartAndWrittenBackAtEveryAssignment)
{
    // Asked before this test stores anything, so the answer is the default and not a leftover.
    EXPECT_FALSE(makeScreen()->liveInsightsEnabled()) << "the launch registration";
    ASSERT_TRUE(defaults().set(kLiveInsightsKey, true));
    const auto screen = makeScreen();
    EXPECT_TRUE(screen->liveInsightsEnabled());

    // Changed elsewhere meanwhile: the same value assigned again is stored
    // again, and the screen, which shows nothing new, stays quiet.
    ASSERT_TRUE(defaults().set(kLiveInsightsKey, false));
    // The screen now holds true and storage holds false. Assigning true changes nothing on screen,
    // so no signal is due, but the write has to happen all the same, or the next screen would
    // start from false.
    QSignalSpy insights(&screen->screen(), &LongSessionViewModel::insightsChanged);
    test::owners(*screen).insights().liveInsightsSwitched(true);
    EXPECT_TRUE(LongSessionSettings(defaults()).liveInsightsEnabled());
    EXPECT_EQ(insights.count(), 0);

    test::owners(*screen).insights().liveInsightsSwitched(false);
    EXPECT_FALSE(LongSessionSettings(defaults()).liveInsightsEnabled());
    EXPECT_EQ(insights.count(), 1);
}

// Every notifier of the screen and its faces (a signal without arguments
// whose name ends in "Changed" and that is not a group's), with how often
// each fired.
class NotifierLog {
public:
    // Finds the notifiers through the meta-objects, so a new property is watched without an edit
    // here. Starting at methodOffset() leaves out inherited signals. The names carry no face
    // prefix, so notifiers of the same name on two faces would look alike in the result.
    explicit NotifierLog(const LongSessionViewModel& screen)
    {
        for (const QObject* face :
            std::initializer_list<const QObject*> { &screen, &screen.history(), &screen.insights() }) {
            const QMetaObject& meta = *face->metaObject();
            for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
                const QMetaMethod method = meta.method(i);
                const QByteArray name = method.name();
                if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0
                    && name.endsWith("Changed") && !kGroupSignals.contains(name))
                    m_spies.emplace_back(name, std::make_unique<QSignalSpy>(face, method));
            }
        }
    }
    int notifierCount() const { return static_cast<int>(m_spies.size()); }
    // The name of each notifier as often as it fired since the last clear.
    QList<QByteArray> fired() const
    {
        // Walks the spies, not the time line: names come out in the order the notifiers are
        // declared, the screen's first, then those of history and insights, with repeats side by
        // side. Tests that care about timing append to a list from slots instead.
        QList<QByteArray> names;
        for (const auto& [name, spy] : m_spies)
            for (qsizetype i = 0; i < spy->count(); ++i)
                names.append(name);
        return names;
    }
    void clear()
    {
        for (const auto& entry : m_spies)
            entry.second->clear();
    }

private:
    inline static const QSet<QByteArray> kGroupSignals { "statusChanged", "structureChanged", "insightsChanged",
        "historyChanged", "metricsChanged", "fileProgressChanged" };
    // A QSignalSpy is a QObject and can be neither copied nor moved, so a vector that grows has to
    // hold it through a pointer.
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> m_spies;
};

TEST_F(LongSessionScreenState, EachWriteFiresItsOwnNotifierOnceAndTheOthersStayQuiet)
{
    // One write and the notifiers it should fire. The test runs `write` twice, so it has to assign
    // the same value both times. Where that value would not be new on a fresh screen, or needs
    // something to be there first, `before` prepares the ground.
    struct Case {
        const char* notifier;
        std::function<void(LongSessionSessionModel&)> write;
        // The phase announces every assignment: the insight panel redraws on each.
        bool sameValueAnnounces = false;
        // What its one happening writes with it, in the order they fire.
        QList<QByteArray> together = {};
        // What came before, unheard.
        std::function<void(LongSessionSessionModel&)> before = {};
    };
    const QList<Case> cases {
        { "phaseChanged", [](auto& s) { test::drivePhase(s, LongSessionPhase::paused); }, true, {},
            [](auto& s) { test::drivePhase(s, LongSessionPhase::recording); } },
        { "modeChanged", [](auto& s) { test::owners(s).binding().modeSwitched(LongSessionMode::file); } },
        { "errorMessageChanged",
            [](auto& s) {
                test::owners(s).binding().errorReported(
                    LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
            } },
        { "sessionTitleChanged", [](auto& s) { test::owners(s).transcript().titleShown(QStringLiteral("Weekly")); } },
        { "rawEditingAllowedChanged", [](auto& s) { test::owners(s).transcript().editingAllowed(true); } },
        { "partialTextChanged", [](auto& s) { test::owners(s).transcript().previewHeard(QStringLiteral("so far")); } },
        { "structuredTextChanged",
            [](auto& s) { test::owners(s).structure().draftEditSaved(QStringLiteral("# Notes")); } },
        { "insightSourceStaleChanged", [](auto& s) { test::owners(s).insights().continuationAddedText(); }, false,
            {},
            [](auto& s) {
                test::owners(s).insights().windowCardsAccepted(std::nullopt, { LongSessionInsightItem {} });
            } },
        { "insightFinalItemsChanged",
            [](auto& s) { test::owners(s).insights().storedInsightsShown(finalNote(), kNoteQuote, false); },
            false, {},
            [](auto& s) {
                // The transcript already holds the quoted sentence, and the earlier state differs
                // from finalNote() only in its empty list. Showing finalNote() afterwards
                // therefore changes the final items and nothing else.
                test::owners(s).transcript().transcriptRead(LongSessionRawPresentation(kNoteQuote, false));
                LongSessionInsightState earlier = finalNote();
                earlier.finalItems = QList<LongSessionInsightItem> {};
                test::owners(s).insights().storedInsightsShown(earlier, kNoteQuote, false);
            } },
        { "historyErrorChanged",
            [](auto& s) {
                test::owners(s).binding().historyErrorReported(
                    LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
            } },
        { "queueDepthChanged", [](auto& s) { test::owners(s).transcript().segmentsWaiting(3); } },
        { "fileProgressTotalChanged",
            [](auto& s) { test::owners(s).fileImport().transcriptionCounted(0, 8); } },
        { "pendingImportURLChanged",
            [](auto& s) { test::owners(s).fileImport().importStaged(QStringLiteral("/tmp/a.m4a")); }, false,
            { "pendingImportDisplayNameChanged", "selectedFileNameChanged" } },
        // The faces' own notifiers.
        { "historyBrowsingChanged",
            [](auto& s) {
                test::owners(s).history().monthShown(QDateTime(QDate(2024, 3, 7), QTime(0, 0), QTimeZone::utc()));
            } },
        { "insightStageStatusTextChanged",
            [](auto& s) {
                // The report is left at its defaults, so the status text is the one thing that
                // changes. The next case does the reverse, with a total of 4 windows and no text.
                test::owners(s).insights().finalRunProgressed({}, true, QStringLiteral("Window 1"));
            } },
        { "insightProgressTotalChanged",
            [](auto& s) { test::owners(s).insights().finalRunProgressed(windows(0, 4), true, std::nullopt); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notifier);
        const auto screen = makeScreen();
        if (c.before)
            c.before(*screen);
        // Created after `before` has run, so the signals of the preparation are not counted.
        NotifierLog log(*screen);
        // Guards the comparisons below: a log that had found few or no notifiers would report
        // silence whatever fired.
        ASSERT_GT(log.notifierCount(), 60);
        c.write(*screen);
        // Compares the whole list, so a notifier that should have stayed quiet fails the test just
        // as a lacking one does.
        EXPECT_EQ(log.fired(), QList<QByteArray> { c.notifier } + c.together);
        // The same value again changes nothing and announces nothing.
        log.clear();
        c.write(*screen);
        EXPECT_EQ(log.fired(), c.sameValueAnnounces ? QList<QByteArray> { c.notifier } : QList<QByteArray> {});
    }
}

TEST_F(LongSessionScreenState, ABatchFiresEachChangedNotifierOnceBeforeItsGroupSignal)
{
    const auto screen = makeScreen();
    QList<QByteArray> order;
    // The slots add labels to one shared list, because separate spies would count the signals
    // without showing how they interleave.
    QObject::connect(&screen->screen(), &LongSessionViewModel::sessionTitleChanged, [&] { order.append("title"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::modeChanged, [&] { order.append("mode"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::statusChanged, [&] { order.append("status"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::queueDepthChanged, [&] { order.append("queue"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::metricsChanged, [&] { order.append("metrics"); });
    {
        LongSessionSessionModel::ChangeBatch batch(*screen);
        test::owners(*screen).transcript().titleShown(QStringLiteral("One"));
        test::owners(*screen).transcript().titleShown(QStringLiteral("Two"));
        test::owners(*screen).binding().modeSwitched(LongSessionMode::file);
        test::owners(*screen).transcript().segmentsWaiting(2);
        EXPECT_TRUE(order.isEmpty()) << "held back while the batch lives";
    }
    // The title was written twice and before the mode, yet it is heard once and after it: the
    // sequence comes from the properties and not from the writes. Both group signals wait for the
    // last notifier.
    EXPECT_EQ(order, (QList<QByteArray> { "mode", "title", "queue", "status", "metrics" }));
    EXPECT_EQ(screen->sessionTitle(), QStringLiteral("Two"));

    // A write that a slot makes starts an announcement of its own.
    order.clear();
    // Fires for one emission and then disconnects itself; the overload that takes a connection
    // type also needs a context object. The slot that records "mode" was connected earlier and so
    // runs before this one. A depth of 5 differs from the 2 set above, so the write is a real
    // change.
    QObject::connect(
        &screen->screen(), &LongSessionViewModel::modeChanged, screen.get(),
        [&] { test::owners(*screen).transcript().segmentsWaiting(5); }, Qt::SingleShotConnection);
    test::owners(*screen).binding().modeSwitched(LongSessionMode::live);
    // The nested write is announced in full, "queue" and then "metrics", while modeChanged is
    // still being delivered. The outer write's "status" follows when that is done, so group
    // signals of different writes can arrive out of group order.
    EXPECT_EQ(order, (QList<QByteArray> { "mode", "queue", "metrics", "status" }));
}

// The window owns whether the history list shows; the screen only asks.
// Asks made in one batch reach it once, with the last of them, before the
// group signals a panel redraws by; outside a batch each ask goes at once.
TEST_F(LongSessionScreenState, TheHistoryListAsksOfABatchReachTheWindowOnceWithTheLastBeforeTheGroups)
{
    const auto screen = makeScreen();
    LongSessionHistoryListStandIn list { *screen };
    QList<QByteArray> order;
    // The history group is recorded to show that it stays silent: asking for the list is a request
    // to the window and not a change of a history property, so no expected list contains
    // "history".
    QObject::connect(&screen->screen(), &LongSessionViewModel::historyListRequested,
        [&](bool shown) { order.append(shown ? "list shown" : "list closed"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::modeChanged, [&] { order.append("mode"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::statusChanged, [&] { order.append("status"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::historyChanged, [&] { order.append("history"); });

    const struct {
        const char* name;
        QList<bool> asks;
        QList<QByteArray> heard;
        bool shownAfter;
    } cases[] = {
        { "opened", { true }, { "mode", "list shown", "status" }, true },
        { "closed by the last ask", { true, false }, { "mode", "list closed", "status" }, false },
        { "closed, then kept open", { false, true, false, true }, { "mode", "list shown", "status" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the opposite state, so the last check cannot pass on a list that was never
        // told. The recorded order is cleared afterwards to leave out the effects of this step.
        list.setShown(!c.shownAfter);
        order.clear();
        const int asksBefore = list.asks();
        {
            LongSessionSessionModel::ChangeBatch batch(*screen);
            // Switches away from whatever mode the previous row left, so each row has a real
            // change. That gives the batch a notifier and a group signal, and the ask has to fall
            // between them.
            test::owners(*screen).binding().modeSwitched(
                screen->mode() == LongSessionMode::live ? LongSessionMode::file : LongSessionMode::live);
            for (const bool shown : c.asks)
                test::owners(*screen).binding().askHistoryList(shown);
            EXPECT_TRUE(order.isEmpty()) << "held back while the batch lives";
        }
        EXPECT_EQ(order, c.heard);
        // In the last row four asks are made and one arrives, carrying true, the last of them.
        EXPECT_EQ(list.asks() - asksBefore, 1);
        EXPECT_EQ(list.showsHistoryList(), c.shownAfter);
    }

    // Outside a batch: at once, and the group signals stay quiet.
    order.clear();
    // The last row left the list shown, so this ask has something to close. No property changes
    // with it, which is why the label of the request stands alone.
    test::owners(*screen).binding().askHistoryList(false);
    EXPECT_EQ(order, QList<QByteArray> { "list closed" });
    EXPECT_FALSE(list.showsHistoryList());
    // A batch without an ask asks nothing.
    order.clear();
    {
        LongSessionSessionModel::ChangeBatch batch(*screen);
        // Several property writes and no ask. A request remembered from an earlier batch must not
        // be sent again when this one ends.
        test::owners(*screen).binding().modeSwitched(LongSessionMode::file);
        test::owners(*screen).binding().modeSwitched(LongSessionMode::live);
        test::owners(*screen).binding().modeSwitched(LongSessionMode::file);
    }
    EXPECT_FALSE(order.contains("list shown") || order.contains("list closed"));
}

TEST_F(LongSessionScreenState, TheFacesAnnounceInTheScreensBatchBeforeTheirGroupSignal)
{
    const auto screen = makeScreen();
    const QDateTime first(QDate(2024, 3, 7), QTime(0, 0), QTimeZone::utc());
    const QDateTime second(QDate(2024, 3, 8), QTime(0, 0), QTimeZone::utc());
    // Slots on the two faces and on the screen write to one list, which makes the order across the
    // three objects visible.
    QList<QByteArray> order;
    QObject::connect(&screen->history(), &LongSessionHistoryScreen::historyBrowsingChanged,
        [&] { order.append("browsing"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::historyChanged, [&] { order.append("history"); });
    QObject::connect(&screen->insights(), &LongSessionInsightScreen::insightProgressTotalChanged,
        [&] { order.append("progress"); });
    QObject::connect(&screen->screen(), &LongSessionViewModel::insightsChanged, [&] { order.append("insights"); });
    {
        LongSessionSessionModel::ChangeBatch batch(*screen);
        test::owners(*screen).history().monthShown(first);
        test::owners(*screen).history().monthShown(second);
        test::owners(*screen).insights().finalRunProgressed(windows(0, 4), true, std::nullopt);
        EXPECT_TRUE(order.isEmpty()) << "held back while the screen's batch lives";
    }
    // The history face was written first but is heard second, because the insight properties come
    // before the history ones; the groups follow in the same sequence. The month was set twice and
    // announced once, and the later date is the one that stays.
    EXPECT_EQ(order, (QList<QByteArray> { "progress", "browsing", "insights", "history" }));
    EXPECT_EQ(screen->history().historyBrowsing().selectedHistoryDate, second);
    EXPECT_EQ(screen->insights().insightProgressTotal(), 4);

    // Outside a batch each face's write is announced at once.
    order.clear();
    // The total goes from 4 back to 0. Without a real change the same call would have nothing to
    // announce, and the list would stay empty.
    test::owners(*screen).insights().finalRunProgressed(windows(0, 0), true, std::nullopt);
    EXPECT_EQ(order, (QList<QByteArray> { "progress", "insights" }));
}

} // namespace
} // namespace velmora::test
