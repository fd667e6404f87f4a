/*
 * Tests the small window that explains a control during a guided tour: where it is put, its shape,
 * how it follows its control and how its buttons move the tour on. The first two tests check
 * placement and card geometry as plain arithmetic. The later ones show real windows; two of them
 * feed the control's current place on screen to the same placement function to get the expected
 * position. The attachment is tested alone first, then through anchors, which show the card of the
 * tour's active step.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include "support/WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {

namespace {

using Edge = VLCoachmarkCard::ArrowEdge;

TEST(CoachmarkWindow, TheWindowGoesBesideTheControlAndStaysEightPointsInsideTheScreen)
{
    const QRect screen(0, 0, 1440, 900);
    const QRect control(600, 300, 100, 40); // mid (650, 320)
    struct Case {
        const char* name;
        QRect anchor;
        Edge edge;
        int offset;
        QRect available;
        QPoint origin;
    };
    // The window is 380 x 224 and 6 points from the control. Middles are start plus half the size,
    // 600 + 50 = 650, where QRect::center() would give 649. Near the right edge 1415 - 190 = 1225
    // is cut back to 1440 - 8 - 380 = 1052. On the narrow screen the right limit, 390 - 8 - 380 =
    // 2, falls below the left limit of 8, and the left one wins. On the second screen the limits
    // count from its own origin, 1440, so 1825 stands.
    const Case cases[] = {
        { "below", control, Edge::top, 0, screen, { 650 - 190, 340 + 6 } },
        { "below, moved by the offset", control, Edge::top, 56, screen, { 650 - 190 + 56, 346 } },
        { "right of it", control, Edge::leading, 0, screen, { 700 + 6, 320 - 112 } },
        { "above", control, Edge::bottom, 104, screen, { 650 - 190 + 104, 300 - 224 - 6 } },
        { "left of it", control, Edge::trailing, 0, screen, { 600 - 380 - 6, 208 } },
        { "near the right edge", QRect(1400, 300, 30, 30), Edge::top, 0, screen, { 1440 - 8 - 380, 336 } },
        { "near the left edge", QRect(10, 300, 30, 30), Edge::top, 0, screen, { 8, 336 } },
        { "near the bottom", QRect(600, 860, 30, 30), Edge::top, 0, screen, { 425, 900 - 8 - 224 } },
        { "above, at the top", QRect(600, 20, 30, 30), Edge::bottom, 0, screen, { 425, 8 } },
        { "a narrow screen", QRect(100, 300, 30, 30), Edge::top, 0, QRect(0, 0, 390, 900), { 8, 336 } },
        { "a second screen", QRect(2000, 300, 30, 30), Edge::top, 0, QRect(1440, 0, 1920, 1080),
            { 2015 - 190, 336 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(coachmarkWindowOrigin(c.anchor, c.edge, c.offset, c.available), c.origin) << c.name;
}

TEST(CoachmarkWindow, TheCardLiesInItsFrameAgainstTheArrowsSide)
{
    // The 352 x 196 frame in the middle of 380 x 224 spans (14, 14) to
    // (366, 210); the 340 x 184 card touches the arrow's side and the arrow's
    // centre sits on that edge, moved along it by the offset.
    struct Case {
        Edge edge;
        QRectF card;
        QPointF arrow;
    };
    // The card is 12 points smaller than the frame each way, so it is centred along the arrow's
    // edge at 14 + 6 = 20. Across that edge it is flush: y is 14 for top and 210 - 184 = 26 for
    // bottom. The offset runs along x for top and bottom and along y for the other two, so -30
    // turns 190 into 160 and 112 into 82.
    const Case cases[] = {
        { Edge::top, QRectF(20, 14, 340, 184), QPointF(190 - 30, 14) },
        { Edge::bottom, QRectF(20, 26, 340, 184), QPointF(190 - 30, 210) },
        { Edge::leading, QRectF(14, 20, 340, 184), QPointF(14, 112 - 30) },
        { Edge::trailing, QRectF(26, 20, 340, 184), QPointF(366, 112 - 30) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLCoachmarkCard::cardRect(c.edge), c.card) << int(c.edge);
        EXPECT_EQ(VLCoachmarkCard::arrowCentre(c.edge, -30), c.arrow) << int(c.edge);
        // Without a compositor the window shows the card and the arrow's
        // outer half, nothing of the glow.
        const QRegion shape = VLCoachmarkCard::opaqueShape(c.edge, -30);
        EXPECT_TRUE(shape.contains(c.card.center().toPoint()));
        // The point (2, 2) lies in the 14-point margin around the frame, so the region must leave
        // it out.
        EXPECT_FALSE(shape.contains(QPoint(2, 2)));
    }
}

// A window with a button the tour's card points at.
struct AttachedWindow {
    AttachedWindow()
    {
        window.resize(600, 400);
        window.move(100, 100);
        button = new QPushButton(QStringLiteral("Record"), &window);
        button->setGeometry(400, 60, 120, 40);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        // The tests work with global positions, so the window has to be on screen before a card is
        // placed beside its button.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Static, so that its address can be handed to present as the card factory. The arrow offset
    // of -56 is the counterpart of an attachment offset of 56: when the window moves right, the
    // arrow must move left by as much to stay at the control.
    static VLCoachmarkCard* makeCard(QWidget* parent)
    {
        return new VLCoachmarkCard({ QStringLiteral("Long recording"), QStringLiteral("See the transcript live."),
                                       QStringLiteral("Skip"), QStringLiteral("Next"), Edge::top, -56 },
            AppLanguage::en, {}, {}, parent);
    }

    QWidget window;
    QPushButton* button = nullptr;
    int clicks = 0;
};

TEST(CoachmarkWindow, TheCardsWindowFollowsTheWorkbenchAndGoesWithItsCoachmark)
{
    AttachedWindow w;
    auto* attachment = new LongSessionCoachmarkAttachment(w.button, Edge::top, 56, {});
    attachment->present(&AttachedWindow::makeCard);
    QWidget* card = attachment->cardWindow();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Velmora Coachmark"));
    EXPECT_EQ(card->size(), QSize(380, 224));
    // Together these keep the workbench usable while the card is up: a frameless tool window that
    // accepts no focus and is not activated when shown.
    EXPECT_TRUE(card->windowFlags() & Qt::Tool);
    EXPECT_TRUE(card->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(card->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(card->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(card->parentWidget(), &w.window) << "transient for the workbench window";

    // Works out the place anew at each call from the button and screen as they are then, so the
    // same lambda serves after every move below.
    const auto expected = [&] {
        const QRect anchor(w.button->mapToGlobal(QPoint(0, 0)), w.button->size());
        return coachmarkWindowOrigin(anchor, Edge::top, 56, w.window.screen()->availableGeometry());
    };
    EXPECT_EQ(card->pos(), expected());

    // Moving and resizing the window moves the card on the next turn.
    const QPoint before = card->pos();
    w.window.move(160, 140);
    // The second condition keeps the wait from ending too early: until the window's move has taken
    // effect, the card's old place would still equal the expected one.
    ASSERT_TRUE(test::waitUntil([&] { return card->pos() == expected() && card->pos() != before; }));
    w.button->move(200, 200);
    ASSERT_TRUE(test::waitUntil([&] { return card->pos() == expected(); }));
    w.window.resize(700, 500);
    ASSERT_TRUE(test::waitUntil([&] { return card->pos() == expected(); }));

    // The ring lies over the button, 4 points out plus its glow, and takes
    // no clicks: they reach the button.
    QWidget* ring = attachment->ring();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    // The button is now 120 x 40 at (200, 200), so the ring must cover at least 128 x 48 from
    // (196, 196).
    EXPECT_TRUE(ring->geometry().contains(w.button->geometry().adjusted(-4, -4, 4, 4)));
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QPoint centre = w.button->geometry().center();
    // childAt passes over widgets that are transparent for the mouse, so it finds the button under
    // the ring. The click below is sent to whatever it finds.
    EXPECT_EQ(w.window.childAt(centre), w.button);
    QTest::mouseClick(w.window.childAt(centre), Qt::LeftButton);
    EXPECT_EQ(w.clicks, 1);

    // The control leaves the screen: the window goes; it comes back with it.
    w.button->hide();
    EXPECT_EQ(attachment->cardWindow(), nullptr);
    w.button->show();
    // The window is asked for afresh here, since card may point to one that went when the button
    // was hidden. Going is checked at once, coming back is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return attachment->cardWindow() && attachment->cardWindow()->isVisible(); }));

    // Hiding the coachmark removes the window, the ring and the watch on
    // the workbench window: a later move places nothing.
    QPointer<QWidget> shown = attachment->cardWindow();
    attachment->dismiss();
    EXPECT_EQ(attachment->cardWindow(), nullptr);
    EXPECT_EQ(attachment->ring(), nullptr);
    EXPECT_FALSE(shown->isVisible());
    // Sends the pending deferred deletes directly, because the test does not return to an event
    // loop that would carry them out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    w.window.move(200, 180);
    QCoreApplication::processEvents();
    EXPECT_EQ(attachment->cardWindow(), nullptr);
}

TEST(CoachmarkWindow, TheCardFollowsAContainerThatMovesTheControlAndKeepsToItsArrowsSide)
{
    // The control sits in a header inside a page, as the titlebar's pause
    // button and the home cards do: a layout or a scroll moves the page or
    // the header, never the control within them.
    QWidget window;
    window.resize(700, 500);
    window.move(50, 50);
    auto* page = new QWidget(&window);
    page->setGeometry(0, 0, 700, 500);
    auto* header = new QWidget(page);
    header->setGeometry(0, 0, 700, 60);
    auto* button = new QPushButton(QStringLiteral("Pause"), header);
    button->setGeometry(420, 10, 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const struct {
        Edge edge;
        int offset;
    } anchors[] = { { Edge::top, 56 }, { Edge::top, 104 }, { Edge::bottom, 104 }, { Edge::leading, 0 },
        { Edge::trailing, 0 } };
    for (const auto& a : anchors) {
        SCOPED_TRACE(int(a.edge));
        SCOPED_TRACE(a.offset);
        // Each round puts a fresh attachment on the same button. makeCard gives every card
        // Edge::top in its content, but only the window's place is checked here, and that follows
        // the attachment's edge and offset.
        auto attachment = std::make_unique<LongSessionCoachmarkAttachment>(button, a.edge, a.offset, VLCompositing {});
        attachment->present(&AttachedWindow::makeCard);
        QWidget* card = attachment->cardWindow();
        ASSERT_NE(card, nullptr);
        const auto controlRect = [&] { return QRect(button->mapToGlobal(QPoint(0, 0)), button->size()); };
        const auto expected = [&] {
            return coachmarkWindowOrigin(controlRect(), a.edge, a.offset, window.screen()->availableGeometry());
        };
        int roomy = 0;
        // The button sits at (420, 10) in the header, so these put it at (420, 210), (220, 270)
        // and (420, 10) in the page. Ending at (0, 0) also restores the header for the next round.
        for (const QPoint headerAt : { QPoint(0, 200), QPoint(-200, 260), QPoint(0, 0) }) {
            header->move(headerAt);
            ASSERT_TRUE(test::waitUntil([&] { return card->pos() == expected(); }))
                << "header at " << headerAt.x() << "," << headerAt.y();
            // Where the screen leaves room, the card keeps to its arrow's side
            // and covers nothing of the control it explains.
            const QRect shown(card->pos(), card->size());
            const QRect control = controlRect();
            // An available area this large limits nothing, so this is where the card would go if
            // left alone. If that place fits the real screen less 8 points on each side, the card
            // must be clear of the control. If it does not fit, the limits may push the card over
            // the control, so the side checks are skipped.
            const QRect unbounded(
                coachmarkWindowOrigin(control, a.edge, a.offset, QRect(-100000, -100000, 200000, 200000)),
                card->size());
            if (!window.screen()->availableGeometry().adjusted(8, 8, -8, -8).contains(unbounded))
                continue;
            ++roomy;
            EXPECT_FALSE(shown.intersects(control));
            switch (a.edge) {
            case Edge::top:
                // bottom() and right() of a QRect are the last row and column inside it: a control
                // 40 high from y 300 has bottom() 339, and the card below it starts at 346.
                EXPECT_GE(shown.top(), control.bottom());
                break;
            case Edge::bottom:
                EXPECT_LE(shown.bottom(), control.top());
                break;
            case Edge::leading:
                EXPECT_GE(shown.left(), control.right());
                break;
            case Edge::trailing:
                EXPECT_LE(shown.right(), control.left());
                break;
            }
        }
        // Without this count a small screen could skip all three places, and the side checks would
        // pass without having run.
        EXPECT_GE(roomy, 1) << "the screen leaves room beside the control at one place at least";
        // The page is the button's grandparent, and nothing nearer to the button moves, so the
        // card has to notice changes above the direct parent too.
        page->move(0, 40);
        ASSERT_TRUE(test::waitUntil([&] { return card->pos() == expected(); })) << "the page moved";
        page->move(0, 0);
        ASSERT_TRUE(test::waitUntil([&] { return card->pos() == expected(); }));
        attachment->dismiss();
    }
}

TEST(CoachmarkWindow, AStepsCardShowsWhileItIsActiveAndItsButtonsDriveTheTour)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"), Clock::system());
    AppSettings settings(defaults);
    // The texts checked below are English, so the language is fixed before a card is built.
    settings.setAppLanguageRaw(QStringLiteral("en"));
    LongSessionCoachmarks tour(settings, {});
    AttachedWindow w;
    auto* record = new LongSessionCoachmarkAnchor(tour, LongSessionCoachmark::longRecording, w.button, Edge::top);
    auto* import = new QPushButton(QStringLiteral("Import"), &w.window);
    import->setGeometry(100, 60, 120, 40);
    import->show();
    auto* importAnchor = new LongSessionCoachmarkAnchor(tour, LongSessionCoachmark::importAudio, import, Edge::top);
    // An anchor alone shows nothing; its card waits until the tour makes its step active.
    EXPECT_EQ(record->attachment()->cardWindow(), nullptr);

    tour.presentCoachmarkFlow(CoachmarkFlow::homeActions, true, LongSessionCoachmark::longRecording);
    VLCoachmarkCard* card = record->attachment()->card();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("Long recording"));
    EXPECT_EQ(card->messageLabel()->text(),
        QStringLiteral("See the transcript live; find the recording in Recent Files."));
    EXPECT_EQ(card->nextButton()->text(), QStringLiteral("Next"));
    EXPECT_EQ(card->skipButton()->text(), QStringLiteral("Skip"));
    // The edge given to the anchor has to arrive in the card's content, or the arrow would be
    // drawn on another side than the one the window is placed by.
    EXPECT_EQ(card->content().arrowEdge, Edge::top);

    // Next moves the card to the import button, whose step ends the flow.
    card->nextButton()->click();
    // Nothing is waited for here: the change of step, the end of the old card and the arrival of
    // the new one must all happen within the click.
    EXPECT_EQ(tour.activeCoachmark(), LongSessionCoachmark::importAudio);
    EXPECT_EQ(record->attachment()->cardWindow(), nullptr);
    ASSERT_NE(importAnchor->attachment()->card(), nullptr);
    EXPECT_EQ(importAnchor->attachment()->card()->nextButton()->text(), QStringLiteral("Got it"));
    importAnchor->attachment()->card()->skipButton()->click();
    EXPECT_FALSE(tour.activeCoachmark());
    EXPECT_EQ(importAnchor->attachment()->cardWindow(), nullptr);
    // The last card was left with Skip, not with its "Got it" button, and the flow is still
    // recorded as completed.
    EXPECT_EQ(tour.completedCoachmarkFlows(), QStringLiteral("homeActions"));
}

TEST(CoachmarkWindow, TheArrowStaysInLineWithTheControlWhenTheWindowIsMoved)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"), Clock::system());
    AppSettings settings(defaults);
    LongSessionCoachmarks tour(settings, {});
    AttachedWindow w;
    // Further left than the fixture's own place, so the screen limit is less likely to act.
    // Leaving out any window frame, the card spans x 226 to 606 instead of 426 to 806. If the
    // limit moved the window, the arrow would no longer line up with the control.
    w.button->setGeometry(240, 60, 40, 40);
    auto* anchor = new LongSessionCoachmarkAnchor(tour, LongSessionCoachmark::livePause, w.button, Edge::top, 56);
    // Makes the step active directly, with no flow around it; the anchor must show its card all
    // the same.
    tour.setActiveCoachmark(LongSessionCoachmark::livePause, std::nullopt);
    ASSERT_NE(anchor->attachment()->card(), nullptr);
    // The anchor was given 56 for the window, and the card gets the opposite sign for its arrow.
    EXPECT_EQ(anchor->attachment()->card()->content().arrowOffset, -56);
    const QWidget* window = anchor->attachment()->cardWindow();
    const QPointF arrow = window->mapToGlobal(VLCoachmarkCard::arrowCentre(Edge::top, -56).toPoint());
    const QPoint control = w.button->mapToGlobal(w.button->rect().center());
    // Without a window frame the button's middle is at 100 + 240 + 20 = 360, so the card starts at
    // 360 - 190 + 56 = 226 and its arrow is at 226 + 190 - 56 = 360. rect().center() of a 40-wide
    // button is 19, not 20, which gives 359, so a tolerance of 1 is needed.
    EXPECT_NEAR(arrow.x(), control.x(), 1);
}

} // namespace
} // namespace velmora
