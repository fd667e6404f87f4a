/*
 * Renders one tall page of header rows, track modes and waveforms in the light and the dark
 * appearance, saves each as an image for people to look at, and checks that the two differ. Sample
 * inputs pass through HeaderView's own derivation into content widgets, which a form layout stacks
 * beside their captions. Each pass has its own fake clock, set before the page is built, so the
 * animated parts are drawn at a fixed moment.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/HeaderView.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/panel/ShortPanelAppearance.h"
#include "VelmoraTrovik/panel/ShortPanelFinalizingTrack.h"
#include "VelmoraTrovik/panel/ShortPanelIdleTrack.h"
#include "VelmoraTrovik/panel/ShortPanelProcessingOrbit.h"
#include "VelmoraTrovik/panel/WaveformView.h"

#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "support/Gallery.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

QString galleryFolder()
{
    return test::galleryFolder(QStringLiteral("panel"));
}

// Paints the surface colour and then the panel tint over it, so the widgets are seen against a
// panel-like backdrop. The appearance is resolved at each paint from the one set on the page.
class Page final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        painter.fillRect(rect(), VLColor::vlBgSurface().resolve(appearance));
        painter.fillRect(rect(), VLAppKitTheme::hudTint().resolve(appearance));
    }
};

// Makes repeatable speech-like levels from the product of two slow waves, between 2 and 19.5.
// Every ninth bar is forced to the floor of 2 to look like a pause. With phase 0, bar 1 has a wave
// of about 0.43, which gives a level of about 10.8. The phase shifts the curve but not the pauses.
QList<double> speech(int count, double phase = 0)
{
    QList<double> levels;
    for (int i = 0; i < count; ++i) {
        const double wave = std::abs(std::sin((i + phase) * 0.45)) * std::abs(std::cos((i + phase) * 0.13));
        levels.append(i % 9 == 0 ? 2.0 : 2 + 17.5 * std::pow(wave, 0.82));
    }
    return levels;
}

// Goes through deriveContent rather than filling a State by hand, so the rows show the flags and
// texts that the real header would derive from the same inputs.
RecordingHeaderContent::State headerState(bool arming, SessionStatus state, std::optional<ShortPanelTrackMode> mode,
    AppLanguage language, double elapsed, qint64 chars, QList<double> levels)
{
    HeaderView::Inputs inputs;
    inputs.isPreparingRecording = arming;
    inputs.recordingState = state;
    inputs.trackMode = std::move(mode);
    inputs.elapsedTime = elapsed;
    inputs.charCount = chars;
    inputs.waveformLevels = std::move(levels);
    return HeaderView::deriveContent(inputs, language);
}

QLabel* caption(const QString& text, VLAppearance appearance)
{
    auto* label = new QLabel(text);
    label->setFont(VLFont::system(11, VLFontWeight::regular, AppLanguage::en));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(appearance));
    label->setPalette(palette);
    return label;
}

// The clock and the appearance source are passed on to the widgets by reference, so the caller has
// to keep both alive longer than the returned page.
std::unique_ptr<QWidget> buildPage(
    VLAppearance appearance, test::FakeClock& clock, VLSystemAppearance& desktop)
{
    auto page = std::make_unique<Page>();
    VLAppKitTheme::setWindowAppearance(page.get(), appearance);
    ShortPanelAppearance::install(page.get(), desktop);
    auto* form = new QFormLayout(page.get());
    form->setContentsMargins(16, 16, 16, 16);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);

    const auto addHeader = [&](const QString& name, RecordingHeaderPresentation presentation,
                               const RecordingHeaderContent::State& state, int width) {
        // The content's own language callback stays English in every row; the Chinese rows get
        // their texts from the state, which was derived in that language.
        auto* content
            = new RecordingHeaderContent(presentation, {}, desktop, clock, [] { return AppLanguage::en; });
        content->setState(state);
        content->setFixedWidth(width);
        form->addRow(caption(name, appearance), content);
    };
    using S = SessionStatus;
    const auto en = AppLanguage::en;
    const auto compact = RecordingHeaderPresentation::compact;
    addHeader(QStringLiteral("idle prompt"), compact,
        headerState(false, S::idle, ShortPanelTrackMode::idle(QStringLiteral("Click to start")), en, 0, 0, {}), 340);
    addHeader(QStringLiteral("arming"), compact, headerState(true, S::idle, std::nullopt, en, 0, 0, {}), 340);
    addHeader(QStringLiteral("recording"), compact, headerState(false, S::active, std::nullopt, en, 65, 42, speech(40)), 340);
    // Twelve levels against the 40 bars of the compact waveform show how a recording looks before
    // it has filled the track.
    addHeader(QStringLiteral("recording, few levels"), compact,
        headerState(false, S::active, std::nullopt, en, 3, 0, speech(12)), 340);
    addHeader(QStringLiteral("waiting for device"), compact,
        headerState(false, S::waitingForDevice, ShortPanelTrackMode::processing(QStringLiteral("Waiting for microphone")),
            en, 12, 8, speech(40)),
        340);
    addHeader(QStringLiteral("refining"), compact,
        headerState(false, S::stopped, ShortPanelTrackMode::finalizing(QStringLiteral("Refining")), en, 65, 42,
            speech(40)),
        340);
    addHeader(QStringLiteral("AI organizing"), compact,
        headerState(false, S::stopped, ShortPanelTrackMode::processing(QStringLiteral("Organizing")), en, 65, 42, {}),
        340);
    // 3725 seconds reads 62:05, as minutes do not roll over into hours, and the phase of 3 gives
    // this row a different curve from the others.
    addHeader(QStringLiteral("stopped, levels kept"), compact,
        headerState(false, S::stopped, std::nullopt, en, 3725, 1280, speech(40, 3)), 340);
    addHeader(QStringLiteral("zh-Hans recording"), compact,
        headerState(false, S::active, std::nullopt, AppLanguage::zhCN, 65, 42, speech(40, 5)), 340);
    addHeader(QStringLiteral("zh-Hans arming"), compact,
        headerState(true, S::idle, std::nullopt, AppLanguage::zhCN, 0, 0, {}), 340);
    addHeader(QStringLiteral("zh-Hant arming"), compact,
        headerState(true, S::idle, std::nullopt, AppLanguage::zhTW, 0, 0, {}), 340);
    addHeader(QStringLiteral("zh-Hant waiting"), compact,
        headerState(false, S::waitingForDevice, ShortPanelTrackMode::processing(QStringLiteral("等待麥克風")),
            AppLanguage::zhTW, 20, 18, {}),
        340);

    const auto titlebar = RecordingHeaderPresentation::titlebar;
    auto titleRecording = headerState(false, S::active, std::nullopt, en, 605, 1024, speech(300));
    // The derivation sets the short session's identifier, so the title bar row replaces it
    // afterwards.
    titleRecording.microphoneIdentifier = QStringLiteral("long-session-microphone");
    addHeader(QStringLiteral("title bar, recording"), titlebar, titleRecording, 520);
    auto titleIdle = headerState(false, S::idle, ShortPanelTrackMode::idle(QStringLiteral("Idle")), en, 0, 0, {});
    titleIdle.showsBottomHairline = true;
    addHeader(QStringLiteral("title bar, idle"), titlebar, titleIdle, 520);

    const auto addTrack = [&](const QString& name, QWidget* track) {
        track->setFixedSize(220, 20);
        form->addRow(caption(name, appearance), track);
    };
    addTrack(QStringLiteral("idle track"), new ShortPanelIdleTrack(false));
    addTrack(QStringLiteral("idle track, expanding"), new ShortPanelIdleTrack(true));
    addTrack(QStringLiteral("finalizing track"), new ShortPanelFinalizingTrack(28, desktop, clock));
    addTrack(QStringLiteral("processing orbit"), new ShortPanelProcessingOrbit(desktop, clock));

    // The configuration is taken by value, so later edits to the shared wave below do not reach a
    // view that was already added.
    const auto addWave = [&](const QString& name, WaveformView::Configuration c) {
        auto* view = new WaveformView(c);
        view->setFixedWidth(220);
        form->addRow(caption(name, appearance), view);
    };
    // One configuration is built up step by step, and each view keeps whatever the earlier steps
    // set: the active one still has the 40 levels of the stopped one.
    WaveformView::Configuration wave;
    wave.barCount = 40;
    addWave(QStringLiteral("waveform, silent"), wave);
    wave.levels = speech(40);
    addWave(QStringLiteral("waveform, stopped"), wave);
    wave.isActive = true;
    addWave(QStringLiteral("waveform, active"), wave);
    // Far more bars than levels, so the 12 values have to be spread over the whole track. The
    // levels are replaced here, but isActive stays on from the step before.
    wave.barCount = 1024;
    wave.distributesLevelsAcrossTrack = true;
    wave.levels = speech(12);
    // Resolved for the light appearance on both pages, so this bar colour does not follow the
    // page.
    wave.barColor = VLColor::vlWave().resolve(VLAppearance::light, 0.82);
    addWave(QStringLiteral("waveform, spread"), wave);

    // The height of 10 is a placeholder; adjustSize then takes the size from the layout, so the
    // page grows with the rows added to it.
    page->resize(560, 10);
    page->adjustSize();
    page->show();
    // Lets pending layout and paint events run before the caller grabs the page.
    velmora::test::drainEvents();
    return page;
}

TEST(PanelHeaderGallery, RendersHeaderTracksAndWaveformInLightAndDark)
{
    const QString folder = galleryFolder();
    // Slot 0 holds the light image and slot 1 the dark one.
    QImage images[2];
    for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        // Made anew in each pass so both pages are drawn at the same 500 ms; a shared clock would
        // reach 1000 ms in the second pass and the images could differ through animation alone.
        // Both objects are declared before the page, which is therefore destroyed first.
        test::FakeClock clock;
        VLSystemAppearance desktop;
        // A moment at which the finalizing highlight and the orbit are mid-way.
        clock.advance(std::chrono::milliseconds(500));
        auto page = buildPage(appearance, clock, desktop);
        const QImage image = page->grab().toImage();
        const QString name = appearance == VLAppearance::dark ? QStringLiteral("header-tracks-waveform-dark.png")
                                                              : QStringLiteral("header-tracks-waveform-light.png");
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << folder.toStdString();
        images[appearance == VLAppearance::dark ? 1 : 0] = image;
    }
    // Equal images would mean that the appearance never reached the painting. The check says
    // nothing of how either one looks; that is what the saved files are for.
    EXPECT_NE(images[0], images[1]);
}

} // namespace
} // namespace velmora
