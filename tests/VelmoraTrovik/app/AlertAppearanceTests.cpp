/*
 * Checks that the start-failure sheet and the two quit alerts can be read: whole texts, visible
 * symbols and enough contrast in light and dark. A test first stores language and appearance
 * through StoredChoice, then builds the window, lets its layout settle and measures either widget
 * geometry or pixels. For pixels, renderOver() paints the window onto a plain backdrop and
 * textContrast() works out the ratio inside a widget's area. Alerts are separate top-level
 * windows, so closeAll() must remove one before the next is shown. The last test saves pictures
 * for people to look at and judges no pixels.
 */
#include "VelmoraTrovik/app/GracefulQuitAlerts.h"
#include "VelmoraTrovik/app/IntentPromptMapper.h"
#include "VelmoraTrovik/app/IntentSheetView.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include "support/Gallery.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace velmora {
namespace {

using Kind = TrovikError::Kind;

// The names go into trace messages and gallery file names, so changing one renames pictures.
// English is also the result for a value outside the switch.
const char* languageName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return "zh-Hans";
    case AppLanguage::zhTW:
        return "zh-Hant";
    case AppLanguage::en:
        break;
    }
    return "en";
}

// The interface language and appearance choice, as the user stores them,
// for the length of one test.
class StoredChoice {
public:
    // Has to be declared before the window under test, so that the window is built with these
    // values in place. Locals are destroyed in reverse order, so a sheet declared after it is gone
    // before the keys are removed.
    StoredChoice(AppLanguage language, const char* theme)
    {
        UserDefaults::standard().set(QStringLiteral("appLanguage"), toString(language));
        UserDefaults::standard().set(QStringLiteral("appThemePreference"), QString::fromLatin1(theme));
    }
    // The keys are removed, not set back to earlier values. Two choices alive at once would
    // therefore disturb each other, as the first to go clears the keys for both.
    ~StoredChoice()
    {
        UserDefaults::standard().remove(QStringLiteral("appLanguage"));
        UserDefaults::standard().remove(QStringLiteral("appThemePreference"));
    }
};

// Every prompt the sheet can show with a text of ours, and one generic
// prompt with a long message of the kind an engine reports.
std::vector<IntentPrompt> everyPrompt(AppLanguage language)
{
    std::vector<IntentPrompt> prompts;
    for (Kind kind : { Kind::onDeviceRecognitionUnavailable, Kind::speechRecognizerNotAuthorized,
             Kind::recognizerCreationFailed, Kind::selectedRecognitionModelUnavailable })
        prompts.push_back(IntentPromptMapper::map(Error(TrovikError::of(kind)), language));
    // The mapper is given the detail text alone. The category is the map's key, which keeps the
    // list to one sample text per category.
    const std::map<StartFailureCategory, QString> details {
        { StartFailureCategory::invalidElement, QStringLiteral("invalid element") },
        { StartFailureCategory::cannotDoInCurrentContext, QStringLiteral("cannot do in current context") },
        { StartFailureCategory::formatUnreadable, QStringLiteral("format unreadable") },
        { StartFailureCategory::noDevice, QStringLiteral("no device") },
        { StartFailureCategory::timeoutWaiting, QStringLiteral("timeout") },
        { StartFailureCategory::unknownHardware, QStringLiteral("hardware") },
    };
    for (const auto& [category, detail] : details)
        prompts.push_back(IntentPromptMapper::map(Error(TrovikError::audioSessionFailed(detail)), language));
    // This prompt must stay last: longestPrompt() leaves out the last element to pass over it.
    prompts.push_back(IntentPromptMapper::map(
        QStringLiteral("Can't start recording: the local engine stopped while loading its model from "
                       "/home/someone/.local/share/Velmora/models/ggml-large-v3-turbo-q5_0.bin. Pick another "
                       "model or reinstall the engine, then try again."),
        language));
    return prompts;
}

// The longest body the sheet shows in `language`.
IntentPrompt longestPrompt(AppLanguage language)
{
    const std::vector<IntentPrompt> prompts = everyPrompt(language);
    // The search stops before the last prompt, the long engine message, so the result is one of
    // the ten prompts with a fixed cause. Among bodies of equal length the first one wins. The
    // prompt is returned as a copy because the vector ends with this function.
    return *std::max_element(prompts.begin(), prompts.end() - 1,
        [](const IntentPrompt& a, const IntentPrompt& b) { return a.body.size() < b.body.size(); });
}

// The window as it looks over a desktop of `backdrop`.
QImage renderOver(QWidget* window, QColor backdrop)
{
    // Polishing and activating the layout bring fonts, colours and child positions up to date
    // without the event loop, so a caller may render right after show().
    window->ensurePolished();
    if (window->layout())
        window->layout()->activate();
    // The image has one pixel for each logical unit of the window, so areas from areaOf() can be
    // used on it directly. Where the window is translucent or paints nothing, the backdrop stays
    // visible.
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    return image;
}

double luminance(QRgb pixel)
{
    // Undoes the sRGB curve before the channels are weighted, as the WCAG definition of relative
    // luminance asks. A value of 128 becomes about 0.216, not 0.5.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

double contrast(QColor a, QColor b)
{
    // Ordering the two luminances makes the result the same whichever colour is the text. It runs
    // from 1 for equal colours to 21 for black on white, 1.05 / 0.05.
    const double la = luminance(a.rgb());
    const double lb = luminance(b.rgb());
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn in `area`: its most common colour counts
// as the background, the pixel farthest from it in luminance as the ink.
double textContrast(const QImage& image, QRect area)
{
    // Clipping keeps the loops below inside the image, since pixel() has no valid answer for a
    // position outside it.
    area &= image.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    // An area with no pixels gives 0, below any real ratio, so a widget without a size fails the
    // check instead of passing it.
    if (counts.empty())
        return 0;
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
        return a.second < b.second;
    })->first;
    const double lb = luminance(background);
    // Starting from the background means that an area of one colour gives 1, which fails the
    // thresholds too. Smoothed glyph edges lie between the two colours, so the farthest pixel is
    // the one closest to full ink. Grey 128 on white would give 1.05 / 0.266, about 3.9, and miss
    // 4.5.
    double ink = lb;
    for (const auto& [pixel, count] : counts) {
        if (std::abs(luminance(pixel) - lb) > std::abs(ink - lb))
            ink = luminance(pixel);
    }
    return (std::max(ink, lb) + 0.05) / (std::min(ink, lb) + 0.05);
}

QRect areaOf(const QWidget* child, const QWidget* window)
{
    // Maps through all parents in between, so it also holds for a label nested in other widgets.
    // `child` must lie inside `window`.
    return QRect(child->mapTo(window, QPoint(0, 0)), child->size());
}

QPushButton* buttonWithText(QMessageBox* box, const QString& text)
{
    // Compares the whole label, so the caller needs the exact title in the language shown. Without
    // a match the result is null, and the caller has to check it.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

void closeAll()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(window))
            window->close();
    }
    // close() may leave the deletion of a box to a posted event, which does not run until an event
    // loop handles it. Sending those events here removes such boxes before the next alert opens,
    // and a QPointer to one becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- the start-failure sheet ---------------------------------------------

TEST(IntentSheetAppearance, EveryPromptShowsItsWholeTextInEveryLanguage)
{
    for (AppLanguage language : kAllAppLanguages) {
        StoredChoice choice(language, "system");
        // Includes the long engine message, which is the hardest case for the height of the body
        // label.
        for (const IntentPrompt& prompt : everyPrompt(language)) {
            SCOPED_TRACE(prompt.body.toStdString());
            IntentSheetView view(prompt, {}, {});
            view.adjustSize();
            view.show();
            // Pending layout and resize events must be handled first, or the sizes read below
            // could be from before the text was wrapped.
            QCoreApplication::processEvents();
            for (QLabel* label : { view.titleLabel(), view.bodyLabel() }) {
                // A label shorter than its text at its width cuts lines off.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString();
                // The buttons must start below both labels; a body that grows into them would pass
                // the height check above and still be covered.
                EXPECT_LE(label->geometry().bottom(), view.cancelButton()->geometry().top());
            }
            EXPECT_GE(view.height(), view.layout()->totalHeightForWidth(view.width()));
            for (QPushButton* button : { view.cancelButton(), view.primaryButton() }) {
                // This is the width of the bare text, without the padding of the button, so it
                // checks that the label is not cut off and nothing about its margins.
                const int text = button->fontMetrics().horizontalAdvance(button->text());
                EXPECT_LE(text, button->width()) << button->text().toStdString();
            }
        }
    }
}

// The badge draws its symbol itself: a desktop without an icon theme still
// gets a mark inside the disc, never an empty circle.
TEST(IntentSheetAppearance, EveryBadgeShowsItsSymbolInBothAppearances)
{
    for (const char* theme : { "light", "dark" }) {
        StoredChoice choice(AppLanguage::en, theme);
        QSet<QString> symbols;
        for (const IntentPrompt& prompt : everyPrompt(AppLanguage::en)) {
            // Prompts share symbols, so each name is drawn once per appearance. The count after
            // the loop makes sure that at least three different ones were seen.
            if (symbols.contains(prompt.symbolName))
                continue;
            symbols.insert(prompt.symbolName);
            SCOPED_TRACE(prompt.symbolName.toStdString() + " " + theme);
            IntentSheetView view(prompt, {}, {});
            view.adjustSize();
            view.show();
            QCoreApplication::processEvents();
            auto* badge = view.findChild<QWidget*>(QStringLiteral("intentSheet.badge"));
            ASSERT_NE(badge, nullptr);
            // grab() renders at the screen's pixel ratio, so the image may be larger than the 44
            // units the sampling below is laid out for.
            const QImage image = badge->grab().toImage();
            // The inner square lies wholly on the disc: one colour there
            // means no symbol was drawn.
            const QColor disc = image.pixelColor(image.width() / 2 - 14, image.height() / 2);
            // Samples 16 by 16 points, 256 in all, and counts those whose lightness is more than
            // 40 of 255 away from the disc. Asking for more than 12 keeps a few stray pixels from
            // passing as a symbol.
            int marked = 0;
            for (int y = 14; y < 30; ++y) {
                for (int x = 14; x < 30; ++x) {
                    // Scales a position in the 44-unit badge to the image: in one 88 pixels wide,
                    // 14 reads pixel 28.
                    const QColor pixel = image.pixelColor(x * image.width() / 44, y * image.height() / 44);
                    if (std::abs(pixel.lightness() - disc.lightness()) > 40)
                        ++marked;
                }
            }
            EXPECT_GT(marked, 12) << "an empty disc";
        }
        EXPECT_GE(symbols.size(), 3);
    }
}

TEST(IntentSheetAppearance, TitleBodyAndButtonsAreReadableInBothAppearancesOverAnyDesktop)
{
    for (const char* theme : { "light", "dark" }) {
        StoredChoice choice(AppLanguage::en, theme);
        IntentSheetView view(longestPrompt(AppLanguage::en), {}, {});
        view.adjustSize();
        view.show();
        // If any part of the sheet lets the desktop through, its colours shift with what lies
        // behind. Black, white and a middle grey cover both ends and the case between them.
        for (QColor desktop : { QColor(Qt::black), QColor(Qt::white), QColor(0x80, 0x80, 0x80) }) {
            SCOPED_TRACE(std::string(theme) + " over " + desktop.name().toStdString());
            const QImage image = renderOver(&view, desktop);
            // The title is held to 7.0, the body and the buttons to 4.5; these are the WCAG ratios
            // for enhanced and minimum contrast of normal text.
            EXPECT_GE(textContrast(image, areaOf(view.titleLabel(), &view)), 7.0);
            EXPECT_GE(textContrast(image, areaOf(view.bodyLabel(), &view)), 4.5);
            EXPECT_GE(textContrast(image, areaOf(view.cancelButton(), &view)), 4.5);
            EXPECT_GE(textContrast(image, areaOf(view.primaryButton(), &view)), 4.5);
        }
    }
}

TEST(IntentSheetAppearance, EnglishApostropheIsDrawnWithALatinFace)
{
    StoredChoice choice(AppLanguage::en, "system");
    IntentSheetView view(longestPrompt(AppLanguage::en), {}, {});
    const QString body = view.bodyLabel()->text();
    // Without the curly apostrophe U+2019 in the body the font check below would prove nothing, so
    // its absence fails the test.
    ASSERT_TRUE(body.contains(QChar(0x2019)));
    // Chinese fonts carry this apostrophe as well, often drawn as wide as a Chinese character.
    // Laying the text out with the label's own font shows which faces Qt really picks, as glyph
    // runs are split by font.
    QTextLayout layout(body, view.bodyLabel()->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        EXPECT_FALSE(run.rawFont().familyName().contains(QStringLiteral("CJK")))
            << run.rawFont().familyName().toStdString();
}

// ---- the quit alerts --------------------------------------------------------

struct AlertCase {
    // Part of the traces and, in the gallery, the file name of the picture.
    const char* name;
    std::function<QMessageBox*(AppLanguage)> show;
    std::function<QString(AppLanguage)> cancelTitle;
};

std::vector<AlertCase> bothAlerts()
{
    // The callbacks do nothing: these tests look at the alerts, and closing one must not set off a
    // quit.
    return {
        { "confirm-quit",
            [](AppLanguage language) { return GracefulQuitAlerts::showConfirmation(language, [](bool) {}); },
            [](AppLanguage language) {
                // Simplified and traditional Chinese write this title the same way, so one text
                // serves both, unlike the pending-quit title below.
                return language == AppLanguage::en ? QStringLiteral("Cancel") : QStringLiteral("取消");
            } },
        { "pending-quit",
            [](AppLanguage language) {
                return GracefulQuitAlerts::showPendingQuit(
                    language, [](GracefulQuitController::PendingQuitChoice) {});
            },
            [](AppLanguage language) {
                switch (language) {
                case AppLanguage::zhCN:
                    return QStringLiteral("暂不退出");
                case AppLanguage::zhTW:
                    return QStringLiteral("暫不結束");
                case AppLanguage::en:
                    break;
                }
                return QStringLiteral("Cancel Quit");
            } },
    };
}

TEST(QuitAlertAppearance, AlertsTakeTheUsersAppearanceWithReadableTitleAndButtons)
{
    for (const AlertCase& alert : bothAlerts()) {
        for (const char* theme : { "light", "dark" }) {
            SCOPED_TRACE(std::string(alert.name) + " " + theme);
            StoredChoice choice(AppLanguage::en, theme);
            // The pointer clears itself when the box is deleted, so it cannot dangle after
            // closeAll().
            QPointer<QMessageBox> box = alert.show(AppLanguage::en);
            ASSERT_TRUE(box);
            // Magenta has a luminance of about 0.285, which lies between the two limits below. An
            // alert that does not paint its own background therefore fails in both appearances.
            const QImage image = renderOver(box, Qt::magenta);
            // The alert's own background follows the choice.
            const double background = luminance(image.pixel(2, 2));
            if (QLatin1String(theme) == QLatin1String("dark"))
                EXPECT_LT(background, 0.05);
            else
                EXPECT_GT(background, 0.6);
            // This is the object name QMessageBox gives the label of its main text.
            auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(title, nullptr);
            EXPECT_GE(textContrast(image, areaOf(title, box)), 7.0);
            QPushButton* cancel = buttonWithText(box, alert.cancelTitle(AppLanguage::en));
            ASSERT_NE(cancel, nullptr);
            // The style shades its buttons; their label and face colours decide.
            EXPECT_GE(contrast(cancel->palette().color(QPalette::ButtonText),
                          cancel->palette().color(QPalette::Button)),
                4.5);
            // Runs while the stored choice is still in place, so the alert does not outlive the
            // settings it was opened with.
            closeAll();
        }
    }
}

TEST(QuitAlertAppearance, TextsAreShownWholeInEveryLanguage)
{
    for (const AlertCase& alert : bothAlerts()) {
        for (AppLanguage language : kAllAppLanguages) {
            SCOPED_TRACE(std::string(alert.name) + " " + languageName(language));
            StoredChoice choice(language, "system");
            QPointer<QMessageBox> box = alert.show(language);
            ASSERT_TRUE(box);
            box->adjustSize();
            QCoreApplication::processEvents();
            for (QLabel* label : box->findChildren<QLabel*>()) {
                // A message box also has labels without text, such as the one for its icon, and
                // may hide others; neither has lines that could be cut off.
                if (label->text().isEmpty() || !label->isVisible())
                    continue;
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString();
            }
            for (QAbstractButton* button : box->buttons())
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
            closeAll();
        }
    }
}

// ---- gallery ------------------------------------------------------------------

// Leaves the sheet with its longest message and both quit alerts, in light and
// dark and in the three languages, in <build>/gallery/alerts.
TEST(AlertGallery, RendersSheetAndQuitAlertsInBothAppearancesAndAllLanguages)
{
    const QString folder = test::galleryFolder(QStringLiteral("alerts"));
    for (const char* theme : { "light", "dark" }) {
        // Over a desktop of the same appearance, as the user would see them.
        const QColor desktop = QLatin1String(theme) == QLatin1String("dark") ? QColor(0x30, 0x33, 0x3a)
                                                                             : QColor(0xd9, 0xdc, 0xe2);
        for (AppLanguage language : kAllAppLanguages) {
            StoredChoice choice(language, theme);
            // Gives names such as start-failure-sheet-dark-zh-Hans.png. Appearance and language
            // are both in the name, so the eighteen pictures do not overwrite one another.
            const QString suffix
                = QStringLiteral("-%1-%2.png")
                      .arg(QString::fromLatin1(theme), QString::fromLatin1(languageName(language)));
            {
                // The inner block destroys the sheet before the alerts open.
                IntentSheetView view(longestPrompt(language), {}, {});
                view.adjustSize();
                view.show();
                QCoreApplication::processEvents();
                ASSERT_TRUE(renderOver(&view, desktop)
                                .save(folder + QStringLiteral("/start-failure-sheet") + suffix));
            }
            for (const AlertCase& alert : bothAlerts()) {
                QPointer<QMessageBox> box = alert.show(language);
                ASSERT_TRUE(box);
                QCoreApplication::processEvents();
                ASSERT_TRUE(renderOver(box, desktop)
                                .save(folder + QLatin1Char('/') + QString::fromLatin1(alert.name) + suffix));
                closeAll();
            }
        }
    }
}

} // namespace
} // namespace velmora
