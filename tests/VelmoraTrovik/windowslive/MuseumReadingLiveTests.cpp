/*
 * Drives the museum reading panel with real X11 mouse input sent through xdotool, then checks what
 * the panel reports and what the desktop shows. MuseumReadingLiveRun starts a private desktop and
 * runs the MuseumReadingLive cases inside it; anywhere else those cases skip in SetUp. SetUp
 * writes a two-stage chain to the archive first, because the second case opens that chain and
 * follows one of its materials to a card. Input reaches the widgets asynchronously, so nearly
 * every click is followed by a waitUntil on the state it should change.
 */
#include "../museumviews/MuseumReadingHarness.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/museum/reading/MuseumChainControls.h"

#include "../chains/ChainCoordinatorFixture.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using chaintest::may;
using test::PrivateX11Desktop;
using test::waitUntil;

// Blocks for up to 10 seconds without running the event loop, so Qt handles the resulting input
// only after this returns. A program that fails to start, a timeout, a crash or a non-zero exit
// code all give false.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// `local` is in the widget's own coordinates and is mapped to the desktop's. Move and click go in
// one xdotool run, so the pointer is in place when the button fires. X11 treats the wheel as
// buttons: 4 is a notch up and 5 a notch down.
bool clickAt(QWidget* widget, QPoint local, const QString& button = QStringLiteral("1"))
{
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), button });
}

QImage shoot(QWidget* window, const QString& name)
{
    // Repainting and draining events first gets pending drawing out before the grab.
    window->repaint();
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Window 0 is the whole desktop, so callers can index the image with global coordinates.
    const QImage shot = screen->grabWindow(0).toImage();
    shot.save(test::galleryFolder(QStringLiteral("museum")) + u'/' + name);
    return shot;
}

// How far a pixel is from a colour, channel by channel.
int distance(QColor a, QColor b)
{
    // Runs from 0 for equal colours to 765 for black against white; alpha is ignored.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class MuseumReadingLive : public chaintest::ChainCoordinatorTest {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that MuseumReadingLiveRun starts";
        // xdotool and the desktop grab both need a real X11 session, which another platform plugin
        // would not give.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        MuseumThinkingChainResult chain;
        chain.promptVersion = MuseumThinkingChainCoordinator::kPromptVersion;
        chain.createdAt = may(20);
        // M1 points to record r01 and M2 to r10. The second case relies on that pairing when it
        // clicks M2 and looks for the r10 card.
        chain.materials = { chaintest::material("M1", "r01", may(1), MuseumChainMaterial::Kind::viewpoint,
                                std::nullopt, QStringLiteral("缓存要分层")),
            chaintest::material("M2", "r10", may(2), MuseumChainMaterial::Kind::note, std::nullopt,
                QStringLiteral("最后改成按小时分桶")) };
        chain.stages = { chaintest::stage(MuseumChainStageKind::problem, { "M1" }, QStringLiteral("为何命中率下降")),
            chaintest::stage(MuseumChainStageKind::resolution, { "M2" }, QStringLiteral("按小时分桶")) };
        chain.edges = QList<MuseumChainEdge> { { 0, 1, MuseumChainEdge::Kind::answers } };
        MuseumThinkingChainArchive archive;
        archive.chains.emplace(QStringLiteral("topic:k1"), chain);
        ASSERT_TRUE(archive.save(archivePath()));
        reset();
    }

    // Must return void for the ASSERT macros, and a failed one leaves this helper, not the test
    // that called it.
    void showWindow(QWidget& window)
    {
        VLAppKitTheme::setWindowAppearance(&window, VLAppearance::light);
        window.setWindowTitle(QStringLiteral("Related reading"));
        window.move(40, 40);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
        ASSERT_TRUE(xdotool(
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId()) }));
        // xdotool waits for the window on the X side; Qt learns of the activation from a later
        // event, hence the second wait.
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    }
};

TEST_F(MuseumReadingLive, WheelNotchesMoveTheFocusedCardAndItsHighlight)
{
    viewstest::ReadingHarness harness(viewstest::fixtureCards(), { AppLanguage::zhCN }, { 900, 700 }, &coordinator());
    showWindow(*harness.panel);
    QWidget* viewport = harness.panel->scrollArea()->viewport();
    const QPoint middle(viewport->width() / 2, viewport->height() / 2);

    // Three notches down: the card at the anchor line becomes the focused one.
    const int before = harness.bar()->value();
    for (int notch = 0; notch < 3; ++notch) {
        const int value = harness.bar()->value();
        ASSERT_TRUE(clickAt(viewport, middle, QStringLiteral("5")));
        // The result is ignored on purpose: a notch that moves nothing costs two seconds, and the
        // total movement is asserted after the loop.
        waitUntil([&] { return harness.bar()->value() != value; }, 2000);
    }
    ASSERT_GT(harness.bar()->value(), before);
    ASSERT_TRUE(waitUntil([&] { return !harness.focusReports.empty(); }));
    const QString focused = harness.focusReports.back().id;
    EXPECT_FALSE(harness.focusReports.back().scroll);
    EXPECT_EQ(harness.inputs.focusedID, focused);
    // Recomputes the focus from the current card frames, so the reported card must agree with
    // where the cards now stand.
    EXPECT_EQ(MuseumReadingScrollFocus::record(harness.panel->frames(), viewport->height()), focused);

    // The focused card's outline is drawn in the keyword colour.
    ASSERT_TRUE(waitUntil([&] { return harness.panel->row(focused)->card()->stroke().alpha() > 0
                                     && harness.panel->row(focused)->card()->strokeWidth() == 1.25; }));
    const QImage shot = shoot(harness.panel.get(), QStringLiteral("desktop-reading-focused-after-wheel.png"));
    ASSERT_FALSE(shot.isNull());
    MuseumRoundedBox* card = harness.panel->row(focused)->card();
    // Its bottom edge, which the wheel left in view.
    const QPoint edge = card->mapToGlobal(QPoint(card->width() / 2, card->height() - 3));
    const QColor keyword = harness.panel->keywordColor();
    const QColor page = VLColor::vlNotebookPage().resolve(VLAppearance::light);
    // A point outside the viewport would sample something other than the card.
    ASSERT_TRUE(viewport->rect().contains(viewport->mapFromGlobal(edge)));
    bool tinted = false;
    // Despite its name, `dx` steps downwards, through the last three pixel rows of the card.
    for (int dx = 0; dx < 3; ++dx) {
        const QColor pixel = shot.pixelColor(edge + QPoint(0, dx));
        // A pixel must be clearly off the page colour and nearer to the keyword colour. Distances
        // of 90 to the page and 40 to the keyword count; 50 and 30 do not, as 50 is within the 60
        // margin.
        if (distance(pixel, page) > 60 && distance(pixel, keyword) < distance(pixel, page))
            tinted = true;
    }
    EXPECT_TRUE(tinted) << "no keyword-coloured outline at the focused card's edge";
}

TEST_F(MuseumReadingLive, AStageMaterialScrollsItsCardIntoViewAndTraceAsksForTheSeedSheet)
{
    viewstest::ReadingHarness harness(viewstest::fixtureCards(), { AppLanguage::zhCN }, { 900, 760 }, &coordinator());
    showWindow(*harness.panel);
    // Time order with the keyword's chain above the cards.
    QAbstractButton* timeline = harness.find("museum.reading.mode.timeline");
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(clickAt(timeline, timeline->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return harness.panel->sortByTimeline() && harness.panel->chainPanel(); }));
    MuseumChainGraphView* graph = harness.panel->chainPanel()->graph();
    ASSERT_TRUE(graph);
    // Stage numbers start at 0, so this is the resolution stage, whose single material M2 gives
    // the one row awaited below.
    QAbstractButton* stage = graph->findChild<QAbstractButton*>("museum.chain.stage-toggle.1");
    ASSERT_TRUE(stage);
    ASSERT_TRUE(clickAt(stage, stage->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return graph->materialRows().size() == 1 && graph->materialRows().front()->isVisible(); }));
    MuseumChainMaterialRow* material = graph->materialRows().front();
    // The opened stage has grown the chain, and the cards below have moved.
    MuseumTopicChainPanel* chain = harness.panel->chainPanel();
    // Clicking before the chain has its final height would aim at a position the row is about to
    // leave.
    ASSERT_TRUE(waitUntil([&] {
        return material->button()->width() > 0 && chain->height() == chain->heightForWidth(chain->width());
    }));
    // The record's card starts well below the top of the area, or further
    // down than the cards that have rows yet.
    const MuseumReadingFrames before = harness.panel->frames();
    // Without this precondition, the later check that the card is at the top could hold with no
    // scrolling at all.
    ASSERT_TRUE(!before.contains("r10") || before.value("r10").y() > 100);
    ASSERT_TRUE(clickAt(material->button(), QPoint(20, material->button()->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return harness.selected == QStringList { "M2" }; }));
    // The page locates the record: its card comes to the top of the area.
    ASSERT_TRUE(waitUntil([&] { return std::abs(harness.panel->frames().value("r10").y()) < 1; }));
    shoot(harness.panel.get(), QStringLiteral("desktop-reading-material-located.png"));

    // "Trace" on an opened viewpoint of that card.
    QAbstractButton* item = harness.find("museum.reading.vp.r10.0");
    ASSERT_TRUE(item);
    ASSERT_TRUE(clickAt(item, QPoint(30, 10)));
    QAbstractButton* trace = nullptr;
    // The button is looked up again on each pass, since it may appear only once the viewpoint has
    // opened.
    ASSERT_TRUE(waitUntil([&] {
        trace = harness.panel->row("r10")->findChild<QAbstractButton*>("museum.reading.trace");
        return trace && trace->isVisible();
    }));
    ASSERT_TRUE(clickAt(trace, trace->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return !harness.seeds.empty(); }));
    EXPECT_EQ(harness.seeds.back().recordID, QStringLiteral("r10"));
    // Card index 10 and viewpoint 0 are the fixture entry behind the `vp.r10.0` button clicked
    // above.
    EXPECT_EQ(harness.seeds.back().point, harness.inputs.cards[10].viewpoints[0].point);
    EXPECT_EQ(harness.seeds.back().action, MuseumSeedAction::chain);
}

TEST(MuseumReadingLiveRun, TheReadingPanelOnAPrivateX11Desktop)
{
    // The pattern selects the two fixture cases above; keep the 2 in step when adding or removing
    // one.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("MuseumReadingLive.*"), 2);
}

} // namespace
} // namespace velmora
