/*
 * Renders the design kit's colours, fonts and controls on one page per appearance and saves each
 * as a PNG for looking over by eye. The test builds a page, which is shown, scrolled and given
 * time to finish its animation before it comes back, then grabs it and compares a background pixel
 * with the surface colour. Models and clock belong to the test and are reached from the page by
 * reference, so they have to outlive it. Widgets are created without a parent and pass to the page
 * through its layouts.
 */
#include "VelmoraTrovik/designkit/BrandIcon.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLDocumentGlass.h"
#include "VelmoraTrovik/designkit/VLDocumentTitleField.h"
#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLNotebookScroller.h"
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"

#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "support/Gallery.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

QString galleryFolder()
{
    return test::galleryFolder(QStringLiteral("designkit"));
}

// Runs the events already queued, layout requests among them, so that geometry is settled before
// the page is scrolled.
void flush()
{
    velmora::test::drainEvents();
}

// One glass shape in a given rendering, since the accessibility settings of
// a real surface come from the desktop.
class GlassSample final : public QWidget {
public:
    GlassSample(VLDocumentGlass::Shape shape, VLAccessibilitySettings accessibility, QString label)
        : m_shape(shape), m_accessibility(accessibility), m_label(std::move(label))
    {
        // The 4 pixel inset used when painting leaves a 28 pixel circle or a 142 by 28 capsule.
        // The margin gives room to whatever the glass paints past its edge, which the widget
        // bounds would cut off.
        setFixedSize(shape == VLDocumentGlass::Shape::circle ? QSize(36, 36) : QSize(150, 36));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Looked up on every paint and not stored, because the sample is constructed before it has
        // a parent and takes its appearance from the page it ends up in.
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        VLDocumentGlass::paint(painter, QRectF(rect()).adjusted(4, 4, -4, -4), m_shape,
            VLDocumentGlass::rendering(appearance, m_accessibility));
        painter.setPen(VLColor::vlTextPrimary().resolve(appearance));
        painter.setFont(VLFont::system(12, VLFontWeight::medium, AppLanguage::en));
        painter.drawText(rect(), Qt::AlignCenter, m_label);
    }

private:
    VLDocumentGlass::Shape m_shape;
    VLAccessibilitySettings m_accessibility;
    QString m_label;
};

QLabel* text(const QString& value, qreal size = 12, VLFontWeight weight = VLFontWeight::regular)
{
    // The label starts without a parent; the layout it is added to hands it to the page, which
    // then deletes it.
    auto* label = new QLabel(value);
    label->setFont(VLFont::system(size, weight, AppLanguage::en));
    return label;
}

// Swatches are painted once into pixmaps, so the appearance is passed in and resolved here; a
// later change of appearance would not recolour them.
QWidget* paletteGrid(VLAppearance appearance)
{
    // Pairs a label with a pointer to the static colour accessor, so the loop can resolve each
    // colour for the requested appearance.
    struct Member {
        const char* name;
        const VLColor& (*color)();
    };
    const Member members[] = {
        { "vlBgSurface", &VLColor::vlBgSurface },
        { "vlBgMuted", &VLColor::vlBgMuted },
        { "vlSidebarSurface", &VLColor::vlSidebarSurface },
        { "vlControlTrack", &VLColor::vlControlTrack },
        { "vlControlSelected", &VLColor::vlControlSelected },
        { "vlCardStroke", &VLColor::vlCardStroke },
        { "vlLongSessionNotebookCanvas", &VLColor::vlLongSessionNotebookCanvas },
        { "vlNotebookPage", &VLColor::vlNotebookPage },
        { "vlNotebookPageRaised", &VLColor::vlNotebookPageRaised },
        { "vlNotebookSpine", &VLColor::vlNotebookSpine },
        { "vlNotebookEdge", &VLColor::vlNotebookEdge },
        { "vlNotebookSearch", &VLColor::vlNotebookSearch },
        { "vlNotebookWell", &VLColor::vlNotebookWell },
        { "vlNotebookMetadata", &VLColor::vlNotebookMetadata },
        { "vlLongSessionPanelSurface", &VLColor::vlLongSessionPanelSurface },
        { "vlLongSessionPanelHeader", &VLColor::vlLongSessionPanelHeader },
        { "vlTextPrimary", &VLColor::vlTextPrimary },
        { "vlTextSecondary", &VLColor::vlTextSecondary },
        { "vlTextMuted", &VLColor::vlTextMuted },
        { "vlTextReading", &VLColor::vlTextReading },
        { "vlTextOnAccent", &VLColor::vlTextOnAccent },
        { "vlBorder", &VLColor::vlBorder },
        { "vlPrimary", &VLColor::vlPrimary },
        { "vlPrimaryText", &VLColor::vlPrimaryText },
        { "vlPrimarySoft", &VLColor::vlPrimarySoft },
        { "vlRecordAccent", &VLColor::vlRecordAccent },
        { "vlRecordTint", &VLColor::vlRecordTint },
        { "vlRecordIcon", &VLColor::vlRecordIcon },
        { "vlImportTint", &VLColor::vlImportTint },
        { "vlImportIcon", &VLColor::vlImportIcon },
        { "vlHomeRail", &VLColor::vlHomeRail },
        { "vlWave", &VLColor::vlWave },
        { "vlDanger", &VLColor::vlDanger },
        { "vlSuccess", &VLColor::vlSuccess },
    };
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(2);
    int index = 0;
    for (const Member& member : members) {
        QPixmap swatch(18, 14);
        swatch.fill(Qt::transparent);
        QPainter painter(&swatch);
        painter.setPen(VLColor::vlBorder().resolve(appearance));
        painter.setBrush(member.color().resolve(appearance));
        // A one pixel pen draws on the far edge of the rectangle, so shrinking 18 by 14 to 17 by
        // 13 keeps the right and bottom outline inside the pixmap.
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
        // Painting has to end before the label takes its copy of the pixmap.
        painter.end();
        auto* chip = new QLabel;
        chip->setPixmap(swatch);
        // Fills downwards, twelve entries to a column, and each entry takes two grid columns: chip
        // and name. Index 13 goes to row 1, with its chip in column 2 and its name in column 3.
        const int row = index % 12;
        const int column = (index / 12) * 2;
        layout->addWidget(chip, row, column);
        layout->addWidget(text(QString::fromLatin1(member.name), 10.5), row, column + 1);
        ++index;
    }
    // Adding 11 rounds the division up. With 34 members that gives 3 filled pairs, columns 0 to 5,
    // so the stretch goes to the empty column 6 and keeps the names close to their chips.
    layout->setColumnStretch(2 * ((index + 11) / 12), 1);
    return grid;
}

// Returns a shown, parentless page that the caller must delete. The field callbacks keep
// references to both strings and the scroll indicator is given the clock, so all three must live
// until the page is gone.
QWidget* buildPage(VLAppearance appearance, test::FakeClock& clock, QString& titleModel, QString& fieldModel)
{
    auto* page = new QWidget;
    page->setAttribute(Qt::WA_StyledBackground);
    // The page has to paint its own background: the test reads a pixel 4 in from the bottom left
    // corner, which lies within the layout margins where no child covers it.
    page->setAutoFillBackground(true);
    VLAppKitTheme::setWindowAppearance(page, appearance);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(BrandIcon::appIconMaster())
                        .scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    header->addWidget(icon);
    auto* tray = new QLabel;
    QImage trayImage = BrandIcon::statusBarTemplate().pixmap(22, 22).toImage();
    {
        // A tray tints the mask in its own ink.
        QPainter tint(&trayImage);
        // SourceIn keeps the alpha already in the image and swaps its colour, so the fill reaches
        // only the inked pixels. The surrounding block ends the painter before the image is made
        // into a pixmap.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(trayImage.rect(), VLColor::vlTextPrimary().resolve(appearance));
    }
    tray->setPixmap(QPixmap::fromImage(trayImage));
    header->addWidget(tray);
    header->addWidget(text(appearance == VLAppearance::dark ? QStringLiteral("Velmora design kit · dark")
                                                            : QStringLiteral("Velmora design kit · light"),
        22, VLFontWeight::semibold));
    header->addStretch();
    column->addLayout(header);

    column->addWidget(text(QStringLiteral("Palette"), 15, VLFontWeight::semibold));
    column->addWidget(paletteGrid(appearance));

    column->addWidget(text(QStringLiteral("Type"), 15, VLFontWeight::semibold));
    column->addWidget(text(QStringLiteral("10.5 regular — Press the hotkey and speak."), 10.5));
    column->addWidget(
        text(QStringLiteral("12 medium — 按下快捷键开始说话，松开即可输入。"), 12, VLFontWeight::medium));
    column->addWidget(
        text(QStringLiteral("15 semibold — 按下快捷鍵開始說話，放開即可輸入。"), 15, VLFontWeight::semibold));

    column->addWidget(text(QStringLiteral("Glass: standard, increased contrast, reduced transparency"), 15,
        VLFontWeight::semibold));
    // Widgets added to a row have no parent until the row itself joins the page's column, so each
    // row built here must end in that call.
    auto* glassRow = new QHBoxLayout;
    // The first flag is increased contrast, the second reduced transparency, matching the order in
    // the heading above.
    const VLAccessibilitySettings variants[] = { { false, false }, { true, false }, { false, true } };
    for (const auto& accessibility : variants) {
        glassRow->addWidget(
            new GlassSample(VLDocumentGlass::Shape::circle, accessibility, QStringLiteral("+")));
        glassRow->addWidget(new GlassSample(
            VLDocumentGlass::Shape::capsule, accessibility, QStringLiteral("整理 Structure")));
    }
    glassRow->addStretch();
    column->addLayout(glassRow);

    column->addWidget(
        text(QStringLiteral("Toolbar: plain, hovered, selected, disabled, selected and disabled"), 15,
            VLFontWeight::semibold));
    auto* toolbar = new QHBoxLayout;
    const struct {
        const char* label;
        bool selected, enabled, hovered;
    } buttons[] = { { "Edit", false, true, false }, { "Hover", false, true, true },
        { "原文", true, true, false }, { "Export", false, false, false }, { "整理", true, false, false } };
    for (const auto& b : buttons) {
        auto* button = new VLDocumentToolbarButton;
        // Some labels are not ASCII. Read as Latin-1, the two characters of 原文 would turn into
        // six.
        button->setText(QString::fromUtf8(b.label));
        button->setFont(VLFont::system(12, VLFontWeight::medium, AppLanguage::en));
        button->setSelected(b.selected);
        button->setEnabled(b.enabled);
        if (b.hovered) {
            // Sends by hand the event a pointer would cause on entering the button, so the hovered
            // look does not depend on where the real cursor is. Delivery is synchronous, which is
            // why a local event object will do.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QCoreApplication::sendEvent(button, &enter);
        }
        toolbar->addWidget(button);
    }
    toolbar->addStretch();
    column->addLayout(toolbar);

    column->addWidget(text(QStringLiteral("Fields"), 15, VLFontWeight::semibold));
    // Reads and writes go straight to the caller's title string; the two empty functions are
    // callbacks with nothing to do on this page.
    auto* title = new VLDocumentTitleField(
        { [&titleModel] { return titleModel; }, [&titleModel](const QString& v) { titleModel = v; } },
        QStringLiteral("Untitled"), [] {}, [] {}, [] { return AppLanguage::en; });
    column->addWidget(title);
    auto* fields = new QHBoxLayout;
    VelmoraIsolatedTextField::Configuration rounded;
    rounded.placeholder = QStringLiteral("https://api.example.com/v1");
    rounded.text
        = { [&fieldModel] { return fieldModel; }, [&fieldModel](const QString& v) { fieldModel = v; } };
    fields->addWidget(new VelmoraIsolatedTextField(rounded, [] { return AppLanguage::en; }));
    // This field and the next are tied to neither model string: their getters return fixed text
    // and their setters drop what is typed.
    VelmoraIsolatedTextField::Configuration plain;
    plain.placeholder = QStringLiteral("搜索 Search");
    plain.style = VelmoraIsolatedTextField::Style::plain;
    plain.text = { [] { return QString(); }, [](const QString&) {} };
    fields->addWidget(new VelmoraIsolatedTextField(plain, [] { return AppLanguage::en; }));
    VelmoraIsolatedTextField::Configuration secure;
    secure.isSecure = true;
    secure.text = { [] { return QStringLiteral("secret-key"); }, [](const QString&) {} };
    fields->addWidget(new VelmoraIsolatedTextField(secure, [] { return AppLanguage::en; }));
    column->addLayout(fields);

    column->addWidget(text(QStringLiteral("Raw display colours"), 15, VLFontWeight::semibold));
    auto* raw = new QHBoxLayout;
    for (auto slot : VelmoraRawDisplayTheme::kAllSlots) {
        auto* label = text(VelmoraRawDisplayTheme::displayName(slot, AppLanguage::en) + QStringLiteral(" · ")
                + VelmoraRawDisplayTheme::displayName(slot, AppLanguage::zhCN),
            12, VLFontWeight::medium);
        // Changing a copy and setting it back leaves the label's other colour roles as they were.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VelmoraRawDisplayTheme::fallback(slot).resolve(appearance));
        label->setPalette(palette);
        raw->addWidget(label);
    }
    raw->addStretch();
    column->addLayout(raw);

    column->addWidget(
        text(QStringLiteral("Scroll chrome: floating thumb, notebook scroller"), 15, VLFontWeight::semibold));
    auto* scrollRow = new QHBoxLayout;
    auto* floating = new QScrollArea;
    floating->setFixedSize(260, 120);
    auto* longContent = new QWidget;
    auto* lines = new QVBoxLayout(longContent);
    for (int i = 1; i <= 30; ++i)
        lines->addWidget(text(QStringLiteral("History entry %1").arg(i)));
    // The content is not in the scroll area yet, so the indicator cannot find one above it while
    // being constructed. Nothing on this page advances the clock it is given; the wait at the end
    // runs on real time.
    new VLFloatingScrollIndicator(longContent, clock);
    floating->setWidget(longContent);
    scrollRow->addWidget(floating);
    auto* notebook = new QTextEdit;
    notebook->setFixedSize(260, 120);
    notebook->setFont(VLFont::system(12, VLFontWeight::regular, AppLanguage::en));
    // Far more lines than 120 pixels can show, so the text edit has a range to scroll through.
    notebook->setPlainText(QStringLiteral("会议记录：\n").repeated(40));
    VLOverlayScrollStyle::configure(notebook);
    scrollRow->addWidget(notebook);
    // The notebook scroller hides while idle; one on its own shows its knob.
    auto* scroller = new VLNotebookScroller(Qt::Vertical);
    scroller->setRange(0, 100);
    scroller->setPageStep(30);
    scroller->setValue(40);
    scroller->setFixedSize(10, 120);
    scrollRow->addWidget(scroller);
    scrollRow->addStretch();
    column->addLayout(scrollRow);
    column->addStretch();

    page->resize(920, 1040);
    page->show();
    flush();
    // Scrolling comes after showing and flushing because a scroll bar clamps its value to its
    // range. Before layout there is no range yet, and 200 would be cut down to what the bar
    // allows.
    floating->verticalScrollBar()->setValue(200);
    notebook->verticalScrollBar()->setValue(60);
    // Let the thumb's fade-in finish.
    QElapsedTimer timer;
    // The limit of 20 ms caps a single pass, and a pass returns early when no events are waiting,
    // so the loop polls until 200 ms have gone by. A plain sleep would stop the animation's timers
    // from being served.
    timer.start();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return page;
}

TEST(DesignKitGallery, RendersEveryControlInLightAndDark)
{
    const QString folder = galleryFolder();
    QImage images[2];
    for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        test::FakeClock clock;
        QString titleModel = QStringLiteral("Weekly sync 每周同步");
        QString fieldModel = QStringLiteral("https://api.example.com/v1");
        // Declared after the clock and both strings, so it is destroyed before them at the end of
        // each round, while the references held by its widgets are still good.
        std::unique_ptr<QWidget> page(buildPage(appearance, clock, titleModel, fieldModel));
        const QImage image = page->grab().toImage();
        const QString name = appearance == VLAppearance::dark ? QStringLiteral("kit-dark.png")
                                                              : QStringLiteral("kit-light.png");
        // A failed save ends the test at once and prints the folder, since the usual cause would
        // be a path that cannot be written.
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << folder.toStdString();
        // The page background is the surface colour of its appearance.
        EXPECT_EQ(QColor(image.pixel(4, image.height() - 4)), VLColor::vlBgSurface().resolve(appearance));
        // Light goes to slot 0 and dark to slot 1, kept past the page's lifetime for the
        // comparison after the loop.
        images[appearance == VLAppearance::dark ? 1 : 0] = image;
    }
    EXPECT_NE(images[0], images[1]);
}

} // namespace
} // namespace velmora
