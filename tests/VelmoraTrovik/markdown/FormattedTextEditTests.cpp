/*
 * Drives the formatted text editor with keys, mouse events, input method events and direct calls,
 * then checks the Markdown, the caret and the undo history that result. Text enters through load()
 * or type(), an action follows, and settle() runs before the outcome is read from the fixture's
 * markdown string. Positions passed to select() and caret() count shown characters, so a heading's
 * marker takes no place and a checkbox takes one. Some tests also read the QTextDocument itself,
 * to look at formats, resources or the serialized text.
 */
#include "MarkdownEditorFixture.h"

#include "support/InputMethodDriver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>

namespace velmora::test {
namespace {

using FormattedTextEditTest = MarkdownEditorTest;
using Markdown::DocumentRange;

// The nine typed characters form one undo step and the bold command a second. The first undo
// removes only the asterisks and selects 5 to 9, the word "note", again. The second empties the
// text, and canUndo() being false then shows that no further step was recorded.
TEST_F(FormattedTextEditTest, BoldAfterTypingIsItsOwnUndoStepAndUndoBringsBackTheSelection)
{
    type(QStringLiteral("Plan note"));
    ASSERT_EQ(markdown, QStringLiteral("Plan note"));
    select(5, 9);
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(markdown, QStringLiteral("Plan **note**"));

    edit().undo();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("Plan note"));
    EXPECT_EQ(edit().textCursor().selectionStart(), 5);
    EXPECT_EQ(edit().textCursor().selectionEnd(), 9);
    edit().undo();
    settle();
    EXPECT_EQ(markdown, QString());
    EXPECT_FALSE(edit().canUndo());
}

// The selection expected after undo ends at 13, the whole text: 3 + 1 + 3 + 1 + 5 characters with
// the two line breaks. That canUndo() is false after a single undo shows both that the three lines
// changed as one step and that loading left no step behind.
TEST_F(FormattedTextEditTest, AMultiLineBlockCommandIsUndoneAndRedoneInOneStep)
{
    load(QStringLiteral("one\ntwo\nthree"));
    selectAll();
    edit().applyMarkdownBlock(VelmoraMarkdownBlockStyle::bullet());
    settle();
    ASSERT_EQ(markdown, QStringLiteral("- one\n- two\n- three"));
    edit().undo();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(edit().textCursor().selectionStart(), 0);
    EXPECT_EQ(edit().textCursor().selectionEnd(), 13);
    EXPECT_FALSE(edit().canUndo());
    edit().redo();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("- one\n- two\n- three"));
}

// Typing "ab" first gives undo something it could take back, so the unchanged text shows that the
// calls and Ctrl+Z were ignored, not that the history was empty. The preedit text "ni" is reported
// by markedText() alone and stays out of toPlainText() and the Markdown until a commit replaces it
// with the final character.
TEST_F(FormattedTextEditTest, UndoAndRedoDuringACompositionChangeNothing)
{
    type(QStringLiteral("ab"));
    InputMethodDriver::preedit(&edit(), QStringLiteral("ni"));
    settle();
    ASSERT_TRUE(edit().hasMarkedText());
    edit().undo();
    press(Qt::Key_Z, Qt::ControlModifier);
    edit().redo();
    settle();
    EXPECT_EQ(edit().markedText(), QStringLiteral("ni"));
    EXPECT_EQ(edit().toPlainText(), QStringLiteral("ab"));
    EXPECT_EQ(markdown, QStringLiteral("ab"));
    InputMethodDriver::commit(&edit(), QStringLiteral("你"));
    settle();
    EXPECT_FALSE(edit().hasMarkedText());
    EXPECT_EQ(markdown, QStringLiteral("ab你"));
}

TEST_F(FormattedTextEditTest, ACancelledCompositionWritesNothing)
{
    type(QStringLiteral("ab"));
    // Cleared after typing, so that only writes caused by the composition are counted.
    writes = 0;
    InputMethodDriver::preedit(&edit(), QStringLiteral("zh"));
    settle();
    EXPECT_EQ(writes, 0);
    InputMethodDriver::cancel(&edit());
    settle();
    EXPECT_EQ(markdown, QStringLiteral("ab"));
    EXPECT_EQ(writes, 0);
}

TEST_F(FormattedTextEditTest, ReturnAtTheEndOfAHeadingListTaskOrQuoteStartsAPlainLine)
{
    // Return must not carry the line's prefix over: "- item" followed by Return and x gives "-
    // item", then a bare "x", not "- x".
    for (const QString& line : { QStringLiteral("# Title"), QStringLiteral("- item"),
             QStringLiteral("1. item"), QStringLiteral("- [ ] task"), QStringLiteral("> quote") }) {
        SCOPED_TRACE(line.toStdString());
        load(line);
        caretAtEnd();
        press(Qt::Key_Return);
        type(QStringLiteral("x"));
        EXPECT_EQ(markdown, line + QStringLiteral("\nx"));
    }
}

TEST_F(FormattedTextEditTest, TextTypedOverALineBreakTakesTheLineItJoins)
{
    // From inside a heading to just after the next line's box: the key
    // comes in the box's attributes and joins the heading.
    load(QStringLiteral("# Title\n- [x] done"));
    // The shown text is "Title" at 0 to 4, the break at 5, the box at 6 and "done" from 7.
    // Selecting 3 to 7 therefore takes "le", the break and the box, and typing z leaves "Tit" +
    // "z" + "done".
    select(3, 7);
    type(QStringLiteral("z"));
    EXPECT_EQ(markdown, QStringLiteral("# Titzdone"));
    const QTextBlock line = edit().document()->firstBlock();
    ASSERT_EQ(line.text(), QStringLiteral("Titzdone"));
    // A fragment is a run of characters with one format. Walking all of them also covers the
    // "done" that came from the task line, which must have taken the heading level and lost its
    // task state.
    for (QTextBlock::iterator it = line.begin(); !it.atEnd(); ++it) {
        SCOPED_TRACE(it.fragment().text().toStdString());
        EXPECT_EQ(it.fragment().charFormat().property(Markdown::headingLevelKey), QVariant(1));
        EXPECT_FALSE(it.fragment().charFormat().hasProperty(Markdown::taskStateKey));
    }
}

TEST_F(FormattedTextEditTest, OnlyExactlyCtrlWithBOrIToggles)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        const char* expected;
    };
    const Case cases[] = {
        { "Ctrl+B", Qt::Key_B, Qt::ControlModifier, QStringLiteral("\x02"), "**word**" },
        { "Ctrl+I", Qt::Key_I, Qt::ControlModifier, QStringLiteral("\t"), "*word*" },
        // Caps Lock gives the capital letter; the key is the same.
        { "Ctrl+B with Caps Lock", Qt::Key_B, Qt::ControlModifier, QStringLiteral("B"), "**word**" },
        { "Ctrl+Shift+B", Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, QString(), "word" },
        { "Ctrl+Alt+I", Qt::Key_I, Qt::ControlModifier | Qt::AltModifier, QString(), "word" },
        { "Meta+Ctrl+B", Qt::Key_B, Qt::ControlModifier | Qt::MetaModifier, QString(), "word" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(QStringLiteral("word"));
        selectAll();
        // Built by hand because the text sent with the key has to be chosen for each case.
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QCoreApplication::sendEvent(&edit(), &event);
        settle();
        EXPECT_EQ(Markdown::serialize(*edit().document()), QString::fromUtf8(c.expected));
    }
}

TEST_F(FormattedTextEditTest, CtrlBForAnotherWidgetLeavesTheEditorAlone)
{
    // The line edit is a child of the editor widget, which owns it. Qt hands a key event that a
    // widget ignores on to its parent, so Ctrl+B pressed here can travel up towards the editor.
    auto* other = new QLineEdit(editor.get());
    editor->layout()->addWidget(other);
    load(QStringLiteral("word"));
    selectAll();
    other->setFocus();
    settle();
    QTest::keyClick(other, Qt::Key_B, Qt::ControlModifier);
    // Even a stray event while the focus is elsewhere does not toggle.
    QTest::keyClick(&edit(), Qt::Key_B, Qt::ControlModifier);
    settle();
    EXPECT_EQ(markdown, QStringLiteral("word"));
    EXPECT_EQ(Markdown::serialize(*edit().document()), QStringLiteral("word"));
}

TEST_F(FormattedTextEditTest, ASinglePressOnACheckboxTogglesItAndUndoRestoresBoxAndSelection)
{
    load(QStringLiteral("- [ ] task one"));
    caret(7);
    // The box is the single character at position 0, so it is drawn between the cursor rectangles
    // of positions 0 and 1.
    const QRect before = edit().cursorRect(QTextCursor(edit().document()));
    QTextCursor afterBox(edit().document());
    afterBox.setPosition(1);
    const QRect after = edit().cursorRect(afterBox);
    // Two pixels left of the box's right edge. The width check below keeps this point in the right
    // half, where a plain click would round to the position after the box.
    const QPoint rightHalf(after.left() - 2, (after.top() + after.bottom()) / 2);
    ASSERT_GT(after.left() - before.left(), 8);

    // A double click's second press does not flip the box.
    QMouseEvent doubled(QEvent::MouseButtonDblClick, rightHalf, edit().viewport()->mapToGlobal(rightHalf),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit().viewport(), &doubled);
    settle();
    EXPECT_EQ(markdown, QStringLiteral("- [ ] task one"));

    // Puts the caret back where the undo below must return it, since the double click may have
    // moved it.
    caret(7);
    QTest::mouseClick(edit().viewport(), Qt::LeftButton, Qt::NoModifier, rightHalf);
    settle();
    EXPECT_EQ(markdown, QStringLiteral("- [x] task one"));
    EXPECT_EQ(edit().textCursor().position(), 1);
    // The done box has its picture, at the open box's size.
    QTextCursor box(edit().document());
    // A cursor's charFormat() describes the character before it, so position 1 reads the format of
    // the box at 0.
    box.setPosition(1);
    const QTextImageFormat done = box.charFormat().toImageFormat();
    EXPECT_TRUE(VelmoraFormattedTextEdit::hasPicture(*edit().document(), done.name()))
        << qPrintable(done.name());
    EXPECT_GT(done.width(), 8);
    EXPECT_GT(edit().cursorRect(box).left() - before.left(), 8);
    EXPECT_FALSE(edit().textCursor().hasSelection());

    edit().undo();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("- [ ] task one"));
    EXPECT_EQ(edit().textCursor().position(), 7);

    // A click on the words places the caret and changes nothing.
    QTextCursor word(edit().document());
    // Behind the box at 0 come "task" at 1 to 4 and a space at 5, so 6 is just before "one". The
    // check allows one position either way for rounding.
    word.setPosition(6);
    const QRect wordRect = edit().cursorRect(word);
    QTest::mouseClick(edit().viewport(), Qt::LeftButton, Qt::NoModifier, wordRect.center());
    settle();
    EXPECT_EQ(markdown, QStringLiteral("- [ ] task one"));
    EXPECT_NEAR(edit().textCursor().position(), 6, 1);
}

TEST_F(FormattedTextEditTest, ReplaceMatchesChoosesByIndexRespectsCaseAndIsOneUndoStep)
{
    struct Case {
        const char* text;
        const char* query;
        std::optional<int> index;
        const char* expected;
    };
    // Matches do not overlap, so "aaaa" holds "aa" twice, at 0 and 2. Index 0 replaces the first;
    // -1 and 5 name no match and both fall on the last, giving "aab". No index replaces every
    // match.
    const Case cases[] = {
        { "aaaa", "aa", -1, "aab" },
        { "aaaa", "aa", 5, "aab" },
        { "aaaa", "aa", 0, "baa" },
        { "aaaa", "aa", std::nullopt, "bb" },
        { "Word word", "word", std::nullopt, "Word b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        load(QString::fromUtf8(c.text));
        EXPECT_TRUE(edit().replaceMatches(QString::fromUtf8(c.query), QStringLiteral("b"), c.index));
        settle();
        EXPECT_EQ(markdown, QString::fromUtf8(c.expected));
        // The caret goes to the end of the text, not of the replacement: in "baa" it is expected
        // at 3 although the new b ends at 1.
        EXPECT_EQ(edit().textCursor().position(), displayLength());
    }
    load(QStringLiteral("**bold** aa"));
    // A query without a match and an empty query both report false.
    EXPECT_FALSE(edit().replaceMatches(QStringLiteral("zz"), QStringLiteral("b"), std::nullopt));
    EXPECT_FALSE(edit().replaceMatches(QString(), QStringLiteral("b"), std::nullopt));
    ASSERT_TRUE(edit().replaceMatches(QStringLiteral("bold"), QStringLiteral("x"), std::nullopt));
    settle();
    EXPECT_EQ(markdown, QStringLiteral("x aa"));
    edit().undo();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("**bold** aa"));
}

TEST_F(FormattedTextEditTest, PastedHtmlArrivesAsItsPlainCharacters)
{
    load(QStringLiteral("start "));
    caretAtEnd();
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setHtml(
        QStringLiteral("<b>Bold</b> <i>words</i><img src=\"file:///etc/hostname\"> <a href=\"x\">here</a>"));
    QGuiApplication::clipboard()->setMimeData(data);
    edit().paste();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("start Bold words here"));

    // With both forms on the clipboard the plain text is used, not the text of the HTML.
    auto* both = new QMimeData;
    both->setHtml(QStringLiteral("<b>rich</b>"));
    both->setText(QStringLiteral("plain"));
    QGuiApplication::clipboard()->setMimeData(both);
    edit().paste();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("start Bold words hereplain"));
}

TEST_F(FormattedTextEditTest, OnlyGuidePicturesAreEverLoaded)
{
    QTemporaryDir files;
    const QString secret = files.filePath(QStringLiteral("secret.png"));
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(secret));
    QTextDocument* document = edit().document();
    // The picture really exists on disk, so a null result means that the load was refused. It is
    // asked for both as a file URL and as a bare path.
    for (const QString& address : { QUrl::fromLocalFile(secret).toString(), secret }) {
        SCOPED_TRACE(address.toStdString());
        const QVariant image = document->resource(QTextDocument::ImageResource, QUrl(address));
        EXPECT_TRUE(qvariant_cast<QImage>(image).isNull());
        EXPECT_TRUE(image.toByteArray().isEmpty());
        EXPECT_TRUE(
            document->resource(QTextDocument::StyleSheetResource, QUrl(address)).toByteArray().isEmpty());
    }
    // The same route does deliver a guide picture, so the empty results above do not come from a
    // loader that returns nothing at all.
    const QVariant guide = document->resource(
        QTextDocument::ImageResource, QUrl(QStringLiteral("velmora-guide://notes-and-formats/en")));
    EXPECT_FALSE(qvariant_cast<QImage>(guide).isNull());
}

TEST_F(FormattedTextEditTest, LocateOutlinesSkipEmptyRangesAndJoinAdjacentLines)
{
    // "first line" covers 0 to 9 and "second line" 11 to 21; after four line breaks "far away"
    // starts at 26.
    load(QStringLiteral("first line\nsecond line\n\n\n\nfar away"));
    edit().setLocateRanges({ DocumentRange { 3, 0 } });
    EXPECT_TRUE(edit().outlineBlocks().isEmpty());
    // Only the line break at 10 separates these ranges, so they share one outline. The next pair
    // has empty lines between and keeps two.
    edit().setLocateRanges({ DocumentRange { 0, 10 }, DocumentRange { 11, 11 } });
    EXPECT_EQ(edit().outlineBlocks().size(), 1);
    edit().setLocateRanges({ DocumentRange { 0, 10 }, DocumentRange { 26, 8 } });
    EXPECT_EQ(edit().outlineBlocks().size(), 2);

    // The zero-length range at 4 gets no fill, which leaves two fills for three ranges.
    edit().setFindMatchRanges({ DocumentRange { 0, 5 }, DocumentRange { 11, 6 }, DocumentRange { 4, 0 } });
    edit().setCurrentFindRange(DocumentRange { 11, 6 });
    const QList<VelmoraFormattedTextEdit::FindFill> fills = edit().findFills();
    ASSERT_EQ(fills.size(), 2);
    EXPECT_FALSE(fills[0].current);
    EXPECT_TRUE(fills[1].current);
    // Drawn without failing, under the text.
    QImage image(edit().viewport()->size(), QImage::Format_ARGB32);
    edit().viewport()->render(&image);
}

} // namespace
} // namespace velmora::test
