/*
 * Checks how the updater is wired to the rest of the application: which sessions count as work
 * under way, where the restart question is placed, and what the settings window's update services
 * do. The first test sets fields on scripted session doubles, binds them to a quit controller and
 * reads back a single work kind. The second holds a coroutine at a real message box, answers it
 * with a key press and pumps events until the result arrives. The third drives a real update
 * controller whose release lookup is a counting lambda. Widgets and event processing need a
 * running QApplication.
 */
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/SettingsWindowBinding.h"
#include "VelmoraTrovik/app/UpdaterBinding.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora {
namespace {

using Work = VelmoraUpdateController::ActiveWorkKind;

// The controller sees this double only through its virtual getters, so a row scripts it by setting
// fields. Overrides without a field give a fixed neutral answer: attached, no quit pending, no
// session token, and a stop that completes at once.
class ScriptedShortDictation final : public GracefulQuitController::ShortDictation {
public:
    SessionStatus state = SessionStatus::idle;
    bool preparing = false;
    bool finalizing = false;
    bool structuring = false;
    bool openDeliveryWork = false;
    bool pendingDelivery = false;

    SessionStatus recordingState() const override { return state; }
    bool isPreparingRecording() const override { return preparing; }
    bool isFinalizingDeliverable() const override { return finalizing; }
    bool isStructuring() const override { return structuring; }
    bool hasOpenShortDeliveryWork() const override { return openDeliveryWork; }
    bool hasPendingShortDelivery() const override { return pendingDelivery; }
    std::optional<DeliverySessionToken> deliverySessionToken() const override { return std::nullopt; }
    bool suppressAutomaticStopOutputHandling() const override { return false; }
    void setIsQuitPending(bool) override { }
    bool isQuitPending() const override { return false; }
    bool isAttached() const override { return true; }
    QCoro::Task<> stopRecording() override { co_return; }
    void markSessionCaptureAborted() override { }
};

// The long counterpart works the same way, except that one getter combines two fields. Its close
// handler finishes immediately, so nothing in the table ever waits on it.
class ScriptedLongSession final : public GracefulQuitController::LongSession {
public:
    LongSessionPhase currentPhase = LongSessionPhase::idle;
    bool fileTranscription = false;
    bool continuationSave = false;
    bool liveCapture = false;
    bool segmentWrites = false;
    bool backgroundAnalysis = false;

    bool hasPendingFileTranscription() const override { return fileTranscription; }
    bool hasPendingContinuationSave() const override { return continuationSave; }
    // Leftover writes count only when no capture is live. With segmentWrites true and liveCapture
    // false this returns true; with both true it returns false, and the row that sets both expects
    // Work::none.
    bool hasUnwrittenRecordsWithoutCapture() const override { return segmentWrites && !liveCapture; }
    bool hasPendingBackgroundAnalysisWork() const override { return backgroundAnalysis; }
    LongSessionPhase phase() const override { return currentPhase; }
    bool hasPendingRecordsRootWork() const override { return false; }
    bool isAttached() const override { return true; }
    QCoro::Task<> handleWindowWillClose(bool) override { co_return; }
    void cancelRecordArchiveMonitoring() override { }
};

// The activity test reads the sessions the quit controller is bound to,
// the long session first.
TEST(UpdaterBindingActivity, TheBoundSessionsDecideWhatTheUserIsBusyWith)
{
    using Short = std::function<void(ScriptedShortDictation&)>;
    using Long = std::function<void(ScriptedLongSession&)>;
    // Each row scripts both sides separately, so the idle side of a row is stated as plainly as
    // the busy one.
    struct Case {
        const char* name;
        Short shortSide;
        Long longSide;
        Work expected;
    };
    const Short idle = [](ScriptedShortDictation&) {};
    const Long quiet = [](ScriptedLongSession&) {};
    // The factory's argument is captured by value because the returned setter runs later, in the
    // loop, when p no longer exists. A reference capture would dangle.
    const auto phase = [](LongSessionPhase p) { return [p](ScriptedLongSession& s) { s.currentPhase = p; }; };
    const auto state = [](SessionStatus st) { return [st](ScriptedShortDictation& s) { s.state = st; }; };
    // Rows that raise a single flag leave the phase or state at idle, so the expected kind can
    // come from that flag alone. The stopped and completed rows show that a finished session is
    // not work.
    const Case cases[] = {
        { "nothing under way", idle, quiet, Work::none },
        { "long recording", idle, phase(LongSessionPhase::recording), Work::longRecording },
        { "long paused", idle, phase(LongSessionPhase::paused), Work::longRecording },
        { "long draining", idle, phase(LongSessionPhase::draining), Work::longRecording },
        { "long session completed", idle, phase(LongSessionPhase::completed), Work::none },
        { "file transcription", idle, [](auto& s) { s.fileTranscription = true; }, Work::longRecording },
        { "continuation save", idle, [](auto& s) { s.continuationSave = true; }, Work::longRecording },
        { "segment writes left without live capture", idle, [](auto& s) { s.segmentWrites = true; },
            Work::longRecording },
        { "segment writes of a live capture that is stopping", idle,
            [](auto& s) {
                // The phase stays idle here, so this row isolates the two flags: the live capture
                // cancels the pending writes and nothing else is left to report.
                s.segmentWrites = true;
                s.liveCapture = true;
            },
            Work::none },
        { "background analysis", idle, [](auto& s) { s.backgroundAnalysis = true; }, Work::longRecording },
        { "waiting for the device", state(SessionStatus::waitingForDevice), quiet, Work::shortRecording },
        { "short active", state(SessionStatus::active), quiet, Work::shortRecording },
        { "short rebuilding", state(SessionStatus::rebuilding), quiet, Work::shortRecording },
        { "short stopped", state(SessionStatus::stopped), quiet, Work::none },
        { "preparing", [](auto& s) { s.preparing = true; }, quiet, Work::shortRecording },
        { "pending delivery", [](auto& s) { s.pendingDelivery = true; }, quiet, Work::shortRecording },
        { "structuring", [](auto& s) { s.structuring = true; }, quiet, Work::shortRecording },
        { "both at once: the long session wins", state(SessionStatus::active),
            phase(LongSessionPhase::recording), Work::longRecording },
    };
    // Clock, controller and both doubles are built anew for each row, so a flag raised by one row
    // cannot reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        GracefulQuitController quit(clock, {});
        auto shortSide = std::make_shared<ScriptedShortDictation>();
        auto longSide = std::make_shared<ScriptedLongSession>();
        // Both sides are scripted before bind, so the outcome does not depend on whether the
        // controller reads them while binding or when asked.
        c.shortSide(*shortSide);
        c.longSide(*longSide);
        quit.bind(shortSide, {}, longSide);
        EXPECT_EQ(UpdaterBinding::activeWork(quit), c.expected);
    }
    // Without bound sessions nothing is under way.
    test::FakeClock clock;
    GracefulQuitController unbound(clock, {});
    EXPECT_EQ(UpdaterBinding::activeWork(unbound), Work::none);
}

// Returns the first visible message box other than the given one, or null. The visibility test
// skips boxes that are closed but not yet destroyed. Callers must keep at most one further box
// open, since the order of allWidgets promises nothing.
QMessageBox* openBox(const QMessageBox* except = nullptr)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box != except && box->isVisible())
            return box;
    }
    return nullptr;
}

// The restart question stands on the front window, or on its own when
// there is none or that window already shows an alert; Return restarts.
TEST(UpdaterBindingAlert, TheRestartQuestionGoesOnTheFrontWindowUnlessItShowsAnAlert)
{
    // windowWithAlert passes the window that already carries an alert, alertInFront passes that
    // alert itself, and none passes a null pointer. All three must lead to a free-standing
    // question.
    enum class Front { window, windowWithAlert, alertInFront, none };
    for (const Front front : { Front::window, Front::windowWithAlert, Front::alertInFront, Front::none }) {
        SCOPED_TRACE(int(front));
        QWidget window;
        window.resize(400, 300);
        window.show();
        QMessageBox* other = nullptr;
        if (front == Front::windowWithAlert || front == Front::alertInFront) {
            other = new QMessageBox(
                QMessageBox::Warning, "Velmora", "Another question", QMessageBox::Ok, &window);
            // Qt ignores a modality change on a visible window, so this has to come before show.
            other->setWindowModality(Qt::WindowModal);
            other->show();
        }
        std::optional<bool> restart;
        // The captures live in the closure and not in the coroutine frame, so the lambda needs a
        // name that lasts until the coroutine has finished. Calling a temporary lambda would leave
        // the references dangling after the first suspension.
        auto ask = [&]() -> QCoro::Task<> {
            QWidget* inFront = front == Front::none ? nullptr
                : front == Front::alertInFront      ? static_cast<QWidget*>(other)
                                                    : &window;
            auto asking = UpdaterBinding::confirmRestart(inFront, QStringLiteral("1.4.2"), AppLanguage::zhCN);
            restart = co_await std::move(asking);
        };
        // A QCoro task starts running when it is called and returns here at its first suspension,
        // so the box is already up for the lookup on the next line.
        QCoro::Task<> running = ask();
        QMessageBox* box = openBox(other);
        ASSERT_NE(box, nullptr);
        // Only the plain window case gets a parent and window modality. The other three expect no
        // parent and application modality.
        const bool onWindow = front == Front::window;
        EXPECT_EQ(box->parentWidget(), onWindow ? &window : nullptr);
        EXPECT_EQ(box->windowModality(), onWindow ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(box->text(), QStringLiteral("录音已保存，是否立即重启完成升级？"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("Velmora 1.4.2 已准备就绪，立即重启即可完成升级。"));
        QStringList titles;
        for (QAbstractButton* b : box->buttons())
            titles << b->text();
        // The titles are compared without regard to order, because QMessageBox arranges its
        // buttons by role and platform style. The count rules out a third button.
        EXPECT_EQ(titles.size(), 2);
        EXPECT_TRUE(titles.contains(QStringLiteral("立即重启升级")));
        EXPECT_TRUE(titles.contains(QStringLiteral("稍后")));
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("立即重启升级"));
        // The key goes to the box and not to a button, so it takes effect through the default
        // button checked just above.
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return restart.has_value(); }));
        EXPECT_TRUE(*restart);
        // The other alert is a child of the window. Deleting it here detaches it first, so the
        // window's destructor does not delete it again; in the cases without one this deletes
        // null.
        delete other;
        // Delivers pending deleteLater requests now, so no box from this pass lasts into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The settings window's update services: the checks go to the controller
// only with a release source, the dot follows the offered release, and the
// version is the installed one's.
TEST(UpdaterBindingSettings, TheSettingsAskTheControllerOnlyWithAReleaseSource)
{
    GateFileManager files([] { return AppLanguage::en; });
    for (const bool withSource : { true, false }) {
        SCOPED_TRACE(withSource ? "with a release source" : "without one");
        test::FakeClock clock;
        int feedRequests = 0;
        VelmoraUpdateController::Operations ops;
        // The counter is captured by reference and declared before the controller that receives
        // this lambda, so it outlives every call. It rises before co_return, which means it counts
        // requests and not results.
        ops.latestRelease = [&feedRequests]() -> QCoro::Task<VelmoraUpdateController::LatestResult> {
            ++feedRequests;
            const VelmoraReleaseVersion v = *VelmoraReleaseVersion::make(u"1.4.2");
            co_return VelmoraInstallableRelease { v, 7, v.assetName(), QUrl("https://example.com/p"), 1,
                "a" };
        };
        // The installed version is 1.4.1 and the lookup answers 1.4.2, so a check that really runs
        // has a newer release to offer.
        ops.installedVersion = [] { return VelmoraReleaseVersion::make(u"1.4.1", QStringView(u"6")); };
        VelmoraUpdateController updates(clock, files, std::move(ops));
        UpdaterBinding::Site site;
        if (withSource)
            site.source = VelmoraReleaseSource { QUrl("https://example.com"), QByteArray(32, 'k') };
        // The bundle is set in both passes, so the displayed version must not depend on having a
        // release source.
        site.bundle = VelmoraAppBundle { QStringLiteral("1.4.1"), QStringLiteral("6") };

        SettingsViewServices services;
        SettingsWindowBinding::bindUpdates(services, updates, site);
        // Stops the test here if a service was left unset, before the lines below call it.
        ASSERT_TRUE(services.refreshUpdatesIfNeeded && services.hasAvailableRelease
            && services.installedDisplayVersion);
        EXPECT_EQ(services.installedDisplayVersion(), QStringLiteral("1.4.1"));
        // Binding alone must offer nothing. The same getter is read again after the check, so it
        // has to follow the controller's current state.
        EXPECT_FALSE(services.hasAvailableRelease());
        services.refreshUpdatesIfNeeded();
        // Gives queued parts of the check a turn before the results are read. With a source that
        // means one request and an offered release; without one, zero requests and no offer.
        QCoreApplication::processEvents();
        EXPECT_EQ(feedRequests, withSource ? 1 : 0);
        EXPECT_EQ(services.hasAvailableRelease(), withSource);
    }
    // A bundle without a readable version shows the dash.
    test::FakeClock clock;
    // Empty operations are enough here because only the version text is read and no check is
    // started.
    VelmoraUpdateController updates(clock, files, {});
    SettingsViewServices services;
    SettingsWindowBinding::bindUpdates(services, updates, UpdaterBinding::Site {});
    EXPECT_EQ(services.installedDisplayVersion(), QStringLiteral("—"));
}

} // namespace
} // namespace velmora
