/*
 * Shows the starter guide in the real markdown editor on a private X11 desktop, where it is
 * scrolled, typed into and measured. StarterGuideLiveRun starts that desktop and runs the
 * StarterGuideLive cases in it; elsewhere they skip in SetUp. The first case seeds a session in a
 * temporary folder and follows a typed word from the editor through the binding into the stored
 * transcript, then compares light and dark screenshots. The second opens a fresh editor at several
 * widths and checks that each line of text stays in the centred column.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/WaitUntil.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

// True only when xdotool ends normally with code 0 within 10 seconds. That says the input was
// sent, not that a widget has handled it, so callers wait for the effect separately.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Takes a point in the widget's coordinates. The default button is the left one; the tests pass 4
// and 5 for wheel notches up and down, aimed at whatever lies under the pointer.
bool clickAt(QWidget* widget, QPoint local, const QString& button = QStringLiteral("1"))
{
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), button });
}

// The viewport as the desktop shows it now, saved to the gallery.
QImage shootViewport(QWidget* window, QWidget* viewport, const QString& name)
{
    window->repaint();
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QImage shot = screen->grabWindow(0).toImage();
    shot.save(test::galleryFolder(QStringLiteral("onboarding")) + u'/' + name);
    // The saved picture is the whole desktop, while the returned one is cut to the viewport, so
    // window borders and other widgets do not enter the pixel counts.
    return shot.copy(QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size()));
}

// Pixels within a few steps of `colour`.
int pixelsNear(const QImage& image, const QColor& colour)
{
    // Each channel may differ by at most 2: against (250, 250, 250), a pixel of (252, 248, 250)
    // counts and (253, 250, 250) does not. A null image has no rows, so it gives 0.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - colour.red()) <= 2
                && std::abs(pixel.green() - colour.green()) <= 2
                && std::abs(pixel.blue() - colour.blue()) <= 2;
        }
    }
    return count;
}

class StarterGuideLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also keeps the test body from running, so no window opens on the desktop
        // of whoever runs the suite.
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that StarterGuideLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(StarterGuideLive, ASeededGuideIsReadAndEditedInTheEditor)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system());
    GateFileManager files([] { return AppLanguage::en; });
    test::FakeRecordPresentation records;
    const LongSessionTranscriptStore::Environment environment { Clock::system(), files, records };
    const QString sessions = dir.filePath(QStringLiteral("LongSessions"));
    const Result<bool> seeded = StarterGuideDocument::seedIfNeeded(
        AppLanguage::en, QStringLiteral("Personal"), sessions, environment);
    // Both parts matter: the call must succeed, and its value must be true, in a folder that
    // starts out empty.
    ASSERT_TRUE(seeded && *seeded);
    const QString guide = sessions + u'/' + LongSessionRecordArchive::starterGuideSessionID();
    const LongSessionTranscriptStore store(guide, environment);
    // This string is the text behind the editor. The binding's lambdas hold it by reference, so it
    // has to be declared before the editor and outlive it.
    QString markdown = QString::fromUtf8(test::readBytes(LongSessionTranscriptStore::preferredRawURL(guide)));
    ASSERT_EQ(markdown, StarterGuideDocument::markdownBody(AppLanguage::en));

    // What the user types is saved as the session's edited transcript.
    VelmoraMarkdownEditorView editor(
        VLBinding<QString> { [&] { return markdown; },
            [&](const QString& value) {
                // The string is updated before the commit, so a failed save is reported by the
                // EXPECT while the editor still reads back what was typed.
                markdown = value;
                EXPECT_TRUE(store.commitEditedRaw(value, Clock::system().wallNow(), false));
            } },
        defaults, [] { return AppLanguage::en; });
    VLAppKitTheme::setWindowAppearance(&editor, VLAppearance::light);
    editor.setWindowTitle(QStringLiteral("How to Use Velmora"));
    editor.resize(760, 640);
    editor.move(40, 40);
    editor.show();
    editor.update();
    ASSERT_TRUE(waitUntil([&] { return editor.isVisible() && editor.textEdit().isVisible(); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor.winId()) }));
    ASSERT_TRUE(waitUntil([&] { return editor.isActiveWindow(); }));
    VelmoraFormattedTextEdit& edit = editor.textEdit();
    QWidget* viewport = edit.viewport();
    // Qt represents an embedded object as one U+FFFC character, so this counts the pictures. The
    // same five are expected again after the edit.
    ASSERT_EQ(edit.toPlainText().count(QChar::ObjectReplacementCharacter), 5);

    // Down through the five sections with the wheel, to the last one.
    QScrollBar* scroll = edit.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the guide is longer than the window";
    const QPoint middle(viewport->width() / 2, viewport->height() / 2);
    // The cap of 200 notches ends the loop even if scrolling gets stuck; the check after it then
    // fails instead of the test hanging.
    for (int i = 0; i < 200 && scroll->value() < scroll->maximum(); ++i) {
        const int before = scroll->value();
        ASSERT_TRUE(clickAt(viewport, middle, QStringLiteral("5")));
        waitUntil([&] { return scroll->value() != before; }, 2000);
    }
    EXPECT_EQ(scroll->value(), scroll->maximum());
    shootViewport(&editor, viewport, QStringLiteral("desktop-guide-end.png"));

    // Back up until the third section's first line is in view, and type a
    // word at its start.
    const QString line = QStringLiteral("Best for: existing meetings");
    const qsizetype at = edit.toPlainText().indexOf(line);
    ASSERT_GE(at, 0);
    QTextCursor target(edit.document());
    // An offset in the plain text serves as a document position because a picture and a paragraph
    // break each take one character in both.
    target.setPosition(int(at));
    // The caret rectangle is in viewport coordinates and shifts with each notch, so it is computed
    // afresh every pass. The 20 pixel margin keeps the line from stopping right at the top or
    // bottom edge.
    for (int i = 0; i < 200 && !viewport->rect().adjusted(0, 20, 0, -20).contains(edit.cursorRect(target));
         ++i) {
        const int before = scroll->value();
        ASSERT_TRUE(clickAt(viewport, middle, QStringLiteral("4")));
        waitUntil([&] { return scroll->value() != before; }, 2000);
    }
    const QRect place = edit.cursorRect(target);
    ASSERT_TRUE(viewport->rect().contains(place));
    // The click gives the editor focus and puts the caret on the line.
    ASSERT_TRUE(clickAt(viewport, QPoint(place.left() + 1, place.center().y())));
    ASSERT_TRUE(waitUntil([&] { return edit.hasFocus(); }));
    // Home makes the insertion point exact, whichever character the click landed next to.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Home") }));
    // Keys go out 40 ms apart. The trailing space keeps the new word separate from "Best".
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
        QStringLiteral("Zebra ") }));
    // Typed before the bold lead-in, it may take its bold: either way it
    // lands in the third section's first line.
    ASSERT_TRUE(waitUntil([&] { return markdown.contains(QStringLiteral("Zebra")); }))
        << qPrintable(markdown.mid(markdown.indexOf(QStringLiteral("## 3.")), 200));
    EXPECT_TRUE(markdown.contains(QStringLiteral("Zebra **Best for:**"))
        || markdown.contains(QStringLiteral("**Zebra Best for:**")))
        << qPrintable(markdown.mid(markdown.indexOf(QStringLiteral("## 3.")), 200));
    const qsizetype third = markdown.indexOf(QStringLiteral("## 3. Import file"));
    const qsizetype fourth = markdown.indexOf(QStringLiteral("## 4. Write a note"));
    const qsizetype word = markdown.indexOf(QStringLiteral("Zebra"));
    // The headings before and after bracket the word, which shows that it went into the third
    // section and not into similar text elsewhere.
    EXPECT_TRUE(third < word && word < fourth);
    EXPECT_EQ(markdown.count(QStringLiteral("velmora-guide://")), 5) << "the picture links stay";
    EXPECT_EQ(edit.toPlainText().count(QChar::ObjectReplacementCharacter), 5) << "the pictures stay drawn";
    // Waits on the stored session, not on the string, so the file read next already holds the
    // edit.
    ASSERT_TRUE(waitUntil(
        [&] { return !StarterGuideDocument::isUnmodifiedLocalStarterSession(guide, environment); }));
    EXPECT_TRUE(test::readText(LongSessionTranscriptStore::preferredRawURL(guide))->contains(u"Zebra"_qs));

    // The import picture above the typed word, light and then dark.
    const QColor lightCanvas = VelmoraGuideArtwork::canvasColor(VLAppearance::light);
    const QColor darkCanvas = VelmoraGuideArtwork::canvasColor(VLAppearance::dark);
    const QImage light = shootViewport(&editor, viewport, QStringLiteral("desktop-guide-light.png"));
    EXPECT_GT(pixelsNear(light, lightCanvas), 500);
    VLAppKitTheme::setWindowAppearance(&editor, VLAppearance::dark);
    // The switch may take several frames, so each attempt takes a new screenshot over the same
    // file. Asking for plenty of dark canvas and almost no light canvas rejects a half-repainted
    // picture.
    ASSERT_TRUE(waitUntil([&] {
        const QImage dark = shootViewport(&editor, viewport, QStringLiteral("desktop-guide-dark.png"));
        return pixelsNear(dark, darkCanvas) > 500 && pixelsNear(dark, lightCanvas) < 50;
    }));
}

TEST_F(StarterGuideLive, TheGuideStaysInsideTheColumnOfAWindowOpenedAtEachWidth)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system());
    QString markdown = StarterGuideDocument::markdownBody(AppLanguage::en);
    // The desktop is 1024 wide: the widest window is the 1000 one.
    for (const int width : { 480, 600, 760, 1000 }) {
        // A new editor is built for each width and destroyed at the end of the pass, so this
        // covers opening at a width, not resizing to it.
        VelmoraMarkdownEditorView editor(
            VLBinding<QString> { [&] { return markdown; }, [&](const QString& value) { markdown = value; } },
            defaults, [] { return AppLanguage::en; });
        VLAppKitTheme::setWindowAppearance(&editor, VLAppearance::light);
        editor.setWindowTitle(QStringLiteral("How to Use Velmora"));
        editor.resize(width, 640);
        editor.move(10, 40);
        editor.show();
        editor.update();
        VelmoraFormattedTextEdit& edit = editor.textEdit();
        // The column is worked out from `width` below, so the text area must really have that
        // width before anything is measured.
        ASSERT_TRUE(waitUntil([&] {
            return editor.isVisible() && edit.isVisible() && edit.width() == width;
        })) << width;
        ASSERT_TRUE(xdotool(
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor.winId()) }));
        ASSERT_TRUE(waitUntil([&] { return editor.isActiveWindow(); }));
        shootViewport(&editor, edit.viewport(), QStringLiteral("desktop-guide-width-%1.png").arg(width));
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum() / 2);
        shootViewport(
            &editor, edit.viewport(), QStringLiteral("desktop-guide-width-%1-middle.png").arg(width));

        // Every line of text, in the editor's coordinates, stays in the
        // column; the pictures keep their drawn size and are not counted.
        const int inset = std::max((width - 620) / 2, 16);
        // Turns document coordinates into the editor's: add the viewport's offset, subtract the
        // scroll. With the scroll at 300, a line at 900 in the document lies 600 below the
        // viewport's top.
        const QPointF origin
            = QPointF(edit.viewport()->geometry().topLeft()) - QPointF(0, edit.verticalScrollBar()->value());
        QStringList outside;
        QTextDocument* document = edit.document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // Called for its side effect: Qt lays out long documents lazily, and asking for the
            // rectangle forces the layout this far. A block not yet laid out could report no lines
            // and go unchecked.
            document->documentLayout()->blockBoundingRect(block);
            // Only a block that is nothing but a picture is skipped; one mixing a picture with
            // text is still measured.
            if (block.text() == QString(QChar::ObjectReplacementCharacter))
                continue;
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                // The natural rectangle covers the text itself, not the full width offered to the
                // line, so unused space at the end is not counted.
                const QRectF line
                    = layout->lineAt(i).naturalTextRect().translated(layout->position() + origin);
                // Half a pixel is allowed for fractional text positions. At width 760 a line may
                // run from 69.5 to 690.5.
                if (line.left() < inset - 0.5 || line.right() > width - inset + 0.5)
                    outside << QStringLiteral("%1: %2..%3")
                                   .arg(block.text().left(20))
                                   .arg(line.left())
                                   .arg(line.right());
            }
        }
        // Offending lines are gathered first, so one failure lists all of them for this width and
        // the remaining widths still run.
        EXPECT_TRUE(outside.isEmpty()) << width << ": " << qPrintable(outside.join(QStringLiteral("; ")));
    }
}

TEST(StarterGuideLiveRun, TheGuideOnAPrivateX11Desktop)
{
    // The 2 matches the two fixture cases the pattern selects and has to change with their number.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("StarterGuideLive.*"), 2);
}

} // namespace
} // namespace velmora
