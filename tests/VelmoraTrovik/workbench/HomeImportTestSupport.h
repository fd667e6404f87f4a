/*
 * Gives import tests a workbench window over a live coordinator whose file chooser answers when
 * the test says so. The constructor puts that chooser in place; showView then builds a window from
 * the same view model, coordinator and settings. Tests act through openImportPage, setTargeted or
 * the view itself and read the outcome from state(). A chooser request is parked in pendingChoice
 * until the test calls it, unless realChooser is set and takes it over.
 */
#pragma once

// A workbench window over the real coordinator with its home page, a file
// chooser that waits for the test's answer, and files written into the
// temporary home.

#include "VelmoraTrovik/longsessionflow/LongSessionLiveCaptureFixture.h"

#include "support/audio/MediaFixtures.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>

namespace velmora::test {

// `view` is null until showView has been called, so the helpers that reach through it, such as
// openImportPage and state(), need that call first.
class HomeImportTest : public LiveCaptureTest {
protected:
    HomeImportTest()
    {
        coordinator = makeLiveCoordinator([this](LongSessionCoordinator::Operations& ops) {
            ops.chooseAudioFile = [this](const QString& message, std::function<void(std::optional<QString>)> chosen) {
                chooserMessages.append(message);
                if (realChooser) {
                    // The callback is moved on to the real dialog, so pendingChoice is left as it
                    // was.
                    realChooser(message, std::move(chosen));
                    return;
                }
                // Only the latest request is held: a second one replaces a callback that has not
                // been called yet.
                pendingChoice = std::move(chosen);
            };
        });
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
        QDir().mkpath(files());
        VLAppKitTheme::setApplicationAppearance(&appearance);
        navigation.follow(viewModel);
    }

    ~HomeImportTest() override
    {
        // The window goes first because it holds pointers to the navigation and the appearance.
        // The application's pointer to `appearance` is then cleared before that member is
        // destroyed.
        view.reset();
        appearance.setReduceMotion(false);
        VLAppKitTheme::setApplicationAppearance(nullptr);
    }

    void showView(AppLanguage language = AppLanguage::en, QSize size = { 1000, 760 })
    {
        // Destroys the old window before a new one is built on the same state. The language is
        // captured by value below, so changing it takes another call of showView.
        view.reset();
        LongSessionWorkbenchView::Dependencies d { .language = [language] { return language; } };
        d.settings = settings.get();
        d.screen = &viewModel.screen();
        d.navigation = &navigation;
        d.settingsServices.notifications = &notifications;
        d.settingsServices.defaults = &settings->defaults();
        d.settingsServices.clock = &clock;
        d.settingsOverlayRequest = [] { return std::optional<SettingsOverlayRequest>(); };
        // The action serves as a ready-made signal source: triggering `requestChanged` tells the
        // view that the request may have changed. The request itself stays empty.
        d.observeSettingsOverlayRequest = [this](QObject* context, std::function<void()> onChange) {
            return QObject::connect(&requestChanged, &QAction::triggered, context, std::move(onChange));
        };
        d.withdrawSettingsOverlayRequest = [] { };
        view = std::make_unique<LongSessionWorkbenchView>(std::move(d));
        LongSessionWorkbenchView::HomeDependencies home;
        home.screen = &viewModel.screen();
        home.navigation = &navigation;
        home.commands = coordinator.get();
        home.systemAppearance = &appearance;
        home.clock = &clock;
        home.coachmarks = tour;
        // `folders` is read each time the home asks, so a test may fill it before or after
        // showView.
        home.configuredFolderNames = [this] { return std::optional<QStringList>(folders); };
        home.isSessionEngineReady = [] { return true; };
        view->installHome(std::move(home));
        view->resize(size);
        view->show();
        // A failed ASSERT leaves only this function; the calling test carries on unless it checks
        // for the failure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }

    void settle() { velmora::test::drainEvents(); }

    QString files() const { return home.root() + QStringLiteral("/media"); }
    // The named record folders the home lists; none by default.
    QStringList folders;

    // A short spoken-like WAV at `name` under the media folder.
    QString writeWav(const QString& name)
    {
        // One second of sound: 16000 samples of the constant value 400 at 16000 a second.
        const QString path = files() + u'/' + name;
        EXPECT_TRUE(writeMonoWav(path, std::vector<qint16>(16000, 400), 16000));
        return path;
    }
    QString writeText(const QString& name, const QByteArray& content)
    {
        const QString path = files() + u'/' + name;
        // The file is closed, and its content flushed, when this object goes out of scope on
        // return, so the caller gets the path of a finished file.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    void openImportPage()
    {
        view->homeActions()->openUploadWorkspace();
        settle();
    }

    LongSessionWorkbenchState& state() const { return view->state(); }
    bool targeted() const { return view->state().fields().isDropTargeted; }
    void setTargeted(bool on)
    {
        view->state().update([on](LongSessionWorkbenchState::Fields& f) { f.isDropTargeted = on; });
        // The view state announces its changes on the next turn.
        settle();
    }

    VLSystemAppearance appearance;
    WorkbenchNavigation navigation;
    std::shared_ptr<LongSessionCoachmarks> tour
        = std::make_shared<LongSessionCoachmarks>(*settings, LongSessionCoachmarks::Services {});
    QAction requestChanged;
    std::unique_ptr<LongSessionWorkbenchView> view;
    QStringList chooserMessages;
    std::function<void(std::optional<QString>)> pendingChoice;
    // A real file dialog instead of the answer the test gives.
    std::function<void(const QString&, std::function<void(std::optional<QString>)>)> realChooser;
};

} // namespace velmora::test
