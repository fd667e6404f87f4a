/*
 * Drives the Markdown editor with real keys, clicks and a foreign clipboard on a private X11
 * desktop, and judges it by the Markdown it writes back and by pixels of desktop pictures. One
 * test carries a single document through typing, bold, italic, a checkbox, undo and paste, so each
 * step starts from the text the last one left. The other opens a new window at each of several
 * widths and looks for text outside the column. Input is sent by a separate process, so each
 * effect is waited for before going on.
 */
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownToolButtonStyle.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool clickAt(QWidget* widget, QPoint local)
{
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

bool key(const QString& keys)
{
    // Modifiers still held down are lifted for the stroke, so they cannot change its meaning.
    return xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
}

// Gives each keysym a key of the desktop's keyboard map that had none.
bool addKeys(const QString& folder, const QStringList& keysyms)
{
    // Dumps the display's keyboard map to text, adds key entries to its symbols section and loads
    // the result back into the display. False at any step means that the extended map was not
    // loaded.
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString current = folder + QStringLiteral("/current.xkb");
    const QString extended = folder + QStringLiteral("/extended.xkb");
    QProcess dump;
    dump.start(QStringLiteral("xkbcomp"), { QStringLiteral("-xkb"), display, current });
    if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
        return false;
    QFile in(current);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QString map = QString::fromUtf8(in.readAll());
    const qsizetype symbols = map.indexOf(QStringLiteral("xkb_symbols"));
    // The search starts at the symbols section, since earlier sections end in the same way. The
    // leading newline asks for a brace at the start of a line, which passes over the indented ends
    // of single key entries.
    const qsizetype end = symbols < 0 ? -1 : map.indexOf(QStringLiteral("\n};"), symbols);
    if (end < 0)
        return false;
    QString keys;
    const QStringList spare { QStringLiteral("<I248>"), QStringLiteral("<I230>"), QStringLiteral("<I222>") };
    // Only three spare keys are listed, and keysyms past the third get none. With the two used
    // here, U9884 goes on <I248> and U7B97 on <I230>.
    for (qsizetype i = 0; i < keysyms.size() && i < spare.size(); ++i)
        keys += QStringLiteral("\n    key %1 { [ %2 ] };").arg(spare[i], keysyms[i]);
    map.insert(end, keys);
    QFile out(extended);
    if (!out.open(QIODevice::WriteOnly) || out.write(map.toUtf8()) < 0)
        return false;
    // Closing writes out what is still buffered; xkbcomp reads the file by name and could
    // otherwise see only part of the map.
    out.close();
    QProcess load;
    load.start(QStringLiteral("xkbcomp"), { extended, display });
    return load.waitForFinished(10000) && load.exitCode() == 0;
}

// The desktop as it shows `window` now, saved to the gallery.
QImage shoot(QWidget* window, const QString& name)
{
    // Paints at once and handles pending events, so that the picture does not show the window's
    // earlier state. Without a screen the result is a null image.
    window->repaint();
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QImage shot = screen->grabWindow(0).toImage();
    shot.save(test::galleryFolder(QStringLiteral("markdown")) + u'/' + name);
    return shot;
}

// The part of a desktop picture under a widget's rectangle.
QImage region(const QImage& shot, QWidget* widget, QRect local)
{
    // Takes desktop coordinates as picture coordinates, and reads the widget's position now, not
    // when the picture was taken: the window must not move in between.
    return shot.copy(QRect(widget->mapToGlobal(local.topLeft()), local.size()));
}

class MarkdownEditorLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that MarkdownEditorLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(MarkdownEditorLive, TypingFormattingACheckboxUndoAndAnHtmlPaste)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system());
    QString markdown = QStringLiteral("- [ ] 检查\n");
    // The editor reads and writes this local string, so the waits below see each edit as Markdown
    // source. The string is declared first and outlives the editor.
    VelmoraMarkdownEditorView editor(
        VLBinding<QString> { [&] { return markdown; }, [&](const QString& value) { markdown = value; } },
        defaults, [] { return AppLanguage::zhCN; });
    editor.setWindowTitle(QStringLiteral("Markdown editor"));
    editor.resize(760, 480);
    editor.move(40, 40);
    editor.show();
    editor.update();
    ASSERT_TRUE(waitUntil([&] { return editor.isVisible() && editor.textEdit().isVisible(); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor.winId()) }));
    ASSERT_TRUE(waitUntil([&] { return editor.isActiveWindow(); }));
    VelmoraFormattedTextEdit& edit = editor.textEdit();

    // The caret at the end of the text.
    ASSERT_TRUE(
        clickAt(edit.viewport(), QPoint(edit.viewport()->width() / 2, edit.viewport()->height() - 20)));
    ASSERT_TRUE(waitUntil([&] { return edit.hasFocus(); }));
    ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
        QStringLiteral("Plan ") }));
    // The Chinese word's characters get keys of their own first: xdotool's
    // own stand-in keys are taken back before the application reads them.
    ASSERT_TRUE(addKeys(dir.path(), { QStringLiteral("U9884"), QStringLiteral("U7B97") }));
    // The two characters are 预 and 算. Waiting for the text to grow after each one keeps their
    // order and shows that its key arrived.
    for (const QString& keysym : { QStringLiteral("U9884"), QStringLiteral("U7B97") }) {
        const qsizetype before = markdown.size();
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), keysym }));
        ASSERT_TRUE(waitUntil([&] { return markdown.size() > before; })) << qPrintable(markdown);
    }
    ASSERT_TRUE(waitUntil([&] { return markdown == QStringLiteral("- [ ] 检查\nPlan 预算"); }))
        << qPrintable(markdown);

    QTextCursor word(edit.document());
    // characterCount() includes the final paragraph separator, so the last caret position is the
    // count less 1. Starting two before it selects the last two characters, 预算.
    word.setPosition(edit.document()->characterCount() - 3);
    word.setPosition(edit.document()->characterCount() - 1, QTextCursor::KeepAnchor);
    // Joins the caret's place at the line's start with that at the word's end, and adds 60 pixels
    // on the right, as bold text may run wider.
    const QRect wordRect
        = edit.cursorRect(word).united(edit.cursorRect(QTextCursor(word.block()))).adjusted(0, 0, 60, 0);
    const QImage plain = shoot(&editor, QStringLiteral("desktop-editor-typed.png"));
    ASSERT_TRUE(key(QStringLiteral("shift+ctrl+Left")));
    ASSERT_TRUE(waitUntil([&] { return edit.textCursor().selectedText() == QStringLiteral("预算"); }))
        << qPrintable(edit.textCursor().selectedText());
    ASSERT_TRUE(key(QStringLiteral("ctrl+b")));
    ASSERT_TRUE(waitUntil([&] { return markdown == QStringLiteral("- [ ] 检查\nPlan **预算**"); }))
        << qPrintable(markdown);
    // Drops the selection before the picture. The plain one was taken without a selection too, so
    // a highlight cannot account for the difference.
    ASSERT_TRUE(key(QStringLiteral("End")));
    const QImage bold = shoot(&editor, QStringLiteral("desktop-editor-bold.png"));
    EXPECT_NE(region(bold, edit.viewport(), wordRect), region(plain, edit.viewport(), wordRect))
        << "the bold word shows";
    ASSERT_TRUE(key(QStringLiteral("shift+ctrl+Left")));

    VelmoraMarkdownToolButton* italic = editor.toolbar()->button(QStringLiteral("italic"));
    ASSERT_TRUE(clickAt(italic, italic->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return markdown == QStringLiteral("- [ ] 检查\nPlan ***预算***"); }))
        << qPrintable(markdown);

    QTextCursor afterBox(edit.document());
    afterBox.setPosition(1);
    const QRect box = edit.cursorRect(afterBox);
    // The box is the first character, so the caret after it marks its right edge; three pixels to
    // the left falls on the box.
    ASSERT_TRUE(clickAt(edit.viewport(), QPoint(box.left() - 3, box.center().y())));
    ASSERT_TRUE(waitUntil([&] { return markdown == QStringLiteral("- [x] 检查\nPlan ***预算***"); }))
        << qPrintable(markdown);
    const QImage checked = shoot(&editor, QStringLiteral("desktop-editor-checked.png"));
    // A done box is filled in the accent blue.
    const QRect boxArea = edit.cursorRect(QTextCursor(edit.document())).united(box);
    const QImage boxShot = region(checked, edit.viewport(), boxArea);
    int blue = 0;
    for (int y = 0; y < boxShot.height(); ++y) {
        for (int x = 0; x < boxShot.width(); ++x) {
            const QColor pixel = boxShot.pixelColor(x, y);
            // White fails on red and black on blue, so neither background nor dark text counts as
            // the box's fill.
            blue += pixel.blue() > 180 && pixel.red() < 120 ? 1 : 0;
        }
    }
    EXPECT_GT(blue, 20) << "the toggled box shows";

    // Each undo must take back just one step: first the checkbox, then the italic, with the bold
    // left in place.
    ASSERT_TRUE(key(QStringLiteral("ctrl+z")));
    ASSERT_TRUE(waitUntil([&] { return markdown == QStringLiteral("- [ ] 检查\nPlan ***预算***"); }))
        << qPrintable(markdown);
    ASSERT_TRUE(key(QStringLiteral("ctrl+z")));
    ASSERT_TRUE(waitUntil([&] { return markdown == QStringLiteral("- [ ] 检查\nPlan **预算**"); }))
        << qPrintable(markdown);

    // HTML offered by another application's window arrives as plain text.
    QProcess clip;
    clip.start(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
            QStringLiteral("text/html") });
    ASSERT_TRUE(clip.waitForStarted());
    clip.write("<b>Bold</b> <img src=\"file:///etc/hostname\"><i>words</i>");
    // xclip reads to the end of its input before it offers the text, so the channel must be
    // closed. The wait that follows keeps Ctrl+V from pasting before the HTML is on offer.
    clip.closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] {
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
        return offered && offered->hasHtml();
    }));
    ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+v")));
    // Only the words and the space between them arrive: the tags bring no new asterisks, and the
    // image leaves nothing behind.
    EXPECT_TRUE(waitUntil([&] { return markdown == QStringLiteral("- [ ] 检查\nPlan **预算**Bold words"); }))
        << qPrintable(markdown);
    shoot(&editor, QStringLiteral("desktop-editor-paste.png"));
    clip.kill();
    clip.waitForFinished(3000);
}

// Pixels of a desktop picture that are not the editor's background.
int inkPixels(const QImage& image, const QColor& background)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Adds up the distance in the three channels, so faint shades do not count. On white,
            // a grey of 230 differs by 75 and is passed over, while one of 220 differs by 105 and
            // counts.
            count += std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                    + std::abs(pixel.blue() - background.blue())
                > 90;
        }
    }
    return count;
}

TEST_F(MarkdownEditorLive, LongLinesWrapInsideTheColumnOfAWindowOpenedAtEachWidth)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system());
    const QString english
        = QStringLiteral("The meeting went over the budget for the second quarter again ").repeated(5);
    const QString chinese = QStringLiteral("会议讨论了第二季度的预算和人员安排").repeated(6);
    QString markdown = QStringList { QStringLiteral("## Budget review"), english, chinese,
        QStringLiteral("- [ ] ") + english, QStringLiteral("> ") + chinese }
                           .join(u'\n');
    // The desktop is 1024 wide: the widest window is the 1000 one.
    for (const int width : { 480, 600, 760, 1000 }) {
        VelmoraMarkdownEditorView editor(
            VLBinding<QString> { [&] { return markdown; }, [&](const QString& value) { markdown = value; } },
            defaults, [] { return AppLanguage::en; });
        VLAppKitTheme::setWindowAppearance(&editor, VLAppearance::light);
        editor.setWindowTitle(QStringLiteral("Markdown editor"));
        editor.resize(width, 560);
        editor.move(10, 40);
        editor.show();
        editor.update();
        VelmoraFormattedTextEdit& edit = editor.textEdit();
        ASSERT_TRUE(waitUntil([&] {
            return editor.isVisible() && edit.isVisible() && edit.width() == width;
        })) << width
            << " asked, " << edit.width() << " shown";
        ASSERT_TRUE(xdotool(
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor.winId()) }));
        ASSERT_TRUE(waitUntil([&] { return editor.isActiveWindow(); }));
        // The column is at most 620 wide with margins of at least 16. Width 480 gives -70, so 16
        // and a column of 448; width 1000 gives 190 and a column of 620. The strip checked beyond
        // it is then 2 and 176 pixels wide.
        const int inset = std::max((width - 620) / 2, 16);
        const QColor background = edit.palette().color(QPalette::Base);
        const QRect column(inset, 0, width - 2 * inset, edit.height());
        // Right of the column up to the overlay scroll bar's place at the edge.
        const QRect beyond(width - inset + 2, 0, inset - 2 - 12, edit.height());
        // The window is on the desktop once its corner shows the editor's
        // background and its column the text.
        QImage shot;
        // Both conditions are needed: a clear corner alone would also fit an editor whose text is
        // not painted yet, and the check past the column would then pass on an empty picture. Each
        // poll takes a new picture, and the last one is used below.
        ASSERT_TRUE(waitUntil([&] {
            shot = shoot(&editor, QStringLiteral("desktop-editor-width-%1.png").arg(width));
            return inkPixels(region(shot, &edit, QRect(0, 0, 4, 4)), background) == 0
                && inkPixels(region(shot, &edit, column), background) > 1000;
        })) << width;
        if (beyond.width() > 0) {
            EXPECT_EQ(inkPixels(region(shot, &edit, beyond), background), 0)
                << width << ": text past the column";
        }
    }
}

TEST(MarkdownEditorLiveRun, TheEditorOnAPrivateX11Desktop)
{
    // The 2 matches the two tests of the fixture, so it has to change along with them.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("MarkdownEditorLive.*"), 2);
}

} // namespace
} // namespace velmora
