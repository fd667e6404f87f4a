/*
 * Wires a workbench window to the owners that LiveCaptureTest provides and lets a test steer it
 * through plain members. makeView fills two sets of dependencies, mostly with lambdas that read
 * those members when called, so a change to folders, engineReady, monitor or the request reaches a
 * view that already exists. The hooks completeDependencies and persistBeforeLeaving are looked at
 * while the view is being made and must be set before that. Since the view holds pointers into the
 * fixture, it has to go before the members it uses.
 */
#pragma once

// A workbench window with its home page over the real coordinator, its
// archive on a temporary records root and the scripted microphone.

#include "VelmoraTrovik/longsessionflow/LongSessionLiveCaptureFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/SettingsOverlayRequest.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/home/LongSessionRecordStartDialog.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <atomic>

namespace velmora::test {

class HomePageFixture : public LiveCaptureTest {
protected:
    HomePageFixture()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        // An application-wide pointer to a member of this fixture, which is why the destructor
        // sets it back to null.
        VLAppKitTheme::setApplicationAppearance(&appearance);
        navigation.follow(viewModel);
        // The coordinator reads the window's history list.
        historyList.answerFrom(navigation);
        view = makeView(AppLanguage::en);
    }

    // Shows the window, active, at 1000 by 760.
    void showView()
    {
        // Later size checks rest on this: at 1000 by 760 the preparation card is 480 wide and the
        // settings card 760 by 560.
        view->resize(1000, 760);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Keys go to the active window.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }
    std::unique_ptr<LongSessionWorkbenchView> makeView(AppLanguage language)
    {
        // The language is captured by value and stays fixed for this view. A test that switches
        // languages replaces the function through completeDependencies.
        LongSessionWorkbenchView::Dependencies d { .language = [language] { return language; } };
        d.settings = settings.get();
        d.screen = &viewModel.screen();
        d.navigation = &navigation;
        // The window and its home share one tour, as in the application.
        d.coachmarks = tour.get();
        d.settingsServices.notifications = &notifications;
        d.settingsServices.defaults = &settings->defaults();
        d.settingsServices.clock = &clock;
        d.settingsOverlayRequest = [this] { return request; };
        // A QAction's triggered signal carries the change notice, so the fixture needs no signal
        // of its own. The connection ends with `context`.
        d.observeSettingsOverlayRequest = [this](QObject* context, std::function<void()> onChange) {
            return QObject::connect(&requestChanged, &QAction::triggered, context, std::move(onChange));
        };
        d.withdrawSettingsOverlayRequest = [this] { setRequest(std::nullopt); };
        // Runs after the defaults are filled in, so the hook can override any of them as well as
        // add to them.
        if (completeDependencies)
            completeDependencies(d);
        auto made = std::make_unique<LongSessionWorkbenchView>(std::move(d));
        LongSessionWorkbenchView::HomeDependencies home;
        home.screen = &viewModel.screen();
        home.navigation = &navigation;
        home.commands = coordinator.get();
        home.systemAppearance = &appearance;
        home.clock = &clock;
        home.coachmarks = tour;
        home.configuredFolderNames = [this] { return std::optional<QStringList>(folders); };
        home.isSessionEngineReady = [this] { return engineReady; };
        home.hasSystemAudio = [this] { return monitor.load(); };
        if (persistBeforeLeaving)
            home.leaveCurrentSession = [this](std::function<void()> then) {
                // The hook is called at the moment of leaving. When it returns false, `then` is
                // dropped and the page is not left.
                if (persistBeforeLeaving())
                    then();
            };
        home.makeMuseum = [this](std::function<bool()> live, std::function<void()> close,
                              std::function<void(const QUrl&)> openRecord) {
            // The three callbacks are kept so that a test can act as the museum: ask whether a
            // session is live, close the page or open a record.
            museumLive = std::move(live);
            museumClose = std::move(close);
            museumOpenRecord = std::move(openRecord);
            auto* page = new QLabel(QStringLiteral("museum"));
            page->setObjectName(QStringLiteral("museum.standIn"));
            if (museumOffersStrip) {
                // The page owns what it offers and deletes it when it goes.
                auto* strip = new QLabel(QStringLiteral("museum strip"), page);
                strip->setObjectName(QStringLiteral("museum.standIn.strip"));
                museumStrip = strip;
                page->setProperty("titlebarStrip", QVariant::fromValue<QWidget*>(strip));
                // The window may give the strip another parent, after which the page's own child
                // clean-up would miss it. The strip is also the connection's context, so if it
                // goes first the lambda is not run and nothing is deleted twice.
                QObject::connect(page, &QObject::destroyed, strip, [strip] { delete strip; });
            }
            return page;
        };
        home.historyItem = [this](const QString& directory) {
            return LongSessionTranscriptStore::historyItem(directory, true, true, environment);
        };
        made->installHome(std::move(home));
        return made;
    }

    ~HomePageFixture() override
    {
        // Members declared after `view`, such as folders and monitor, would be destroyed before
        // it. Resetting it here lets the window go while everything its lambdas read is still
        // alive, and before the appearance is withdrawn.
        view.reset();
        VLAppKitTheme::setApplicationAppearance(nullptr);
    }

    void settle() { velmora::test::drainEvents(); }
    void setRequest(std::optional<SettingsOverlayRequest> next)
    {
        // Stored before the notice goes out, because observers read the new value back through
        // settingsOverlayRequest.
        request = std::move(next);
        requestChanged.trigger();
        settle();
    }
    LongSessionHomePage& page() const { return *view->homePage(); }
    LongSessionRecordStartDialog& dialog() const { return *view->recordStartDialog(); }
    LongSessionSettings longSession() const { return LongSessionSettings(settings->defaults()); }
    QStringList menuTitles()
    {
        // QMenu sends this signal before it pops up. Sending it by hand brings the entries up to
        // date without opening a popup; separators are listed as a dash.
        Q_EMIT dialog().folderMenu()->aboutToShow();
        QStringList titles;
        for (const QAction* action : dialog().folderMenu()->actions())
            titles.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        return titles;
    }

    // What a test adds to the window's dependencies before `makeView`.
    std::function<void(LongSessionWorkbenchView::Dependencies&)> completeDependencies;
    VLSystemAppearance appearance;
    WorkbenchNavigation navigation;
    std::shared_ptr<LongSessionCoachmarks> tour
        = std::make_shared<LongSessionCoachmarks>(*settings, LongSessionCoachmarks::Services {});
    std::optional<SettingsOverlayRequest> request;
    QAction requestChanged;
    std::unique_ptr<LongSessionWorkbenchView> view;
    QStringList folders;
    bool engineReady = true;
    // Atomic, so that hasSystemAudio may be asked from another thread while a test changes it.
    std::atomic<bool> monitor = false;
    // The open record's save before the page leaves it; the workbench's
    // own when none is set before the view is made.
    std::function<bool()> persistBeforeLeaving;
    std::function<bool()> museumLive;
    std::function<void()> museumClose;
    bool museumOffersStrip = false;
    QPointer<QWidget> museumStrip;
    std::function<void(const QUrl&)> museumOpenRecord;
};

} // namespace velmora::test
