#pragma once

#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include "VelmoraTrovik/workbench/LongSessionStructureActions.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchLifecycle.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"

#include <QTest>
#include <QTimer>

#include <memory>

namespace velmora::test {

// The real workbench view over the coordinator fixture, offscreen: its own
// drafts, dialogs, lifecycle and transcript pane.
class WorkbenchViewTest : public WorkbenchRecordTest {
protected:
    ~WorkbenchViewTest() override
    {
        finishWindowWork();
        view.reset();
    }

    // The starter folders and the folder listing work on the fixture's
    // archive off the main thread: that work ends before the view or the
    // fixture goes.
    void finishWindowWork()
    {
        if (!view || !view->recordPage())
            return;
        const auto over = [](const std::optional<TaskHandle>& task) { return !task || task->isFinished(); };
        LongSessionRecordPage& page = *view->recordPage();
        EXPECT_TRUE(waitUntil([&] {
            return (!page.lifecycle() || over(page.lifecycle()->starterFolderTask()))
                && (!page.dialogs() || over(page.dialogs()->recordFolderRefreshTask()));
        }));
    }

    LongSessionWorkbenchView& makeView(bool capturePreview = false)
    {
        finishWindowWork();
        LongSessionWorkbenchView::Dependencies d { .language = [this] { return settings->appLanguage(); } };
        d.settings = settings.get();
        d.settingsServices.notifications = &notifications;
        d.settingsServices.defaults = settingsStore.defaults.get();
        d.settingsServices.clock = &clock;
        d.screen = &viewModel.screen();
        d.navigation = &navigation;
        d.isAppStoreCapturePreview = capturePreview;
        if (storedDisplayMode)
            d.displayModeStorage = [this] { return *storedDisplayMode; };
        LongSessionRecordPage::Road& road = d.record.emplace();
        d.commands = coordinator.get();
        road.submitter = submitter.get();
        road.records = &records;
        road.notifications = &notifications;
        d.clock = &clock;
        d.sessionsBaseDirectory = base();
        road.confirmAlert = confirmAlert;
        road.applyWindowDisplayMode
            = [this](LongSessionDisplayMode mode) { appliedDisplayModes.push_back(mode); };
        d.dismissShortDictationOnboarding = [this] { ++onboardingDismissals; };
        d.settingsOverlayRequest = [this] { return overlayRequest; };
        d.observeSettingsOverlayRequest = [this](QObject* context, std::function<void()> onChange) {
            return QObject::connect(&overlayRequestChanged, &QObject::objectNameChanged, context,
                [onChange = std::move(onChange)](const QString&) { onChange(); });
        };
        d.updates = updates;
        d.installAvailableUpdate = installAvailableUpdate;
        d.coachmarks = tour;
        road.executablePath = executablePath;
        if (completeDependencies)
            completeDependencies(d);
        view = std::make_unique<LongSessionWorkbenchView>(std::move(d));
        view->resize(1200, 800);
        return *view;
    }
    LongSessionWorkbenchView& shownView(bool capturePreview = false)
    {
        makeView(capturePreview);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return *view;
    }
    // Lets the queued changes and refreshes run, and what they post in turn.
    static void settle() { drainEvents(); }
    // Binds the session as a finished open does; the view reloads its drafts.
    void bindToView(const Store& store)
    {
        probe.bindHistoricalSession(probe.prepareHistoricalSession(itemOf(store)));
        settle();
    }
    // What an action saves first is a job on the store's writer: waits for
    // the drafts' last save and the last replacement of the transcript by
    // the AI draft, and so for the action that follows them.
    void waitForActionSaves() const
    {
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<TaskHandle>& save = viewDrafts().lastSave();
            const std::optional<TaskHandle>& promotion = view->recordPage()->structureActions()->lastPromotion();
            return (!save || save->isFinished()) && (!promotion || promotion->isFinished());
        }));
    }
    const Fields& fields() const { return view->state().fields(); }
    LongSessionWorkbenchDrafts& viewDrafts() const { return *view->recordPage()->drafts(); }
    LongSessionTranscriptPanel& panel() const { return *view->recordPage()->transcriptPanel(); }
    void typeInView(const QString& draft)
    {
        view->state().update([&](Fields& f) { f.rawEditDraft = draft; });
        settle();
    }

    // Given to the view as its alert presenter; none: the kit's message boxes.
    LongSessionWorkbenchAlerts::Confirm confirmAlert;
    // What the view asked the window to show, in order.
    std::vector<LongSessionDisplayMode> appliedDisplayModes;
    int onboardingDismissals = 0;
    // The stored display mode the view reads; none: the standard layout.
    std::optional<QString> storedDisplayMode;
    std::optional<SettingsOverlayRequest> overlayRequest;
    // A new object name tells the view the request changed.
    QObject overlayRequestChanged;
    void setOverlayRequest(std::optional<SettingsOverlayRequest> request)
    {
        overlayRequest = std::move(request);
        overlayRequestChanged.setObjectName(QUuid::createUuid().toString());
        settle();
    }
    // The updater, the install call, the tour and the executable given to
    // the next view; none by default.
    const VelmoraUpdateController* updates = nullptr;
    std::function<void(AppLanguage)> installAvailableUpdate;
    LongSessionCoachmarks* tour = nullptr;
    QString executablePath;
    // What a test adds to the view's dependencies before `makeView`.
    std::function<void(LongSessionWorkbenchView::Dependencies&)> completeDependencies;
    std::unique_ptr<LongSessionWorkbenchView> view;
};

} // namespace velmora::test
