/*
 * Renders one tall page of transcript views, note-writing pictures and usage-help rows, once in
 * light and once in dark, and saves each as a PNG to be looked at. buildPage assembles the
 * widgets, freezes the moving ones at chosen times with a fake clock, puts one help row under the
 * pointer and gives another the focus. The test then grabs the page and keeps the image. Its own
 * checks are few: both files must save, and the two images must differ.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/HomeNoteWritingAnimation.h"
#include "VelmoraTrovik/panel/HomeUsageTipsCarousel.h"
#include "VelmoraTrovik/panel/ShortPanelAppearance.h"
#include "VelmoraTrovik/panel/TranscriptView.h"

#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "support/Gallery.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

QString galleryFolder()
{
    return test::galleryFolder(QStringLiteral("panel"));
}

void flush()
{
    velmora::test::drainEvents();
}

QLabel* caption(const QString& value)
{
    // Made without a parent; the page takes ownership when the label is added to its column.
    auto* label = new QLabel(value);
    label->setFont(VLFont::system(10.5, VLFontWeight::regular, AppLanguage::en));
    return label;
}

// The note drawn three times its size, so its strokes can be checked by eye.
class EnlargedNote final : public QWidget {
public:
    // An empty elapsed time draws the still picture, a number draws that second of the writing
    // cycle.
    EnlargedNote(std::optional<double> elapsed, bool increasedContrast)
        : m_elapsed(elapsed), m_increasedContrast(increasedContrast)
    {
        setFixedSize(HomeNoteWritingAnimation::kWidth * 3, HomeNoteWritingAnimation::kHeight * 3);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Scaling the painter first lets drawNote keep working in its own kWidth by kHeight
        // coordinates, so the strokes are drawn large instead of a small bitmap being stretched.
        painter.scale(3, 3);
        HomeNoteWritingAnimation::drawNote(
            painter, m_elapsed, VLAppKitTheme::effectiveAppearance(this), m_increasedContrast);
    }

private:
    std::optional<double> m_elapsed;
    bool m_increasedContrast;
};

QWidget* buildPage(VLAppearance appearance, test::FakeClock& clock, VLSystemAppearance& desktop)
{
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    VLAppKitTheme::setWindowAppearance(page, appearance);
    ShortPanelAppearance::install(page, desktop);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);

    // Each view gets the same 320 pixel width, so line wrapping can be compared from one strip to
    // the next.
    const auto strip = [&](const QString& title, TranscriptView* view) {
        view->setFixedWidth(320);
        column->addWidget(caption(title));
        column->addWidget(view);
    };
    // The inner lambda copies the language. The views are painted after buildPage has returned, so
    // a reference to the parameter would dangle by then.
    const auto in = [](AppLanguage language) { return [language] { return language; }; };
    const auto english = in(AppLanguage::en);
    strip("Hint, English", new TranscriptView(QString(), 0, false, false, english, clock));
    strip("Hint, Simplified Chinese", new TranscriptView(QString(), 0, false, false, in(AppLanguage::zhCN), clock));
    strip("Hint, Traditional Chinese",
        new TranscriptView(QString(), 0, false, false, in(AppLanguage::zhTW), clock));
    strip("Preparing: blank", new TranscriptView(QString(), 0, false, true, english, clock));
    strip("Active, empty: caret only", new TranscriptView(QString(), 0, true, false, english, clock));
    // The number after the text counts the committed characters: 9 covers the eight characters of
    // the opening phrase and its comma, and the rest is provisional.
    strip("Active: committed and provisional ink",
        new TranscriptView(QStringLiteral("今天下午三点开会，讨论 the next release"), 9, true, false, english, clock));
    strip("Active, long: newest line at the bottom",
        new TranscriptView(
            QStringLiteral(
                "我们先回顾上周的进展，然后确认下个季度的目标和负责人，最后再看预算。Then we wrap up."),
            30, true, false, english, clock));
    // All 27 characters are committed here, so no provisional ink remains once the view is
    // inactive.
    strip("Stopped",
        new TranscriptView(QStringLiteral("Send the notes to everyone."), 27, false, false, english, clock));

    column->addWidget(
        caption("Note writing: still, 0.27 s, 1.0 s, 1.9 s, 2.35 s, still with increased contrast"));
    // This row has no parent while it is filled. Its widgets become children of the page when
    // addLayout hooks the row into the column.
    auto* notes = new QHBoxLayout;
    notes->addWidget(new HomeNoteWritingAnimation(desktop, false, std::nullopt, clock));
    for (double t : { 0.27, 1.0, 1.9, 2.35 })
        notes->addWidget(new HomeNoteWritingAnimation(desktop, true, t, clock));
    notes->addStretch();
    column->addLayout(notes);
    auto* enlarged = new QHBoxLayout;
    for (std::optional<double> t :
        { std::optional<double>(), std::optional<double>(1.0), std::optional<double>(1.9) })
        enlarged->addWidget(new EnlargedNote(t, false));
    enlarged->addWidget(new EnlargedNote(std::nullopt, true));
    enlarged->addStretch();
    column->addLayout(enlarged);

    column->addWidget(
        caption("Usage help: zh-Hans hold, zh-Hant toggle, en middle button hovered, no keys focused"));
    // Builds a help row from display keys and returns it so that the caller can send it events.
    // The click callback is empty because the gallery never opens the help.
    const auto row = [&](AppLanguage language, QStringList keys, bool hold, bool middle) {
        QList<LongSessionL10n::HomeKeycap> keycaps;
        for (const QString& key : keys)
            keycaps.append(LongSessionL10n::HomeKeycap::fromDisplayKey(key, language));
        auto* view = new HomeUsageTipsCarousel(
            LongSessionL10n::homeUsageTips(language, keycaps, hold, middle,
                LongSessionL10n::HomeKeycap { QStringLiteral("M3"), QStringLiteral("M3") }),
            language, false, LongSessionL10n::homeShortcutActionHint(language, hold, middle), [] {});
        view->setFixedWidth(460);
        column->addWidget(view);
        return view;
    };
    row(AppLanguage::zhCN, { "⌥", "Space" }, true, false);
    row(AppLanguage::zhTW, { "⌃", "⇧", "K" }, false, false);
    HomeUsageTipsCarousel* hovered = row(AppLanguage::en, { "M3" }, false, true);
    // With no keys the row shows only its help part, which leaves the focus look easy to see.
    HomeUsageTipsCarousel* focused = row(AppLanguage::en, {}, false, false);
    column->addStretch();

    // Catch the caret in its lit half-period.
    if (!TranscriptView::caretLit(clock.wallNow()))
        clock.advance(TranscriptView::kCaretInterval);
    // Nothing advances the clock after this point, so the caret phase picked above still holds
    // when the page is grabbed.
    page->resize(520, 820);
    page->show();
    flush();
    // The enter event is sent straight to the row, so the hover look does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(hovered, &enter);
    focused->setFocus(Qt::TabFocusReason);
    flush();
    return page;
}

TEST(PanelHomeGallery, RendersTranscriptNoteAndUsageHelpInLightAndDark)
{
    const QString folder = galleryFolder();
    QImage images[2];
    for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        // Clock and desktop are declared before the page because its widgets refer to them. Locals
        // are destroyed in reverse order, so the page goes first.
        test::FakeClock clock;
        VLSystemAppearance desktop;
        std::unique_ptr<QWidget> page(buildPage(appearance, clock, desktop));
        const QImage image = page->grab().toImage();
        const QString name = appearance == VLAppearance::dark ? QStringLiteral("transcript-home-dark.png")
                                                              : QStringLiteral("transcript-home-light.png");
        // A failed save ends the test at once and prints the folder that was tried.
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << folder.toStdString();
        images[appearance == VLAppearance::dark ? 1 : 0] = image;
    }
    // Equal images would mean that the appearance had no effect on the page at all.
    EXPECT_NE(images[0], images[1]);
}

} // namespace
} // namespace velmora
