/*
 * Checks that messages kept by the view model are worded again when the interface language
 * changes. One table-driven test holds, for each message, a way to store it, a way to read it back
 * and a function giving the expected wording per language. The loop stores a message once while
 * zhCN is set, then only changes the setting and reads again, so a message frozen as a plain
 * string at store time would fail. The fixture's settings, view model and coordinator are shared
 * by the cases, so the queue counts are reset before each one.
 */
#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <functional>
#include <optional>

namespace velmora::test {
namespace {

using CaptureStartError = LongSessionRoadCoordinator::CaptureStartError;
using LongSessionRecordArchive::ArchiveError;

// The three texts are in the order zhCN, zhTW, English. They differ from each other, so a check
// can tell which one was picked.
const LocalizedText kDiskFull { QStringLiteral("磁盘已满"), QStringLiteral("磁碟已滿"),
    QStringLiteral("The disk is full") };

// Carries its description as a LocalizedText rather than one string, so a message built around
// this error can still be worded in a language chosen later.
Error diskFull()
{
    return Error(QStringLiteral("Velmora.Test"), 1, kDiskFull);
}

// What a failed insight run shows when there is no provider text to show.
QString genericInsightFailure(AppLanguage lang)
{
    // English leaves the switch and takes the return below it, so a value outside the three cases
    // would also get the English text.
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("观点整理未完成，原文和已有内容已保留。可稍后重新整理。");
    case AppLanguage::zhTW:
        return QStringLiteral("觀點整理未完成，原文和已有內容已保留。可稍後重新整理。");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("Insights are incomplete. The transcript and existing content are preserved. You "
                          "can try organizing them "
                          "again later.");
}

class ShownTextLanguageTest : public CoordinatorTest { };

// Each text the coordinator leaves on the screen is shown again in the new
// language when the interface language changes, pieces from an error's own
// description included.
TEST_F(ShownTextLanguageTest, aStoredTextFollowsTheInterfaceLanguage)
{
    const QString device = QStringLiteral("no such device");
    // The lambdas capture the fixture and locals by reference, which holds because the table is
    // used only inside this test body. `store` runs once per case, while `shown` and `expected`
    // run again for each language.
    const struct {
        const char* name;
        std::function<void()> store;
        std::function<std::optional<QString>(const LongSessionViewModel&)> shown;
        std::function<QString(AppLanguage)> expected;
    } cases[] = {
        { "microphone start failure",
            [&] {
                test::drivePhase(viewModel, LongSessionPhase::recording);
                QCoro::waitFor(probe.handleCaptureStartFailure(
                    CaptureStartError::other(StartFailureCategory::noDevice, device),
                    probe.lifecycle().begin(), AppLanguage::zhCN));
            },
            [](const auto& m) { return m.errorMessage(); },
            [&](AppLanguage lang) {
                // The prefix is the same in each language, and only the category message after it
                // changes. The device detail given to the error is not part of the text on the
                // screen.
                return QStringLiteral("无法启动麦克风：")
                    + StartFailureCategories::userMessage(StartFailureCategory::noDevice, lang);
            } },
        { "meeting audio start failure",
            [&] {
                test::drivePhase(viewModel, LongSessionPhase::recording);
                QCoro::waitFor(probe.handleCaptureStartFailure(
                    CaptureStartError::meeting(MeetingAudioFailure::unavailable), probe.lifecycle().begin(),
                    AppLanguage::zhCN));
            },
            [](const auto& m) { return m.errorMessage(); },
            [](AppLanguage lang) {
                return meetingAudioFailureMessage(MeetingAudioFailure::unavailable, lang);
            } },
        { "drain progress",
            [&] {
                // One segment done and three waiting are the same two numbers that the expected
                // text is built from, as 1 and 3.
                test::owners(viewModel).transcript().segmentsWaiting(3);
                test::owners(viewModel).transcript().segmentsDone(1);
                test::owners(viewModel).transcript().throughputReported(probe.drainProgressLabel());
            },
            [](const auto& m) { return m.throughputStatus(); },
            [](AppLanguage lang) { return LongSessionL10n::drainQueueProgress(lang, 1, 3); } },
        { "drain before any text",
            [&] { test::owners(viewModel).transcript().throughputReported(probe.drainProgressLabel()); },
            [](const auto& m) { return m.throughputStatus(); },
            [](AppLanguage lang) {
                // With nothing waiting and nothing done there is no progress to count, so the
                // label is this fixed sentence. The case relies on the loop having cleared the 3
                // and 1 of the case before it.
                return LocalizedText { QStringLiteral("正在识别，文字会显示在上方"),
                    QStringLiteral("正在辨識，文字會顯示在上方"),
                    QStringLiteral("Recognizing — text appears above") }
                    .text(lang);
            } },
        { "record deletion failure",
            [&] {
                test::owners(viewModel).binding().historyErrorReported(
                    probe.recordDeletionFailure(diskFull(), true));
            },
            [](const auto& m) { return m.historyError(); },
            [](AppLanguage lang) {
                // The error's own description sits inside the deletion message, so both the outer
                // sentence and the inner piece have to change language together.
                return LongSessionL10n::recordDeletionFailed(lang, true, kDiskFull.text(lang));
            } },
        { "record kept by its own check",
            [&] {
                // This archive error is shown by its own message alone, without the deletion
                // sentence that wraps the disk error in the case above.
                test::owners(viewModel).binding().historyErrorReported(
                    probe.recordDeletionFailure(Error(ArchiveError::documentIdentityUnverified), false));
            },
            [](const auto& m) { return m.historyError(); },
            [](AppLanguage lang) { return Error(ArchiveError::documentIdentityUnverified).message(lang); } },
        { "rolling insight failure",
            [&] { probe.insightsState().roundFailed(probe.rollingFailureText(diskFull())); },
            [](const auto& m) { return m.insightError(); }, genericInsightFailure },
        { "rolling insight not recorded",
            [&] {
                // The error's domain and code decide here: the same disk text under this domain
                // with code 2 is shown as it is, while under the test domain in the case above it
                // gives way to the generic sentence.
                probe.insightsState().roundFailed(probe.rollingFailureText(
                    Error(QStringLiteral("Velmora.LongSession.GenerationProvenance"), 2, kDiskFull)));
            },
            [](const auto& m) { return m.insightError(); },
            [](AppLanguage lang) { return kDiskFull.text(lang); } },
        { "analysis failure",
            [&] {
                probe.insightsState().finalRunFailed(
                    probe.analysisFailureText(diskFull()), QStringLiteral("Kept what was made."));
            },
            [](const auto& m) { return m.insightError(); }, genericInsightFailure },
    };
    for (const auto& c : cases) {
        settings->setAppLanguageRaw(QStringLiteral("zhCN"));
        // The counts live in the shared view model and outlast a case, so they go back to zero
        // before the next text is stored.
        test::owners(viewModel).transcript().segmentsWaiting(0);
        test::owners(viewModel).transcript().segmentsDone(0);
        c.store();
        EXPECT_EQ(c.shown(viewModel), c.expected(AppLanguage::zhCN)) << c.name;
        // Starting with en makes the first step a real change from zhCN, and ending with zhCN
        // shows that a text can also return to the language it was stored in.
        for (const AppLanguage lang : { AppLanguage::en, AppLanguage::zhTW, AppLanguage::zhCN }) {
            settings->setAppLanguageRaw(toString(lang));
            // If the raw value did not read back as this language, the comparison below would be
            // made against the wrong wording, so the test ends here.
            ASSERT_EQ(settings->appLanguage(), lang);
            EXPECT_EQ(c.shown(viewModel), c.expected(lang))
                << c.name << " in " << toString(lang).toStdString();
        }
        // The words differ between the languages, so following them is seen.
        EXPECT_NE(c.expected(AppLanguage::en), c.expected(AppLanguage::zhCN)) << c.name;
    }
}

} // namespace
} // namespace velmora::test
