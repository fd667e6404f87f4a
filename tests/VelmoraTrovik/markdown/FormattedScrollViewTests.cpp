/*
 * These tests drive a Markdown editor from both sides: keys, input method events and format
 * commands change its document, while a new `markdown` string followed by `update` pushes text or
 * options into it. `settle` then lets the deferred work finish, so most checks come after it. The
 * tests tell the two directions apart by counting: `writes` and `announced` grow when an edit
 * reaches the binding, and the `rendered` signal fires when pushed text is set into the document.
 * Other tests measure scroll position, selection and line geometry, or compare the serialization
 * cache with a full serialization.
 */
#include "MarkdownEditorFixture.h"

#include "support/InputMethodDriver.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedTextView.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownSerializationCache.h"

#include "MarkdownCorpus.h"

#include <QAbstractTextDocumentLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextLayout>

namespace velmora::test {
namespace {

using FormattedScrollViewTest = MarkdownEditorTest;
using Markdown::DocumentRange;
using Markdown::MarkdownCharacterRange;
using Markdown::PlainCharacterRange;

QString longText(int lines)
{
    QStringList out;
    for (int i = 0; i < lines; ++i)
        out.append(QStringLiteral("Line %1 of the record").arg(i));
    return out.join(u'\n');
}

TEST_F(FormattedScrollViewTest, EachTypedCharacterIsWrittenOnceAndTheSameTextPushedBackIsNotRendered)
{
    load(QStringLiteral("start"));
    caretAtEnd();
    // The spy is made after the load, so the load's own render is not counted and 0 below means
    // that typing and the repeated push rendered nothing.
    QSignalSpy rendered(&editor->scrollView(), &VelmoraFormattedScrollView::rendered);
    type(QStringLiteral("abc"));
    EXPECT_EQ(markdown, QStringLiteral("startabc"));
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(announced, 3);
    editor->update();
    settle();
    EXPECT_EQ(rendered.count(), 0);
    // "start" is 5 characters and three were typed, so the caret stays at 8. A render of the
    // pushed-back text would put the caret and the undo history at risk.
    EXPECT_EQ(edit().textCursor().position(), 8);
    EXPECT_TRUE(edit().canUndo());
    EXPECT_EQ(writes, 3);
}

TEST_F(FormattedScrollViewTest, NewMarkdownRendersWithAFreshHistoryAndScrollsToTheEndWhenAsked)
{
    // Typing first gives both the editor and the bridge a history, so the checks after the load
    // show that it was really dropped.
    type(QStringLiteral("x"));
    ASSERT_TRUE(edit().canUndo());
    ASSERT_TRUE(bridge().canUndo());
    QSignalSpy rendered(&editor->scrollView(), &VelmoraFormattedScrollView::rendered);
    VelmoraFormattedTextOptions options;
    options.scrollToEndOnLoad = true;
    markdown = longText(200);
    editor->update(options);
    settle();
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_FALSE(edit().canUndo());
    EXPECT_FALSE(bridge().canUndo());
    QScrollBar* bar = edit().verticalScrollBar();
    // Without a scroll range the next check would hold at 0 == 0 and prove nothing.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Text the editor already shows only becomes the rendered text.
    markdown = longText(200);
    editor->update(options);
    settle();
    EXPECT_EQ(rendered.count(), 1);
}

// A text of this size is set in parts over several turns of the event loop. Until the last part is
// in, the document holds only a beginning of the text, so a write from it would cut the binding's
// Markdown short.
TEST_F(FormattedScrollViewTest, ALongTextIsFilledInOverTurnsAndNothingDoneMeanwhileReachesTheText)
{
    load(QStringLiteral("short"));
    QSignalSpy rendered(&editor->scrollView(), &VelmoraFormattedScrollView::rendered);
    const QString whole = longText(4000);
    markdown = whole;
    VelmoraFormattedTextOptions options;
    // The last line located: asked for before the text is whole.
    const int lastLine = int(whole.lastIndexOf(u'\n')) + 1;
    options.highlightRanges.append({ lastLine, lastLine + 4 });
    // No `settle` follows here on purpose: it would run the filling to its end, and the state in
    // between could not be seen.
    editor->update(options);

    // Only a part is in yet, and the editor takes nothing.
    ASSERT_TRUE(editor->scrollView().isFilling());
    EXPECT_TRUE(edit().isReadOnly());
    EXPECT_LT(displayLength(), whole.size());
    EXPECT_EQ(rendered.count(), 0);
    caretAtEnd();
    QTest::keyClicks(&edit(), QStringLiteral("typed"));
    QTest::keyClick(&edit(), Qt::Key_Backspace);
    edit().clearFocus();
    // Losing the focus and one more turn of the event loop give any deferred write its chance to
    // run while the text is still partial.
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(markdown, whole);

    // Another text asked for meanwhile takes the place of the first.
    const QString second = longText(3000) + QStringLiteral("\nthe end");
    markdown = second;
    const int endLine = int(second.lastIndexOf(u'\n')) + 1;
    options.highlightRanges = { { endLine, endLine + 3 } };
    editor->update(options);
    settle();
    EXPECT_FALSE(editor->scrollView().isFilling());
    EXPECT_FALSE(edit().isReadOnly());
    // Two texts were asked for but only one render is reported: the replaced filling never counts
    // as rendered, and `rendered` fires once for the whole second text.
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_EQ(VelmoraMarkdownSerializationCache::serialize(*edit().document()), second);
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(edit().canUndo());
    // The located passage is set in the whole text.
    ASSERT_EQ(edit().locateRanges().size(), 1);
    EXPECT_EQ(edit().locateRanges().first().location, endLine);
    EXPECT_GT(edit().verticalScrollBar()->value(), 0);

    // Once whole it is edited as any text.
    edit().setFocus();
    caretAtEnd();
    type(QStringLiteral("!"));
    EXPECT_EQ(markdown, second + u'!');
    EXPECT_EQ(writes, 1);
}

// Rendering replaces the document's content, which would tear out the uncommitted "sh". The new
// theme revision must therefore be held back while text is marked and applied after the commit,
// without a second push from the host.
TEST_F(FormattedScrollViewTest, AThemeChangeDuringACompositionWaitsForTheCommit)
{
    load(QStringLiteral("hello"));
    caretAtEnd();
    QSignalSpy rendered(&editor->scrollView(), &VelmoraFormattedScrollView::rendered);
    InputMethodDriver::preedit(&edit(), QStringLiteral("sh"));
    settle();
    VelmoraFormattedTextOptions options;
    options.displayThemeRevision = 1;
    editor->update(options);
    settle();
    EXPECT_EQ(rendered.count(), 0);
    EXPECT_EQ(edit().markedText(), QStringLiteral("sh"));
    InputMethodDriver::commit(&edit(), QStringLiteral("是"));
    settle();
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_EQ(markdown, QStringLiteral("hello是"));
    // "hello" takes 5 positions and the committed character one UTF-16 unit, so the caret is at 6
    // even though the delayed render came after the commit.
    EXPECT_EQ(edit().textCursor().position(), 6);
}

TEST_F(FormattedScrollViewTest, LocateRangesScrollOnceAndFindNeedsTheNonceToSelect)
{
    markdown = longText(200);
    const int far = int(markdown.indexOf(QStringLiteral("Line 150")));
    VelmoraFormattedTextOptions options;
    options.highlightRanges = { MarkdownCharacterRange { far, far + 8 } };
    editor->update(options);
    settle();
    QScrollBar* bar = edit().verticalScrollBar();
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);
    ASSERT_EQ(edit().locateRanges().size(), 1);

    // Typing keeps the ranges: no new scroll.
    bar->setValue(0);
    caret(0);
    type(QStringLiteral("x"));
    editor->update(options);
    settle();
    EXPECT_EQ(bar->value(), 0);

    // Find matches without a nonce change draw but neither select nor scroll.
    const int match = int(edit().toPlainText().indexOf(QStringLiteral("Line 120")));
    options.findMatchRanges = { PlainCharacterRange { 0, 4 }, PlainCharacterRange { match, match + 8 } };
    options.currentFindIndex = 1;
    editor->update(options);
    settle();
    EXPECT_EQ(edit().findMatchRanges().size(), 2);
    // The option holds start and end, the editor location and length: `{ match, match + 8 }`
    // becomes `{ match, 8 }`.
    EXPECT_EQ(edit().currentFindRange(), (DocumentRange { match, 8 }));
    EXPECT_FALSE(edit().textCursor().hasSelection());
    EXPECT_EQ(bar->value(), 0);
    options.findSelectionNonce = 1;
    editor->update(options);
    settle();
    EXPECT_EQ(edit().textCursor().selectionStart(), match);
    EXPECT_EQ(edit().textCursor().selectionEnd(), match + 8);
    EXPECT_GT(bar->value(), 0);

    // An index of -1 or of the match count marks no current match.
    for (const int index : { -1, 2 }) {
        // With two matches the valid indexes are 0 and 1, so -1 and 2 are the nearest values
        // outside on either side.
        options.currentFindIndex = index;
        editor->update(options);
        settle();
        EXPECT_FALSE(edit().currentFindRange().has_value()) << index;
        for (const VelmoraFormattedTextEdit::FindFill& fill : edit().findFills())
            EXPECT_FALSE(fill.current) << index;
    }
}

TEST_F(FormattedScrollViewTest, TheReadingColumnIsCentredWithAtLeastSixteenAtTheSides)
{
    struct Case {
        int width;
        int inset;
    };
    // The column is 620 wide, and each side gets half of the rest but at least 16: 1000 gives
    // (1000 - 620) / 2 = 190 and 700 gives 40. 652 is the width where the half is exactly 16, and
    // at 600 the half would be -10, so the minimum applies.
    for (const Case c : { Case { 1000, 190 }, Case { 600, 16 }, Case { 652, 16 }, Case { 700, 40 } }) {
        editor->resize(c.width, 400);
        settle();
        EXPECT_EQ(edit().width(), c.width);
        EXPECT_EQ(edit().currentHorizontalInset(), c.inset) << c.width;
        EXPECT_EQ(edit().viewport()->geometry().left() + 4, c.inset) << c.width;
    }
    // A range is cut to a text of the given length: 3 + 10 runs past 8, so 5 characters remain,
    // and a start beyond the end becomes an empty range at the end. A negative location or length
    // gives no range.
    EXPECT_EQ(VelmoraFormattedScrollView::clampedUTF16Range({ 3, 10 }, 8), (DocumentRange { 3, 5 }));
    EXPECT_EQ(VelmoraFormattedScrollView::clampedUTF16Range({ 12, 1 }, 8), (DocumentRange { 8, 0 }));
    EXPECT_FALSE(VelmoraFormattedScrollView::clampedUTF16Range({ -1, 1 }, 8));
    EXPECT_FALSE(VelmoraFormattedScrollView::clampedUTF16Range({ 1, -1 }, 8));
}

// Lines far longer than any column: English words, Chinese without spaces,
// one run with no break opportunity, and the indented block kinds.
QString longLines()
{
    const QString english
        = QStringLiteral("The meeting went over the budget for the second quarter again ").repeated(6);
    const QString chinese = QStringLiteral("会议讨论了第二季度的预算和人员安排").repeated(8);
    return QStringList { QStringLiteral("# Budget ") + english, english, chinese,
        QStringLiteral("x").repeated(180), QStringLiteral("- ") + english, QStringLiteral("- [ ] ") + chinese,
        QStringLiteral("> ") + english, QStringLiteral("1. ") + chinese }
        .join(u'\n');
}

// Where every laid-out line of the editor's text lies, in the editor's own
// coordinates, against the column it should stay in.
struct ColumnCheck {
    // One entry for each laid-out line that leaves the column, with its block, line number and
    // edges, so a failure names the place.
    QStringList outside;
    // The rightmost edge of any line's text; it shows whether the text uses the column's full
    // width.
    qreal widestRight = 0;
    qreal columnLeft = 0;
    qreal columnRight = 0;
};

// Works out the column from the editor's width alone, then walks the lines of every block and
// compares the extent of their text with it. The column is not read from the editor, so a wrong
// inset there shows as lines outside.
ColumnCheck checkColumn(const VelmoraFormattedTextEdit& edit)
{
    ColumnCheck check;
    // At width 1400 the inset is 390 and the column 390..1010; at 480 the minimum of 16 applies
    // and the column is 16..464.
    const int inset = std::max((edit.width() - 620) / 2, 16);
    check.columnLeft = inset;
    check.columnRight = edit.width() - inset;
    // Line positions are in document coordinates. Adding the viewport's place in the editor and
    // taking off the scroll offsets turns them into editor coordinates.
    const QPointF origin = QPointF(edit.viewport()->geometry().topLeft())
        - QPointF(edit.horizontalScrollBar()->value(), edit.verticalScrollBar()->value());
    QTextDocument* document = edit.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The rectangle itself is not used. Qt lays out long documents lazily, and asking for it
        // makes the layout reach this block; a block not laid out has no lines and would pass
        // unchecked.
        document->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // The natural rectangle covers the text actually set on the line, not the width the
            // line was offered, so an overflowing run shows its true right edge.
            const QRectF rect = line.naturalTextRect().translated(layout->position() + origin);
            check.widestRight = std::max(check.widestRight, rect.right());
            if (rect.left() < check.columnLeft - 0.5 || rect.right() > check.columnRight + 0.5)
                check.outside << QStringLiteral("block %1 line %2: %3..%4")
                                     .arg(block.blockNumber())
                                     .arg(i)
                                     .arg(rect.left())
                                     .arg(rect.right());
        }
    }
    return check;
}

TEST_F(FormattedScrollViewTest, LongLinesWrapInsideTheReadingColumnAtEveryWidth)
{
    load(longLines());
    // Checks both directions: no line may leave the column, and the widest must come within 24 of
    // its right edge. The first alone would pass for text wrapped too narrowly.
    const auto expectInColumn = [](const VelmoraFormattedTextEdit& edit, const char* how) {
        const ColumnCheck check = checkColumn(edit);
        EXPECT_TRUE(check.outside.isEmpty())
            << how << " at " << edit.width() << ", column " << check.columnLeft << ".." << check.columnRight
            << ": " << qPrintable(check.outside.join(QStringLiteral("; ")));
        // The unbreakable run fills each of its lines: the text takes the
        // whole column, not a narrower one left from an earlier width.
        EXPECT_GT(check.widestRight, check.columnRight - 24) << how << " at " << edit.width();
    };

    // A shown window resized, wider and narrower in turn.
    for (const int width : { 1400, 480, 760, 1000, 600, 760 }) {
        editor->resize(width, 500);
        settle();
        ASSERT_EQ(edit().width(), width);
        expectInColumn(edit(), "resized");
    }

    // A window given its width before it is first shown.
    for (const int width : { 480, 600, 760, 1000, 1400 }) {
        // Declared before the window because the binding's lambdas hold it by reference; it must
        // outlive the view.
        QString text = longLines();
        VelmoraMarkdownEditorView window(
            VLBinding<QString> { [&] { return text; }, [&](const QString& value) { text = value; } },
            defaults, [] { return AppLanguage::en; });
        window.resize(width, 500);
        window.show();
        window.update();
        settle();
        ASSERT_EQ(window.textEdit().width(), width);
        expectInColumn(window.textEdit(), "opened");
    }
}

// A text loaded into an editor not yet shown leaves the caret at its end;
// the editor still opens at the text's top, or at its end when the load
// asked for that.
TEST_F(FormattedScrollViewTest, AnEditorLoadedBeforeItShowsOpensAtTheTopUnlessTheLoadAskedForTheEnd)
{
    for (const bool scrollToEnd : { false, true }) {
        SCOPED_TRACE(scrollToEnd ? "scroll to end on load" : "no scroll on load");
        QString text = longText(200);
        VelmoraMarkdownEditorView hidden(
            VLBinding<QString> { [&] { return text; }, [&](const QString& v) { text = v; } }, defaults,
            [] { return AppLanguage::en; });
        hidden.resize(800, 600);
        VelmoraFormattedTextOptions options;
        options.scrollToEndOnLoad = scrollToEnd;
        hidden.update(options);
        settle();
        // `characterCount` includes the final paragraph separator, so the last caret position is
        // one less. With the caret at the end, a view that scrolled to its caret on showing would
        // fail the case that expects the top.
        ASSERT_EQ(
            hidden.textEdit().textCursor().position(), hidden.textEdit().document()->characterCount() - 1);
        hidden.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&hidden));
        settle();
        const QScrollBar* bar = hidden.textEdit().verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), scrollToEnd ? bar->maximum() : 0);
    }
}

TEST_F(FormattedScrollViewTest, FocusOnLoadIsGivenOnceWhenTheEditorIsFirstShown)
{
    QString text = QStringLiteral("focus");
    VelmoraMarkdownEditorView hidden(
        VLBinding<QString> { [&] { return text; }, [&](const QString& v) { text = v; } }, defaults,
        [] { return AppLanguage::en; });
    VelmoraFormattedTextOptions options;
    options.focusOnLoad = true;
    hidden.update(options);
    settle();
    // The hidden editor has already taken the option, but the one-time focus must not be spent
    // before it can be seen.
    EXPECT_FALSE(hidden.scrollView().initialFocusConsumed());
    hidden.show();
    settle();
    EXPECT_TRUE(hidden.scrollView().initialFocusConsumed());
    // The window's focus widget is compared because it is set even when the window is not the
    // active one, which `hasFocus` would require.
    EXPECT_EQ(hidden.window()->focusWidget(), &hidden.textEdit());
    // Once consumed, never again.
    auto* other = new QLineEdit(&hidden);
    other->show();
    other->setFocus();
    settle();
    ASSERT_EQ(hidden.window()->focusWidget(), other);
    // The same options again, with `focusOnLoad` still true: another push must not take the focus
    // from the line edit.
    hidden.update(options);
    settle();
    EXPECT_EQ(hidden.window()->focusWidget(), other);
}

TEST_F(FormattedScrollViewTest, CommittingTheCompositionAnswersTheWholeMarkdown)
{
    // With no composition under way there is nothing to commit, and the answer is empty rather
    // than the current text.
    EXPECT_FALSE(bridge().commitMarkedTextIfNeeded().has_value());
    load(QStringLiteral("**bold** "));
    caretAtEnd();
    InputMethodDriver::preedit(&edit(), QStringLiteral("中文"));
    settle();
    const int before = announced;
    const std::optional<QString> committed = bridge().commitMarkedTextIfNeeded();
    settle();
    ASSERT_TRUE(committed.has_value());
    // The answer is the Markdown with its `**` marks, not the displayed text, and it includes the
    // characters just committed.
    EXPECT_EQ(*committed, QStringLiteral("**bold** 中文"));
    EXPECT_EQ(markdown, *committed);
    EXPECT_EQ(announced, before + 1);
    EXPECT_FALSE(edit().hasMarkedText());
    // The binding already holds it: the host still hears of it.
    InputMethodDriver::preedit(&edit(), QString());
    EXPECT_FALSE(bridge().commitMarkedTextIfNeeded().has_value());
}

TEST_F(FormattedScrollViewTest, TheBridgeFollowsTheHistoryAndTheDisplayText)
{
    load(QString());
    EXPECT_FALSE(bridge().canUndo());
    EXPECT_FALSE(bridge().hasAnyDisplayText());
    QSignalSpy canUndo(&bridge(), &VelmoraFormattedTextBridge::canUndoChanged);
    type(QStringLiteral("a"));
    EXPECT_TRUE(bridge().canUndo());
    EXPECT_TRUE(bridge().hasAnyDisplayText());
    EXPECT_EQ(canUndo.count(), 1);
    type(QStringLiteral("b"));
    EXPECT_EQ(canUndo.count(), 1) << "announced only when it changes";
    markdown = QStringLiteral("other");
    editor->update();
    settle();
    EXPECT_FALSE(bridge().canUndo());
    // The push dropped the history, so undo must not bring the typed "ab" back over "other".
    edit().undo();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("other"));

    // Handing the bridge to another editor lets go of this one.
    QString second = QStringLiteral("second");
    VelmoraMarkdownEditorView other(
        VLBinding<QString> { [&] { return second; }, [&](const QString& v) { second = v; } }, defaults,
        [] { return AppLanguage::en; }, &bridge());
    other.update();
    settle();
    EXPECT_EQ(bridge().textView(), &other.textEdit());
    // The first editor's history callback is cleared, so its later edits cannot change the undo
    // state the bridge now reports for the other editor.
    EXPECT_FALSE(edit().onHistoryChange);
}

// The cache must give exactly what a serialization from scratch gives after every kind of edit:
// typing, a split block, a trait over a selection, a block style on the whole text, and undo. A
// stale cached piece would be written to the binding as wrong Markdown.
TEST_F(FormattedScrollViewTest, WrittenBackMarkdownAlwaysEqualsAWholeSerialization)
{
    // Besides a generated text, the corpus mixes `\r\n`, lone `\r` and `\n` endings, empty and
    // adjacent code fences, and the empty text.
    const QStringList corpus { generatedMarkdown(240),
        QStringLiteral("a\r\nb\r\n**c**\n```\nx\n\n```\n```\n```\n- [ ] t\n> q\n"),
        QStringLiteral("x\r\ry\r\n\r\n# z\r\n```\r\nk\r\n```\r\n- a\r"), QString() };
    for (const QString& text : corpus) {
        load(text);
        const auto same = [&] {
            const QString whole = Markdown::serialize(*edit().document());
            EXPECT_EQ(VelmoraMarkdownSerializationCache::serialize(*edit().document()), whole);
            EXPECT_EQ(markdown, whole);
        };
        same();
        const int middle = displayLength() / 2;
        caret(middle);
        type(QStringLiteral("ab"));
        same();
        press(Qt::Key_Return);
        type(QStringLiteral("# x"));
        same();
        // The selection ends just past the break that Return made after "ab", so the trait covers
        // parts of two blocks. For the empty text `middle` is 0 and the start is held at 0; the
        // typed characters make position 3 exist.
        select(std::max(0, middle - 20), middle + 3);
        edit().toggleTrait(boldTrait);
        settle();
        same();
        selectAll();
        edit().applyMarkdownBlock(VelmoraMarkdownBlockStyle::quote());
        settle();
        same();
        edit().undo();
        settle();
        same();
    }
}

} // namespace
} // namespace velmora::test
