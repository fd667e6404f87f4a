#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLCoachmarkCard.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VelmoraUpdateButton.h"
#include "VelmoraTrovik/updater/UpdateControllerRig.h"
#include "VelmoraTrovik/workbench/LongSessionProcessingPill.h"
#include "VelmoraTrovik/workbench/LongSessionReleaseDownloadControl.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include "support/Gallery.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::test {

namespace {

using Edge = VLCoachmarkCard::ArrowEdge;
using S = LongSessionCoachmark;

// These codes only name the saved pictures. The last return covers a value outside the
// enumerators.
const char* languageCode(AppLanguage language)
{
    switch (language) {
    case AppLanguage::en:
        return "en";
    case AppLanguage::zhCN:
        return "zh-Hans";
    case AppLanguage::zhTW:
        return "zh-Hant";
    }
    return "";
}

QString appearanceName(VLAppearance appearance)
{
    return appearance == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Each step as its control carries it: the arrow side and the window's
// shift (the arrow moves back by it).
struct Host {
    S step;
    const char* control;
    Edge edge;
    // How far the window moved the card along its edge. The arrow takes the negative of it, so it
    // still points at the control: a shift of 56 moves the arrow by -56.
    int offset;
};

// A step appears twice when its control can sit on either side of the card, as Stop does: the
// arrow edge changes and the shift stays the same.
const Host kHosts[] = {
    { S::shortDictation, "dictation panel", Edge::bottom, 0 },
    { S::longRecording, "record card", Edge::top, 0 },
    { S::importAudio, "import card", Edge::top, 0 },
    { S::recordStart, "Start", Edge::leading, 0 },
    { S::speechModelDownload, "Start", Edge::leading, 0 },
    { S::livePause, "Pause", Edge::top, 56 },
    { S::liveFinish, "Stop", Edge::top, 104 },
    { S::liveFinish, "Stop (home)", Edge::bottom, 104 },
    { S::resultStructure, "Structure", Edge::bottom, -104 },
    { S::resultStructure, "Structure, continuing", Edge::top, -104 },
};

// The model download is tested first, so its own title wins even if it is the last step of its
// flow. Otherwise the last step closes the tour and the others lead on.
QString nextTitle(S step, AppLanguage language)
{
    if (step == S::speechModelDownload)
        return WorkbenchTexts::chooseModel(language);
    return steps(flowOf(step)).last() == step ? WorkbenchTexts::gotIt(language) : WorkbenchTexts::next(language);
}

// One card beside a stand-in of its control, ringed, in a 540 x 360 cell.
QPixmap cardOnItsControl(const Host& host, AppLanguage language, VLAppearance appearance)
{
    // Sizes below are in logical units. The pixmap has twice as many pixels each way and a ratio
    // of 2, so the sheet stays sharp.
    const QSize cell(700, 360);
    QPixmap out(cell * 2);
    out.setDevicePixelRatio(2);
    out.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
    const QSize control(130, 34);
    // The control sits where the window's placement puts it beside the card.
    const QPoint origin((cell.width() - 380) / 2, (cell.height() - 224) / 2);
    // Works back from the arrow to the control: it is centred on the arrow's tip and kept 6 units
    // off the card. The card's corner is at (160, 68), so for a top arrow the control spans 28 to
    // 62, and for a bottom arrow it starts at 68 + 224 + 6 = 298.
    const QRect anchorRect = [&] {
        const QPointF arrow = VLCoachmarkCard::arrowCentre(host.edge, -host.offset) + origin;
        switch (host.edge) {
        case Edge::top:
            return QRect(QPoint(int(arrow.x()) - control.width() / 2, origin.y() - 6 - control.height()), control);
        case Edge::bottom:
            return QRect(QPoint(int(arrow.x()) - control.width() / 2, origin.y() + 224 + 6), control);
        case Edge::leading:
            return QRect(QPoint(origin.x() - 6 - control.width(), int(arrow.y()) - control.height() / 2), control);
        case Edge::trailing:
            return QRect(QPoint(origin.x() + 380 + 6, int(arrow.y()) - control.height() / 2), control);
        }
        return QRect();
    }();
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath button;
    button.addRoundedRect(anchorRect, 8, 8);
    painter.fillPath(button, VLColor::vlNotebookPageRaised().resolve(appearance));
    painter.setPen(VLColor::vlTextPrimary().resolve(appearance));
    painter.drawText(anchorRect, Qt::AlignCenter, QString::fromLatin1(host.control));
    QPainterPath ring;
    // The ring lies 4 units outside the control, which keeps it within the gap of 6 before the
    // card.
    ring.addRoundedRect(QRectF(anchorRect).adjusted(-4, -4, 4, 4), 9, 9);
    painter.setPen(QPen(VLColor::vlPrimary().resolve(appearance, 0.78), 1.5));
    painter.drawPath(ring);

    // The card gets the same negated shift that placed the control above; with a different value
    // the arrow would miss it. Both callbacks are empty, as nothing is pressed here.
    VLCoachmarkCard card({ WorkbenchTexts::coachmarkTitle(language, host.step),
                             WorkbenchTexts::coachmarkMessage(language, host.step), WorkbenchTexts::skip(language),
                             nextTitle(host.step, language), host.edge, qreal(-host.offset) },
        language, {}, {});
    VLAppKitTheme::setWindowAppearance(&card, appearance);
    card.ensurePolished();
    painter.drawPixmap(origin, card.grab());
    return out;
}

// Places the shots left to right and starts a new row after the given number of columns. The sheet
// has a margin of 16 and gaps of 12, and a row is as tall as its tallest shot. All places are
// worked out first, because the image needs its final size before anything is painted.
QImage sheetOf(const std::vector<QPixmap>& shots, int columns, VLAppearance appearance)
{
    int width = 16;
    int height = 16;
    int rowHeight = 0;
    int x = 16;
    std::vector<QPoint> places;
    for (size_t i = 0; i < shots.size(); ++i) {
        const QSize size = shots[i].deviceIndependentSize().toSize();
        if (i % size_t(columns) == 0 && i > 0) {
            height += rowHeight + 12;
            rowHeight = 0;
            x = 16;
        }
        places.emplace_back(x, height);
        x += size.width() + 12;
        // x already includes the gap of 12, so 4 more make the right margin of 16. Two cells of
        // 700 give 16 + 700 + 12 + 700 + 16 = 1444.
        width = std::max(width, x + 4);
        rowHeight = std::max(rowHeight, size.height());
    }
    height += rowHeight + 16;
    QImage sheet(QSize(width, height) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
    QPainter painter(&sheet);
    for (size_t i = 0; i < shots.size(); ++i)
        painter.drawPixmap(places[i], shots[i]);
    return sheet;
}

TEST(TourGallery, EveryStepOnItsControlWithEachArrowEdge)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            std::vector<QPixmap> shots;
            for (const Host& host : kHosts)
                shots.push_back(cardOnItsControl(host, language, appearance));
            const QString name = QStringLiteral("tour-cards-%1-%2.png")
                                     .arg(appearanceName(appearance), QString::fromLatin1(languageCode(language)));
            ASSERT_TRUE(sheetOf(shots, 2, appearance).save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
        }
    }
}

TEST(TourGallery, ThePillAndTheUpdateControlInTheirStates)
{
    using namespace std::chrono_literals;
    namespace Rules = LongSessionProcessingPillRules;
    using Outcome = Rules::Outcome;
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            std::vector<QPixmap> shots;
            // Each on the window's canvas, as its corner or slot shows it.
            QWidget holder;
            QPalette canvas = holder.palette();
            canvas.setColor(QPalette::Window, VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
            holder.setPalette(canvas);
            holder.setAutoFillBackground(true);
            VLAppKitTheme::setWindowAppearance(&holder, appearance);
            // Lends the widget to the holder for one shot and then returns it to its former
            // parent. A widget left behind would still be in the holder when the next one is
            // grabbed.
            const auto shoot = [&](QWidget& widget) {
                QWidget* before = widget.parentWidget();
                widget.setParent(&holder);
                widget.ensurePolished();
                widget.resize(widget.sizeHint());
                widget.move(0, 0);
                holder.resize(widget.size());
                // Changing the parent hides a widget, so it has to be shown again itself and not
                // just through the holder.
                widget.show();
                holder.show();
                UpdateControllerRig::settle();
                shots.push_back(holder.grab());
                holder.hide();
                widget.setParent(before);
            };
            const Rules::Work running { StructureUIPhase::running, 2, 3, false, 0, 0 };
            const Rules::Work extracting { StructureUIPhase::idle, 0, 0, true, 1, 4 };
            // Without an outcome the work decides what the pill shows; with one, the work is left
            // empty.
            for (const auto& [outcome, work] : std::vector<std::pair<std::optional<Outcome>, Rules::Work>> {
                     { std::nullopt, running }, { std::nullopt, extracting }, { Outcome::structureDone, {} },
                     { Outcome::insightDone, {} }, { Outcome::structureFailed, {} }, { Outcome::insightFailed, {} } }) {
                LongSessionProcessingPill pill([language] { return language; });
                pill.setModel(Rules::model(outcome, work, language));
                shoot(pill);
            }

            // The update control: idle, downloading, then prepared with the
            // restart waiting for a recording to end; plain and on the rail.
            UpdateControllerRig rig;
            rig.offer(release("1.5.0", std::nullopt));
            std::vector<std::unique_ptr<LongSessionReleaseDownloadControl>> controls;
            for (const bool onRail : { false, true })
                controls.push_back(std::make_unique<LongSessionReleaseDownloadControl>(
                    rig.c(), onRail, false, [language] { return language; }, rig.clock, std::function<void()> {}));
            const auto shootControls = [&] {
                for (const auto& control : controls) {
                    control->refresh();
                    shoot(*control);
                }
            };
            shootControls();
            // Set before the installation starts, so the download stays open and the control can
            // be shot while it is working.
            rig.holdDownload = true;
            rig.c().installAvailableUpdate(language);
            rig.settle();
            EXPECT_TRUE(rig.c().isWorking());
            shootControls();
            // The recording has to be active when the download completes, so that the restart must
            // wait for it. Only then does the activity end, the clock move on and the alert get
            // answered with false, which leaves the update prepared.
            rig.activity = Work::longRecording;
            rig.heldDownload->fulfil(true);
            rig.heldDownload.reset();
            rig.settle();
            rig.activity = Work::none;
            rig.advance(200ms);
            rig.answerAlert(false);
            EXPECT_TRUE(rig.c().isReadyToRestart());
            shootControls();
            controls.clear();

            const QString name = QStringLiteral("pill-update-%1-%2.png")
                                     .arg(appearanceName(appearance), QString::fromLatin1(languageCode(language)));
            // Six pills and three rounds of two controls make 12 shots, so six columns put the
            // pills in the first row and the controls in the second.
            ASSERT_TRUE(sheetOf(shots, 6, appearance).save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
        }
    }
}

} // namespace
} // namespace velmora::test
