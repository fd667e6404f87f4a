/*
 * Builds the real main panel over a view model harness, brings it into a chosen state and saves
 * pictures of it. A GalleryPanel wires the view, shows it on a painted surface, drives the state
 * and lets the fake clock pass the layout delays before render() grabs the image. Besides writing
 * the files, the tests check the compact layout, the running structure step and the onboarding
 * outline. The structure step is held open by a pipeline that waits until the panel is torn down.
 */
#include "VelmoraTrovik/panel/MainPanelView.h"

#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "support/Gallery.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::ViewModelHarness;

// Rendered panels go to <build>/gallery/panel so that they can be looked at.
QString galleryFolder()
{
    return test::galleryFolder(QStringLiteral("panel"));
}

// Holds the structure step open so that the panel stays in its AI state.
class HeldPipeline final : public StructurePipeline {
public:
    HeldPipeline() : StructurePipeline(Clock::system(), [] { return AppLanguage::en; }) { }
    // Shared between the panel and the suspended run(): the destructor of GalleryPanel fulfils it,
    // and only then does the coroutine go on.
    OneShot<bool> release;
    QCoro::Task<Result<StructureResult>> run(RunArguments) override
    {
        // The caller stays suspended here, so the view model reports structuring for as long as
        // the picture needs it. The result below is a fixed one that no picture shows.
        co_await release.wait();
        co_return StructureResult { QStringLiteral("done"), QStringLiteral("clean_transcript"),
            QStringLiteral("qwen3:4b"), 10, std::nullopt, std::nullopt };
    }
};

// The panel's surface as the router's window draws it behind the view.
class PanelSurface final : public QWidget {
public:
    PanelSurface(MainPanelView* view, VLAppearance appearance)
    {
        // Set before the view is added, so the view joins a surface that already has its light or
        // dark appearance.
        VLAppKitTheme::setWindowAppearance(this, appearance);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        // Makes the surface the owner: deleting it deletes the view, so nobody else may delete
        // that pointer.
        view->setParent(this);
        layout->addWidget(view);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Looked up on each paint, so the backdrop and the tint follow the appearance set on this
        // widget.
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        painter.fillRect(
            rect(), appearance == VLAppearance::dark ? QColor(0x3a, 0x3d, 0x44) : QColor(0xd9, 0xdc, 0xe2));
        painter.setPen(Qt::NoPen);
        painter.setBrush(VLAppKitTheme::hudTint().resolve(appearance));
        // Inset by the same 10 pixels as the layout margins, so the rounded panel lies exactly
        // behind the view and the backdrop shows around it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(10, 10, -10, -10), 12, 12);
    }
};

enum class PanelState { idle, recording, refining, organizing, deviceWait };

// The words end up in the picture names: organizing in dark gives panel-ai-organizing-dark.png.
// There is no default branch, so a compiler that checks switches can report a state left out.
const char* stateName(PanelState state)
{
    switch (state) {
    case PanelState::idle:
        return "idle";
    case PanelState::recording:
        return "recording";
    case PanelState::refining:
        return "refining";
    case PanelState::organizing:
        return "ai-organizing";
    case PanelState::deviceWait:
        return "compact-processing";
    }
    return "?";
}

// Everything the view refers to is declared before the surface, so it is still alive when the
// destructor removes the view.
struct GalleryPanel {
    ViewModelHarness harness { [](test::HarnessServices& services) {
        // Supplies no correction snapshot, which keeps corrections out of the pictures.
        services.correctionSnapshot = [](const AppSettings&) { return std::nullopt; };
    } };
    AppSettings settings;
    VLSystemAppearance desktop;
    std::shared_ptr<HeldPipeline> pipeline = std::make_shared<HeldPipeline>();
    // Keeps the running task with the panel, since the structure step outlasts the call to
    // drive(). It is empty in the other states.
    std::optional<QCoro::Task<QString>> structuring;
    // Not owning: the surface takes the view over as its child.
    MainPanelView* view = nullptr;
    std::unique_ptr<PanelSurface> surface;

    // The header reads the language the panel's settings hold.
    HeaderView::Actions headerActions()
    {
        HeaderView::Actions actions { .language = [this] { return settings.appLanguage(); } };
        return actions;
    }

    GalleryPanel(PanelState state, VLAppearance appearance, const QString& language, bool onboarding = false)
    {
        test::StructureSettings {}.applyTo(settings);
        // Each test ends by removing appLanguage from the standard defaults, so that a language
        // chosen here does not reach later tests.
        settings.setAppLanguageRaw(language);
        MainPanelView::WindowHooks hooks;
        hooks.isShortDictationOnboardingPresented = [onboarding] { return onboarding; };
        // The delivery reads the language at call time, from the same settings as the header.
        PanelDelivery::Operations delivery { .language = [this] { return settings.appLanguage(); } };
        delivery.commits = &harness.commits;
        view = new MainPanelView(
            harness.vm(), harness.state(), harness.coordinator(), settings, hooks, delivery, headerActions(), desktop,
            harness.clock);
        surface = std::make_unique<PanelSurface>(view, appearance);
        // Shown before the state is driven, so the change reaches an open panel as it would in
        // use.
        surface->show();
        drive(state);
        // One second is more than the 0.4 s after which the transcript strip is removed and the
        // 0.22 s exit delay, so the picture shows a settled layout and not one in between.
        harness.clock.advance(1s);
        velmora::test::drainEvents();
    }
    ~GalleryPanel()
    {
        // The order matters: release the held step, drain events so that the coroutine can finish
        // while the harness and settings exist, then drop the view. In the other states nothing
        // waits on the release and it has no effect.
        pipeline->release.fulfil(true);
        velmora::test::drainEvents();
        surface.reset();
    }

    void drive(PanelState state)
    {
        const QString text = QStringLiteral("Velmora turns speech into text — 语音转文字");
        switch (state) {
        // A new harness is already idle with no transcript.
        case PanelState::idle:
            return;
        case PanelState::recording:
            harness.captureReady();
            harness.state().setTranscriptText(text);
            // The first 16 characters, "Velmora turns sp", are locked and the rest are not, so the
            // picture holds both kinds of text.
            harness.state().setLockedTextLength(16);
            harness.state().setElapsedTime(7);
            // Feeds 40 levels that swing between 0.15 and 0.75, so the level display has a varied
            // shape. The second argument rises evenly from 100 to 102.34, and with no randomness
            // the same levels come out on every run.
            for (int i = 0; i < 40; ++i)
                harness.state().ingestAudioLevel(0.15 + 0.6 * std::abs(std::sin(i * 0.45)), 100 + i * 0.06);
            return;
        case PanelState::refining:
            harness.captureReady();
            harness.state().setTranscriptText(text);
            harness.commits.reset(); // no delivery in a picture
            harness.state().setRecordingState(SessionStatus::stopped);
            harness.state().setIsFinalizingDeliverable(true);
            return;
        case PanelState::organizing:
            // Runs through the real coordinator with the held pipeline passed in, so the
            // structuring flag is set by the production path and not by hand.
            structuring.emplace(harness.coordinator().structuredTextForExport(text, &settings, std::nullopt, std::nullopt,
                QStringLiteral("gallery"), std::nullopt, std::nullopt, pipeline));
            return;
        case PanelState::deviceWait:
            // The capture is made ready first, so the wait interrupts a running session. No
            // transcript is set.
            harness.captureReady();
            harness.state().setRecordingState(SessionStatus::waitingForDevice);
            return;
        }
    }

    QImage render()
    {
        // The router sizes the real window; here the surface follows the view.
        surface->adjustSize();
        // Grabbing the surface and not the view brings the backdrop and the rounded tint into the
        // picture.
        return surface->grab().toImage();
    }
};

TEST(MainPanelGallery, RendersEveryPanelStateInLightAndDark)
{
    const QString folder = galleryFolder();
    for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        const char* scheme = appearance == VLAppearance::dark ? "dark" : "light";
        for (PanelState state : { PanelState::idle, PanelState::recording, PanelState::refining,
                 PanelState::organizing, PanelState::deviceWait }) {
            // A new panel for each picture, so no state carries over from the one before: two
            // appearances by five states give ten files.
            GalleryPanel panel(state, appearance, QStringLiteral("en"));
            // Recording is the one state here that shows the full panel; the others have a header
            // track that keeps it compact.
            const bool compact = state != PanelState::recording;
            EXPECT_EQ(panel.view->chrome().lastAppliedProcessChrome(), compact) << stateName(state);
            if (state == PanelState::organizing) {
                // Confirms that the step is still held open, so the picture really shows the AI
                // state and not a finished one.
                EXPECT_TRUE(panel.harness.vm().isStructuring());
            }
            const QImage image = panel.render();
            ASSERT_FALSE(image.isNull());
            const QString name = QStringLiteral("panel-%1-%2.png")
                                     .arg(QLatin1String(stateName(state)), QLatin1String(scheme));
            EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
        }
    }
    (void)UserDefaults::standard().remove(QStringLiteral("appLanguage"));
}

TEST(MainPanelGallery, RendersTheOnboardingOutline)
{
    for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        // Recording gives the full panel, and the last argument makes the onboarding hook return
        // true.
        GalleryPanel panel(PanelState::recording, appearance, QStringLiteral("en"), true);
        EXPECT_TRUE(panel.view->onboardingOutlineVisible());
        const QString name = appearance == VLAppearance::dark ? QStringLiteral("panel-onboarding-dark.png")
                                                              : QStringLiteral("panel-onboarding-light.png");
        EXPECT_TRUE(panel.render().save(galleryFolder() + QLatin1Char('/') + name));
    }
    (void)UserDefaults::standard().remove(QStringLiteral("appLanguage"));
}

TEST(MainPanelGallery, RendersTheIdlePromptInEachInterfaceLanguage)
{
    const QString folder = galleryFolder();
    for (const char* language : { "zhCN", "zhTW", "en" }) {
        // The same tag is stored as the raw language setting and used in the file name, so zhTW
        // ends up in panel-idle-zhTW.png.
        GalleryPanel panel(PanelState::idle, VLAppearance::light, QString::fromLatin1(language));
        const QImage image = panel.render();
        EXPECT_TRUE(image.save(folder + QStringLiteral("/panel-idle-%1.png").arg(QLatin1String(language))));
    }
    (void)UserDefaults::standard().remove(QStringLiteral("appLanguage"));
}

} // namespace
} // namespace velmora
