/*
 * Checks the update button as a function of two flags, working and ready, together with language,
 * accent, system appearance and clock. The flags select the icon, texts, clickability and outline,
 * while the clock alone gives the position of the moving dash. Most checks render the widget, or
 * call the static draw function, and compare pixels, so nothing waits for real time. Buttons are
 * told that the application is active, because the dash also depends on that. The final test saves
 * pictures of the states in both appearances.
 */
#include "VelmoraTrovik/designkit/VelmoraUpdateButton.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include "support/FakeClock.h"
#include "support/Gallery.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Button = VelmoraUpdateButton;

// Red is low on purpose of inkAt: a pixel fully covered by this accent reads 255 - 10 = 245 there,
// and untouched white reads 0.
const QColor kAccent(10, 90, 220);

// The expected wording in one language. The rows below refer to these fields by member pointer, so
// one table serves every language.
struct Texts {
    const char* download;
    const char* restart;
    const char* working;
};

Texts textsOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return { "下载并安装 Velmora 更新", "重启以完成 Velmora 升级", "正在下载更新" };
    case AppLanguage::zhTW:
        return { "下載並安裝 Velmora 更新", "重啟以完成 Velmora 升級", "正在下載更新" };
    // English leaves the switch and uses the return below it, which also gives the function a
    // result for a value not listed.
    case AppLanguage::en:
        break;
    }
    return { "Download and install Velmora update", "Restart to finish updating Velmora",
        "Downloading update" };
}

// One fixed pixel format, so that images from the widget can be compared directly with each other
// and with images painted by hand.
QImage render(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The button's drawing over white, so that coverage shows as colour.
QImage drawOnWhite(const Button::Look& look, bool working, bool increasedContrast, qreal phase = 0)
{
    QImage image(Button::kSize, Button::kSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Button::draw(painter, look, VelmoraUpdateButtonBorder { working, phase, kAccent, increasedContrast },
        false, false);
    // The painter has to let go of the image before the image is handed back.
    painter.end();
    return image;
}

// How far a pixel is from white: 0 untouched, 255 the accent's full red gap.
int inkAt(const QImage& image, int x, int y)
{
    return 255 - QColor(image.pixel(x, y)).red();
}

// Shares one appearance and one clock between the buttons of a test. Both are handed to each
// button and, as members, outlive the buttons a test body creates.
struct UpdateButtonFixture : ::testing::Test {
    std::unique_ptr<Button> make(bool working, bool ready, AppLanguage language = AppLanguage::en)
    {
        auto button = std::make_unique<Button>(working, ready, language, kAccent, appearance, clock);
        // Set explicitly, as the test process need not be the active application and the dash
        // would then stand still.
        button->setApplicationActive(true);
        return button;
    }

    VLSystemAppearance appearance;
    test::FakeClock clock;
};

TEST_F(UpdateButtonFixture, TheFlagsDecideIconClickTooltipAndAccessibleTexts)
{
    struct Row {
        bool working;
        bool ready;
        QString symbol;
        bool clickable;
        // Member pointers into Texts, resolved against the current language inside the loop.
        const char* Texts::*toolTip;
        const char* Texts::*name;
        bool value;
        qreal outline;
    };
    // Working outranks ready for the icon, the tooltip and the click, but not for the accessible
    // name: with both flags set the tooltip says downloading while the name already speaks of
    // restarting. Working also dims the outline from 0.85 to 0.24, which leaves the dash to stand
    // out.
    const std::vector<Row> rows = {
        { false, false, "arrow.down.to.line", true, &Texts::download, &Texts::download, false, 0.85 },
        { true, false, "arrow.down.to.line", false, &Texts::working, &Texts::download, true, 0.24 },
        { true, true, "arrow.down.to.line", false, &Texts::working, &Texts::restart, true, 0.24 },
        { false, true, "arrow.clockwise", true, &Texts::restart, &Texts::restart, false, 0.85 },
    };
    for (const AppLanguage language : kAllAppLanguages) {
        const Texts texts = textsOf(language);
        // One button follows every change, as the host keeps it.
        const auto button = make(false, false, language);
        for (const Row& row : rows) {
            SCOPED_TRACE(toString(language).toStdString() + (row.working ? " working" : "")
                + (row.ready ? " ready" : ""));
            button->setState(row.working, row.ready);
            const Button::Look look = button->currentLook();
            EXPECT_EQ(look.symbol, row.symbol);
            EXPECT_EQ(button->isEnabled(), row.clickable);
            EXPECT_EQ(button->toolTip(), QString::fromUtf8(texts.*row.toolTip));
            EXPECT_EQ(button->accessibleName(), QString::fromUtf8(texts.*row.name));
            // The description carries the progress text while working and must be emptied again
            // afterwards; the last row checks this, as it follows two working ones.
            EXPECT_EQ(
                button->accessibleDescription(), row.value ? QString::fromUtf8(texts.working) : QString());
            EXPECT_EQ(button->objectName(), "available-release-download");
            const VelmoraUpdateButtonBorder border { row.working, 0, kAccent, false };
            EXPECT_EQ(border.outlineOpacity(), row.outline);
            EXPECT_TRUE(VLSymbols::contains(look.symbol));
            EXPECT_EQ(button->animates(), row.working);
        }
    }
}

TEST_F(UpdateButtonFixture, AClickRunsTheActionOnlyInsideTheRoundedSquareAndNeverWhileWorking)
{
    struct Case {
        const char* name;
        bool working;
        bool ready;
        QPoint at;
        int clicks;
    };
    // The point (3, 20) is close to the left edge but inside the shape. The point (1, 1) is within
    // the widget's rectangle and outside its rounded corner, so it tells a hit test on the shape
    // from one on the rectangle.
    for (const Case& c : { Case { "offered", false, false, { 20, 20 }, 1 },
             Case { "ready", false, true, { 3, 20 }, 1 }, Case { "working", true, false, { 20, 20 }, 0 },
             Case { "working and ready", true, true, { 20, 20 }, 0 },
             Case { "the rounded-off corner", false, false, { 1, 1 }, 0 } }) {
        SCOPED_TRACE(c.name);
        const auto button = make(c.working, c.ready);
        button->show();
        // Counts the clicked signal, so both a disabled button and a missed shape show up as 0.
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        QTest::mouseClick(button.get(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(clicked.size(), c.clicks);
    }
}

TEST_F(UpdateButtonFixture, TheDashTravelsEightyPointsASecondAndOneLapIsThePathLength)
{
    EXPECT_NEAR(Button::kDashPathLength, 137.17698629533425, 1e-9);
    const Clock::TimePoint origin {};
    // The phase is 80 times the seconds since the clock's origin, reduced by whole laps. One
    // second gives 80, still within the first lap; two give 160 - 137.177, about 22.823.
    EXPECT_DOUBLE_EQ(Button::dashPhase(origin + 1s, false), 80);
    EXPECT_NEAR(Button::dashPhase(origin + 2s, false), 160 - Button::kDashPathLength, 1e-9);
    // An hour is some 2099 laps, so these cases show that the remainder stays in range and exact
    // enough far from the origin.
    for (const Clock::TimePoint at : { origin + 3600s, origin + 1234567ms }) {
        const qreal before = Button::dashPhase(at, false);
        EXPECT_GE(before, 0);
        EXPECT_LT(before, Button::kDashPathLength);
        const qreal later = Button::dashPhase(at + 250ms, false);
        // A quarter of a second is 20 units. Adding a lap before fmod keeps the sum positive when
        // the phase wraps in between: from 130 to 12.823 gives 12.823 - 130 + 137.177 = 20.
        EXPECT_NEAR(std::fmod(later - before + Button::kDashPathLength, Button::kDashPathLength), 20, 1e-6);
        // About 1.715 seconds. The cast cuts to whole clock ticks, so the phase may end a hair
        // short of where it began.
        const auto lap = std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(Button::kDashPathLength / Button::kDashSpeed));
        // After one lap the difference is close to 0 or to a whole lap. Shifting by half a lap
        // moves both to the middle of the range, where a tiny negative error cannot jump to the
        // other end.
        EXPECT_NEAR(std::fmod(Button::dashPhase(at + lap, false) - before + Button::kDashPathLength / 2,
                        Button::kDashPathLength),
            Button::kDashPathLength / 2, 1e-6);
    }

    // The dash is drawn where the clock says: it moves as the clock does.
    const auto button = make(true, false);
    const QImage first = render(*button);
    EXPECT_EQ(render(*button), first) << "a frame is a function of the clock alone";
    clock.advance(250ms);
    EXPECT_NE(render(*button), first);
    EXPECT_DOUBLE_EQ(button->currentPhase(), Button::dashPhase(clock.monotonicNow(), false));
}

TEST_F(UpdateButtonFixture, WithReducedMotionTheDashStandsStillAtTheStartOfTheOutline)
{
    const auto button = make(true, false);
    EXPECT_TRUE(button->animates());
    // Changed on the appearance while the button exists, so the button has to follow it without
    // being told.
    appearance.setReduceMotion(true);
    EXPECT_FALSE(button->animates());
    EXPECT_EQ(button->currentPhase(), 0);
    const QImage still = render(*button);
    clock.advance(700ms);
    // 700 ms would move a running dash by 56 units, so equal images mean that the clock is
    // ignored.
    EXPECT_EQ(render(*button), still);
    // Still drawn, and drawn at phase 0.
    EXPECT_NE(still, render(*make(false, false)));
    // Paints the expected frame by hand with the phase given as 0. Matching it pixel for pixel
    // shows where the dash rests, not merely that it rests.
    QImage atZero(still.size(), QImage::Format_ARGB32);
    // The corner outside the rounded square shows the background alone.
    atZero.fill(QColor(still.pixel(0, 0)));
    QPainter painter(&atZero);
    Button::draw(
        painter, button->currentLook(), VelmoraUpdateButtonBorder { true, 0, kAccent, false }, false, false);
    painter.end();
    EXPECT_EQ(still, atZero);

    appearance.setReduceMotion(false);
    EXPECT_TRUE(button->animates());
}

TEST_F(UpdateButtonFixture, TheDashStopsWhileTheApplicationIsInactiveAndJumpsToTheClockWhenItReturns)
{
    const auto button = make(true, false);
    ASSERT_TRUE(button->animates());
    // The application's own state change reaches the button.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(button->isApplicationActive());
    EXPECT_FALSE(button->animates());
    // Worth 104 units of travel. The phase afterwards must match the current time, not continue
    // from where the dash stopped.
    clock.advance(1300ms);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(button->animates());
    EXPECT_DOUBLE_EQ(button->currentPhase(), Button::dashPhase(clock.monotonicNow(), false));

    // Nothing ticks once the work is done, whatever else holds.
    button->setState(false, true);
    EXPECT_FALSE(button->animates());
    button->setApplicationActive(false);
    button->setState(true, true);
    EXPECT_FALSE(button->animates());
}

TEST_F(UpdateButtonFixture, IncreasedContrastWidensTheOutlineToTwoPoints)
{
    // Drawn through the static functions, so neither widget state nor the system setting affects
    // these images.
    const Button::Look offered = Button::look(false, false, AppLanguage::en);
    const QImage standard = drawOnWhite(offered, false, false);
    const QImage contrast = drawOnWhite(offered, false, true);
    // Midway down the left edge: the first column is covered either way,
    // the second fully only by a two-point line.
    const int y = Button::kSize / 2;
    // A column fully covered at the standard opacity of 0.85 reads about 245 * 0.85 = 208, so 150
    // leaves room for antialiasing.
    EXPECT_GT(inkAt(standard, 0, y), 150);
    EXPECT_GT(inkAt(contrast, 0, y), 150);
    EXPECT_GT(inkAt(contrast, 1, y), 150);
    // Less than half the ink of the first column, which means the standard line covers the second
    // only in part.
    EXPECT_LT(inkAt(standard, 1, y), inkAt(standard, 0, y) / 2);
    EXPECT_LT(inkAt(contrast, 2, y), 40) << "nothing beyond two points but the faint fill";

    // The dash keeps its 1.8 points: over a whole lap it covers the second
    // column somewhere, and never the third.
    for (const bool increased : { false, true }) {
        SCOPED_TRACE(increased ? "increased contrast" : "standard contrast");
        int deepestSecond = 0;
        int deepestThird = 0;
        // Steps of 2 give 69 frames a lap. The dash passes this row in only some of them, hence
        // the maximum over all frames rather than a check on each.
        for (qreal phase = 0; phase < Button::kDashPathLength; phase += 2) {
            const QImage working
                = drawOnWhite(Button::look(true, false, AppLanguage::en), true, increased, phase);
            deepestSecond = std::max(deepestSecond, inkAt(working, 1, y));
            deepestThird = std::max(deepestThird, inkAt(working, 2, y));
        }
        EXPECT_GT(deepestSecond, 150);
        EXPECT_LT(deepestThird, 40);
    }

    // The widget reads the setting.
    const auto button = make(false, false);
    const QImage before = render(*button);
    appearance.setIncreaseContrast(true);
    // The clock has not moved and the button is idle, so the contrast setting alone explains the
    // difference.
    EXPECT_NE(render(*button), before);
}

TEST_F(UpdateButtonFixture, HoverDeepensTheFill)
{
    const auto button = make(false, false);
    const QImage resting = render(*button);
    // Sent straight to the button, so the result does not depend on where the mouse pointer is.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QCoreApplication::sendEvent(button.get(), &enter);
    EXPECT_TRUE(button->isHovered());
    const QImage hovered = render(*button);
    // A point of the background away from icon and border takes more of
    // the accent, whose red is low.
    EXPECT_LT(QColor(hovered.pixel(6, 20)).red(), QColor(resting.pixel(6, 20)).red());
    EXPECT_EQ(hovered.pixel(1, 1), resting.pixel(1, 1)) << "the corner is not the button's";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button.get(), &leave);
    EXPECT_FALSE(button->isHovered());
    // Leaving must restore the resting picture exactly, with no trace of the hover.
    EXPECT_EQ(render(*button), resting);
}

// The button in each of its states, light and dark, for people to look at.
TEST_F(UpdateButtonFixture, GalleryOfTheStatesInLightAndDark)
{
    // Contrast and reduced motion belong to an appearance, not to a button, so samples that need
    // them get their own. All are declared before the page and so outlive its buttons.
    VLSystemAppearance contrastAppearance;
    contrastAppearance.setIncreaseContrast(true);
    VLSystemAppearance stillAppearance;
    stillAppearance.setReduceMotion(true);
    QImage pages[2];
    for (const VLAppearance look : { VLAppearance::light, VLAppearance::dark }) {
        const QColor accent = VLColor::vlPrimary().resolve(look);
        const QColor surface = VLColor::vlBgSurface().resolve(look);
        const QColor text = VLColor::vlTextPrimary().resolve(look);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, surface);
        palette.setColor(QPalette::WindowText, text);
        page.setPalette(palette);
        auto* grid = new QGridLayout(&page);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setHorizontalSpacing(20);
        struct Sample {
            const char* caption;
            bool working;
            bool ready;
            VLSystemAppearance* appearance;
            // Optional last touch on the finished button; an empty function leaves it as built.
            std::function<void(Button&)> arrange;
        };
        const std::vector<Sample> samples = {
            { "Offered", false, false, &appearance, {} },
            { "Hovered", false, false, &appearance,
                [](Button& b) {
                    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
                    QCoreApplication::sendEvent(&b, &enter);
                } },
            { "Pressed", false, false, &appearance, [](Button& b) { b.setDown(true); } },
            { "Working", true, false, &appearance, {} },
            { "Working, reduced motion", true, false, &stillAppearance, {} },
            { "Working and ready", true, true, &appearance, {} },
            { "Ready to restart", false, true, &appearance, {} },
            { "Increased contrast", false, false, &contrastAppearance, {} },
            { "Working, increased contrast", true, false, &contrastAppearance, {} },
        };
        int column = 0;
        for (const Sample& sample : samples) {
            // Adding the button to the grid gives it to the page, which deletes it at the end of
            // each round.
            auto* button = new Button(
                sample.working, sample.ready, AppLanguage::en, accent, *sample.appearance, clock);
            button->setApplicationActive(true);
            if (sample.arrange)
                sample.arrange(*button);
            grid->addWidget(button, 0, column, Qt::AlignHCenter);
            auto* caption = new QLabel(QString::fromLatin1(sample.caption));
            caption->setFont(VLFont::system(11, VLFontWeight::regular, AppLanguage::en));
            caption->setFixedWidth(84);
            caption->setWordWrap(true);
            caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            grid->addWidget(caption, 1, column, Qt::AlignHCenter | Qt::AlignTop);
            ++column;
        }
        // The page is not shown, so it is given its size here, before the picture is taken.
        page.adjustSize();
        const QImage image = page.grab().toImage();
        const QString name
            = look == VLAppearance::dark ? "update-button-dark.png" : "update-button-light.png";
        const QString folder = test::galleryFolder(QStringLiteral("designkit"));
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << folder.toStdString();
        // Two pixels in from the bottom left corner lies within the 16-pixel margin, where nothing
        // but the window colour is painted.
        EXPECT_EQ(QColor(image.pixel(2, image.height() - 2)), surface);
        // Light goes to index 0 and dark to 1, for the comparison after the loop.
        pages[look == VLAppearance::dark ? 1 : 0] = image;
    }
    EXPECT_NE(pages[0], pages[1]);
}

} // namespace
} // namespace velmora
