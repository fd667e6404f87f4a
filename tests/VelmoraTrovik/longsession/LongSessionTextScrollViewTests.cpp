/*
 * Checks a scrolling text view that takes whole texts and highlight requests and must change as
 * little of its document as it can. Most tests build a shown view 700 by 300, pass it text through
 * apply() or setText(), deliver posted events with settle(), and then read the document, cursor,
 * scroll position, palette or computed rectangles. Highlight and match ranges go in as characters,
 * while cursor positions, highlightRects() and the expected offsets are UTF-16 units. A test that
 * reads the scroll position after a new text settles first.
 */
#include "VelmoraTrovik/designkit/LongSessionFindHighlightPalette.h"
#include "VelmoraTrovik/designkit/ScopedApplicationAppearance.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Range = GraphemeIndex::Range;

// One case of the conversion: ranges count whole characters as the reader sees them, expected
// counts UTF-16 units.
struct Utf16Row {
    const char* name;
    QString text;
    QList<Range> ranges;
    QList<TextRange> expected;
};

TEST(LongSessionTextScrollView, CharacterRangesBecomeUtf16Spans)
{
    // "a😀b👍🏽c": the thumbs-up with its skin tone is one character of four
    // UTF-16 units.
    const QString text = QStringLiteral("a\U0001F600b\U0001F44D\U0001F3FDc");
    // In units the text lies as a at 0, the first emoji at 1 to 2, b at 3, the thumbs-up at 4 to 7
    // and c at 8, nine in all. So character range { 3, 1 } becomes { 4, 4 }. A range that runs
    // over the end, such as { 2, 9 } in a text of five characters, is dropped whole and not cut to
    // fit, and the remaining ranges keep the order they were given in.
    const Utf16Row rows[] = {
        { "one emoji", text, { { 1, 1 } }, { { 1, 2 } } },
        { "emoji with modifier", text, { { 3, 1 } }, { { 4, 4 } } },
        { "whole text", text, { { 0, 5 } }, { { 0, 9 } } },
        { "past the end dropped, order kept", text, { { 4, 1 }, { 2, 9 }, { 0, 1 } },
            { { 8, 1 }, { 0, 1 } } },
        { "negative and empty dropped", text, { { -1, 2 }, { 2, 0 }, { 2, -1 }, { 2, 1 } }, { { 3, 1 } } },
        { "ending at the end kept", text, { { 4, 1 } }, { { 8, 1 } } },
        { "empty text", QString(), { { 0, 1 } }, {} },
        { "none", text, {}, {} },
    };
    for (const Utf16Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LongSessionTextScrollView::utf16Ranges(row.ranges, row.text), row.expected);
    }
}

TEST(LongSessionTextScrollView, ReadingColumnInsets)
{
    // The rows fit a column of 620 centred in the width, with the half rounded down and never less
    // than 16: 700 gives (700 - 620) / 2 = 40, 655 gives 17.5 and so 17, and 653 gives 16.5 and so
    // 16. A width of 0 still gets the smallest inset.
    const std::pair<qreal, int> rows[]
        = { { 700, 40 }, { 500, 16 }, { 652, 16 }, { 653, 16 }, { 655, 17 }, { 1000, 190 }, { 0, 16 } };
    for (const auto& [width, inset] : rows) {
        SCOPED_TRACE(width);
        EXPECT_EQ(LongSessionTextScrollView::horizontalInset(width), inset);
    }
}

// Each paragraph carries its own number, counted from 0, so longText(80) ends with number 79 and
// has no newline after it. A shorter result is the exact beginning of a longer one.
QString longText(int paragraphs)
{
    QStringList lines;
    for (int i = 0; i < paragraphs; ++i)
        lines.append(QStringLiteral("第%1段：今天的会议讨论了预算和时间表。The budget was reviewed.").arg(i));
    return lines.join(u'\n');
}

// A shown view of a fixed size, so that the document is laid out and scrolls.
struct ShownView {
    ShownView()
    {
        view.resize(700, 300);
        view.show();
        // The first layout has to be finished here, since the tests read scroll positions and
        // rectangles straight after construction.
        settle();
    }
    // Delivers the events already posted, without waiting for timers or for new input from the
    // window system.
    void settle() { QCoreApplication::sendPostedEvents(); }
    int scroll() const { return view.verticalScrollBar()->value(); }
    // Where the start of character `position` sits, relative to the viewport.
    int viewportTopOf(qsizetype utf16Offset) const
    {
        // highlightRects() answers in document coordinates, so the scroll value is taken off to
        // get a place in the viewport. Without any rectangle value(0) is an empty one, and the
        // result is then just minus the scroll value.
        const QRectF rect = view.highlightRects({ utf16Offset, 1 }).value(0);
        return int(rect.top()) - scroll();
    }

    // Declared before the view, which is constructed from it; members are destroyed in reverse
    // order, so the appearance also outlives the view.
    VLSystemAppearance appearance;
    LongSessionTextScrollView view { appearance, AppLanguage::zhCN };
};

qsizetype offsetOfParagraph(const QString& text, int paragraph)
{
    // The closing character of the marker keeps paragraph 2 from matching inside paragraph 20. A
    // paragraph that is not in the text gives -1.
    return text.indexOf(QStringLiteral("第%1段").arg(paragraph));
}

Range paragraphRange(const QString& text, int paragraph)
{
    // The text is all single-unit characters.
    return { offsetOfParagraph(text, paragraph), 4 };
}

// A panel may hand over the same request again and again, so apply() has to compare before it
// writes. An unchanged document revision shows that nothing was rewritten, not even with equal
// text, which would cost the undo history and the selection.
TEST(LongSessionTextScrollView, RepeatedRequestsChangeNothing)
{
    ShownView shown;
    const QString text = longText(80);
    LongSessionReadOnlyTextView request;
    request.text = text;
    request.isEditable = true;
    shown.view.apply(request);
    shown.settle();

    // The person selects something and types; the panel hands the edited
    // text back, then repeats it.
    QTextCursor cursor = shown.view.textCursor();
    // Typing at position 3 puts the X right after the marker of paragraph 0, so the markers of the
    // later paragraphs stay intact for the search further down.
    cursor.setPosition(3);
    shown.view.setTextCursor(cursor);
    shown.view.insertPlainText(QStringLiteral("X"));
    cursor = shown.view.textCursor();
    cursor.setPosition(10);
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    shown.view.setTextCursor(cursor);
    // Set after the cursor, because setTextCursor() may itself scroll to make the cursor visible.
    shown.view.verticalScrollBar()->setValue(200);
    const int revision = shown.view.document()->revision();
    // The edited text goes back into the request; with the old text the next apply() would be a
    // real change.
    request.text = shown.view.toPlainText();
    for (int i = 0; i < 2; ++i) {
        shown.view.apply(request);
        shown.settle();
        EXPECT_EQ(shown.view.document()->revision(), revision);
        EXPECT_TRUE(shown.view.document()->isUndoAvailable());
        EXPECT_EQ(shown.view.textCursor().selectionStart(), 10);
        EXPECT_EQ(shown.view.textCursor().selectionEnd(), 14);
        EXPECT_EQ(shown.scroll(), 200);
    }

    // The same text with a new source range only outlines it and brings it
    // into view.
    request.highlightRanges = { paragraphRange(request.text, 60) };
    // Paragraph 60 starts at least 60 * 28 = 1680 below the top, far outside a viewport 300 high
    // that is scrolled to 200, so it can be seen afterwards only if this call scrolled to it.
    shown.view.apply(request);
    shown.settle();
    EXPECT_EQ(shown.view.document()->revision(), revision);
    EXPECT_EQ(shown.view.textCursor().selectionStart(), 10);
    EXPECT_EQ(shown.view.highlightedRanges().size(), 1);
    EXPECT_FALSE(shown.view.outlineBlocks().isEmpty());
    const int top = shown.viewportTopOf(offsetOfParagraph(request.text, 60));
    EXPECT_GE(top, 0);
    EXPECT_LT(top, shown.view.viewport()->height());
}

// The second argument of setText() says whether the view follows the text to its end. Without it
// the scroll position depends on how the new text relates to the one shown before.
TEST(LongSessionTextScrollView, AContinuedTextKeepsTheReadersPlaceAndANewOneStartsAtItsTop)
{
    ShownView shown;
    const QString text = longText(80);
    shown.view.setText(text, false, {});
    shown.settle();
    shown.view.verticalScrollBar()->setValue(200);
    // More of the same text, not followed: the place stays.
    shown.view.setText(text + QStringLiteral("\n第81段 又一段。"), false, {});
    shown.settle();
    EXPECT_EQ(shown.scroll(), 200);
    // Its last line redone, as a recognition tail is: the place stays too.
    shown.view.setText(text + QStringLiteral("\n第81段 又一段话。"), false, {});
    shown.settle();
    EXPECT_EQ(shown.scroll(), 200);
    // Followed: the end.
    shown.view.setText(text + QStringLiteral("\n第81段 又一段。\n第82段 再一段。"), true, {});
    shown.settle();
    EXPECT_EQ(shown.scroll(), shown.view.verticalScrollBar()->maximum());
    // Another text: its top.
    shown.view.setText(longText(60), false, {});
    shown.settle();
    // longText(60) is itself the beginning of the text shown before, so a shared start is not
    // enough to keep the place.
    EXPECT_EQ(shown.scroll(), 0);
}

TEST(LongSessionTextScrollView, AContinuedTextChangesOnlyItsTailAndLeavesTheEarlierBlocks)
{
    ShownView shown;
    const QString text = longText(80);
    shown.view.setText(text, false, {});
    shown.settle();
    // A mark on the first block: a document cleared and filled again has a
    // new first block without it.
    struct Mark final : QTextBlockUserData { };
    // The block takes ownership of the mark and deletes it when it goes. For that reason
    // firstBlockKept compares the pointer and never reads through it.
    auto* mark = new Mark;
    shown.view.document()->firstBlock().setUserData(mark);
    const auto firstBlockKept = [&] { return shown.view.document()->firstBlock().userData() == mark; };

    const QString steps[] = {
        text + QStringLiteral("\n第81段 又一段。"),
        // The last line redone, as a recognition tail is.
        text + QStringLiteral("\n第81段 又一段话。"),
        // A tail that differs inside a surrogate pair.
        text + QStringLiteral("\n第81段 😀"),
        text + QStringLiteral("\n第81段 😁 and more"),
        // Shorter again.
        text + QStringLiteral("\n"),
    };
    // Each step is compared with the one before it, not with the original text. The two emoji are
    // D83D DE00 and D83D DE01 in UTF-16, so a comparison unit by unit finds the first difference
    // between the halves of a pair.
    for (const QString& step : steps) {
        shown.view.setText(step, false, {});
        shown.settle();
        EXPECT_EQ(shown.view.toPlainText(), step);
        EXPECT_TRUE(firstBlockKept());
        // Newly inserted blocks need the fixed line height as well, or the tail would be set
        // closer or wider than the text above it.
        for (QTextBlock block = shown.view.document()->firstBlock(); block.isValid(); block = block.next())
            EXPECT_EQ(block.blockFormat().lineHeight(), 28);
    }

    // A live tail set apart in its colour: once it settles, the same words
    // are plain and only the new tail is coloured.
    const QColor tailInk(200, 0, 0);
    // charFormat() describes the character before the cursor, so the cursor is put one past the
    // character asked about.
    const auto inkAt = [&](qsizetype position) {
        QTextCursor at(shown.view.document());
        at.setPosition(int(position) + 1);
        return at.charFormat().foreground().color();
    };
    const QString settled = text + QStringLiteral("\n第81段 ");
    shown.view.setText(settled + QStringLiteral("正在说的话"), false, {});
    // The colour runs from the given offset to the end of the text, so settled.size() is the first
    // coloured unit.
    shown.view.setTailForeground(settled.size(), tailInk);
    EXPECT_EQ(inkAt(settled.size()), tailInk);
    const QString grown = settled + QStringLiteral("正在说的话。");
    shown.view.setText(grown + QStringLiteral("下一句"), false, {});
    shown.view.setTailForeground(grown.size(), tailInk);
    shown.settle();
    EXPECT_EQ(shown.view.toPlainText(), grown + QStringLiteral("下一句"));
    // The settled words are the same in both texts, so replacing only the changed tail would leave
    // their old colour in place; it has to be taken off separately.
    EXPECT_NE(inkAt(settled.size()), tailInk);
    EXPECT_EQ(inkAt(grown.size()), tailInk);
    EXPECT_TRUE(firstBlockKept());

    // After the person typed, the document is compared as it is.
    QTextCursor cursor = shown.view.textCursor();
    cursor.movePosition(QTextCursor::End);
    shown.view.setTextCursor(cursor);
    shown.view.setReadOnly(false);
    shown.view.insertPlainText(QStringLiteral("typed"));
    // Read back from the document, so the next text continues what the person typed and not what
    // setText() was last given.
    const QString edited = shown.view.toPlainText();
    shown.view.setText(edited + QStringLiteral(" and more"), false, {});
    shown.settle();
    EXPECT_EQ(shown.view.toPlainText(), edited + QStringLiteral(" and more"));

    // Another text altogether.
    shown.view.setText(longText(60), false, {});
    shown.settle();
    EXPECT_EQ(shown.view.toPlainText(), longText(60));
}

TEST(LongSessionTextScrollView, AChangeInsideALongTextRewritesOnlyWhatChanged)
{
    const QString text = longText(400);
    const qsizetype middle = offsetOfParagraph(text, 200);
    const qsizetype nextParagraph = offsetOfParagraph(text, 201);
    // Puts the inserted characters directly before the marker of paragraph 200 and works on a
    // copy, so text itself stays the same for the other cases.
    const auto withAt = [&](const QString& inserted) { return QString(text).insert(middle, inserted); };
    struct Case {
        const char* name;
        QString before;
        QString after;
        // Only its last line redone: the reader's place stays.
        bool continues = false;
    };
    // In the first case middle + 6 skips the marker of paragraph 200 and its colon, which are six
    // units long, and the next two units are replaced. The emoji cases need both ends of the
    // comparison to respect pairs: D83D DE00 against D83D DE01 shares its first half, against D83C
    // DE00 its second.
    const Case cases[] = {
        { "a word in the middle", text, QString(text).replace(middle + 6, 2, QStringLiteral("议程")) },
        { "a paragraph inserted", text,
            QString(text).insert(nextParagraph, QStringLiteral("新插入的一段 with English.\n")) },
        { "a paragraph removed", text, QString(text).remove(middle, nextParagraph - middle) },
        // U+1F600 and U+1F601 share their first half, U+1F600 and U+1F200
        // their second.
        { "an emoji's second half changed", withAt(QStringLiteral("😀")), withAt(QStringLiteral("😁")) },
        { "an emoji's first half changed", withAt(QStringLiteral("😀")), withAt(QStringLiteral("🈀")) },
        { "the first paragraph", text, QString(text).replace(2, 1, QStringLiteral("一")) },
        { "the last line", text, text.left(text.size() - 3) + QStringLiteral("改过了"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownView shown;
        shown.view.setText(c.before, false, {});
        shown.settle();
        // Marks on the first and the last block: a document cleared and
        // filled again has new blocks without them.
        struct Mark final : QTextBlockUserData { };
        auto* first = new Mark;
        auto* last = new Mark;
        shown.view.document()->firstBlock().setUserData(first);
        // Together with the first mark this catches a rewrite from either side: one that replaces
        // all up to the end loses the last block, one that replaces all from the start loses the
        // first.
        shown.view.document()->lastBlock().setUserData(last);
        // Halfway down differs both from the top and from the end, so keeping the place cannot be
        // mistaken for a jump to either.
        const int place = shown.view.verticalScrollBar()->maximum() / 2;
        shown.view.verticalScrollBar()->setValue(place);
        // Counts units taken out plus units put in. The connection is made after the first text is
        // loaded, so that load does not count.
        qsizetype rewritten = 0;
        QObject::connect(shown.view.document(), &QTextDocument::contentsChange,
            [&](int, int removed, int added) { rewritten += removed + added; });

        shown.view.setText(c.after, false, {});
        shown.settle();
        EXPECT_EQ(shown.view.toPlainText(), c.after);
        // The largest case removes one paragraph of 45 units and its newline, 46 in all. Filling
        // the document again would count 400 paragraphs twice, once removed and once added.
        EXPECT_LT(rewritten, 100);
        EXPECT_EQ(shown.view.document()->firstBlock().userData(), first);
        EXPECT_EQ(shown.view.document()->lastBlock().userData(), last);
        for (QTextBlock block = shown.view.document()->firstBlock(); block.isValid(); block = block.next())
            ASSERT_EQ(block.blockFormat().lineHeight(), 28);
        // Any other change is read from its top.
        EXPECT_EQ(shown.scroll(), c.continues ? place : 0);
    }
}

// A request can ask for the end of the text and for a highlighted source at once; the source
// decides where the view lands.
TEST(LongSessionTextScrollView, LocatingASourceWinsOverScrollingToTheEnd)
{
    ShownView shown;
    const QString text = longText(120);
    LongSessionReadOnlyTextView request;
    request.text = text;
    request.scrollToEndOnLoad = true;
    request.highlightRanges = { paragraphRange(text, 20) };
    shown.view.apply(request);
    shown.settle();
    const int top = shown.viewportTopOf(offsetOfParagraph(text, 20));
    EXPECT_GE(top, 0);
    EXPECT_LT(top, shown.view.viewport()->height());
    EXPECT_LT(shown.scroll(), shown.view.verticalScrollBar()->maximum());

    // Without a highlight a new text goes to its end.
    request.text = longText(121);
    request.highlightRanges.clear();
    shown.view.apply(request);
    shown.settle();
    // Keeps the next check from passing on a document too short to scroll, where the maximum would
    // be 0 as well.
    EXPECT_GT(shown.scroll(), 0);
    EXPECT_EQ(shown.scroll(), shown.view.verticalScrollBar()->maximum());
}

// Naming a current match is not enough to move the reader. The view selects and reveals it when
// the nonce differs from the last one it handled, so a request can be repeated without pulling the
// cursor back.
TEST(LongSessionTextScrollView, FindSelectionNonceSelectsAndRevealsTheCurrentMatch)
{
    ShownView shown;
    const QString text = longText(100);
    LongSessionReadOnlyTextView request;
    request.text = text;
    request.findMatchRanges = { paragraphRange(text, 5), paragraphRange(text, 90) };
    request.currentFindIndex = 1;
    shown.view.apply(request);
    shown.settle();
    // The nonce has not changed yet, so the text stays at its top with nothing selected, although
    // find already counts as active and the current match is paragraph 90.
    EXPECT_EQ(shown.scroll(), 0);
    EXPECT_FALSE(shown.view.textCursor().hasSelection());
    EXPECT_TRUE(shown.view.isFindSelectionActive());

    request.findSelectionNonce = 1;
    shown.view.apply(request);
    shown.settle();
    // The marker of paragraph 90 is four units long, which is why the selection ends at start + 4.
    const qsizetype start = offsetOfParagraph(text, 90);
    EXPECT_EQ(shown.view.textCursor().selectionStart(), start);
    EXPECT_EQ(shown.view.textCursor().selectionEnd(), start + 4);
    const int top = shown.viewportTopOf(start);
    EXPECT_GE(top, 0);
    EXPECT_LT(top, shown.view.viewport()->height());
    // The selected current match shows in the current-match colour.
    EXPECT_EQ(shown.view.palette().color(QPalette::Highlight),
        LongSessionFindHighlightPalette::currentFill(VLAppearance::light, false));

    // The same nonce again does not move the selection back.
    QTextCursor cursor = shown.view.textCursor();
    cursor.setPosition(1);
    shown.view.setTextCursor(cursor);
    shown.view.apply(request);
    shown.settle();
    // The match is still current in the request, yet the cursor the person placed stays where it
    // is.
    EXPECT_FALSE(shown.view.textCursor().hasSelection());

    // With no matches left, find is over and the selection goes back to a colour other than that
    // of the current match.
    request.findMatchRanges.clear();
    request.currentFindIndex.reset();
    shown.view.apply(request);
    EXPECT_FALSE(shown.view.isFindSelectionActive());
    EXPECT_NE(shown.view.palette().color(QPalette::Highlight),
        LongSessionFindHighlightPalette::currentFill(VLAppearance::light, false));
}

// One combination of current match and selection. In fills, true stands for the current colour,
// false for the ordinary one and nullopt for no fill.
struct FillRow {
    const char* name;
    std::optional<qsizetype> currentIndex;
    std::optional<TextRange> selection;
    // Per match: painted as the current one, as an ordinary one, or not at all.
    QList<std::optional<bool>> fills;
};

TEST(LongSessionTextScrollView, FindFillsFollowTheCurrentMatchAndTheSelection)
{
    ShownView shown;
    const QString text = QStringLiteral("alpha beta alpha gamma alpha");
    const QList<Range> matches = { { 0, 5 }, { 11, 5 }, { 23, 5 } };
    // The matches cover 0 to 5, 11 to 16 and 23 to 28. A selection from 10 to 17 encloses the
    // second completely, so its fill is left out and the selection colour shows alone. One from 2
    // to 12 covers parts of the first two, and both keep their fills.
    const FillRow rows[] = {
        { "no current", std::nullopt, std::nullopt, { false, false, false } },
        { "second current", 1, std::nullopt, { false, true, false } },
        { "index past the matches", 3, std::nullopt, { false, false, false } },
        { "negative index", -1, std::nullopt, { false, false, false } },
        { "selected match skipped", std::nullopt, TextRange { 10, 7 }, { false, std::nullopt, false } },
        { "selected current skipped", 1, TextRange { 11, 5 }, { false, std::nullopt, false } },
        { "partly selected still filled", 0, TextRange { 2, 10 }, { true, false, false } },
    };
    for (const FillRow& row : rows) {
        SCOPED_TRACE(row.name);
        LongSessionReadOnlyTextView request;
        request.text = text;
        request.findMatchRanges = matches;
        request.currentFindIndex = row.currentIndex;
        shown.view.apply(request);
        // A new cursor stands at 0 without a selection, so a row without one also clears what the
        // row before had selected.
        QTextCursor cursor(shown.view.document());
        if (row.selection) {
            cursor.setPosition(int(row.selection->location));
            cursor.setPosition(int(row.selection->end()), QTextCursor::KeepAnchor);
        }
        shown.view.setTextCursor(cursor);
        EXPECT_EQ(shown.view.currentFindRange().has_value(),
            row.currentIndex && *row.currentIndex >= 0 && *row.currentIndex < 3);

        const auto fills = shown.view.findFills();
        QList<std::optional<bool>> seen;
        for (qsizetype m = 0; m < matches.size(); ++m) {
            // The text is plain ASCII, so character ranges can be used as unit ranges here, and
            // short enough for each match to lie on one line with one rectangle.
            const QRectF line = shown.view.highlightRects({ matches[m].start, matches[m].count }).value(0);
            // Stays empty unless a fill has exactly the rectangle of this match, widened by 1 on
            // the left and on the right.
            std::optional<bool> painted;
            for (const auto& fill : fills) {
                if (fill.rect == line.adjusted(-1, 0, 1, 0))
                    painted = fill.current;
            }
            seen.append(painted);
        }
        EXPECT_EQ(seen, row.fills);
    }
}

TEST(LongSessionTextScrollView, WrappedSourceLinesFormOneOutlinedBlock)
{
    ShownView shown;
    // Twelve characters repeated twelve times make 144, more than one line of the column can hold.
    // The passage starts at 3, after the three characters of the opening sentence.
    const QString passage = QString(QStringLiteral("这是一段很长的来源文字，")).repeated(12);
    const QString text
        = QStringLiteral("开头。") + passage + QStringLiteral("\n二\n三\n四\n五\n另一段来源。");
    LongSessionReadOnlyTextView request;
    request.text = text;
    request.highlightRanges = { { 3, passage.size() } };
    shown.view.apply(request);
    shown.settle();
    // Confirms that the passage really wraps; on a single line the one outline below would prove
    // nothing.
    EXPECT_GT(shown.view.highlightRects({ 3, passage.size() }).size(), 1);
    QList<QRectF> blocks = shown.view.outlineBlocks();
    ASSERT_EQ(blocks.size(), 1);
    // Inside the reading column.
    EXPECT_GE(blocks[0].left(), 40);
    EXPECT_LE(blocks[0].right(), 660);

    // A passage five lines further down stands alone.
    request.highlightRanges.append({ text.size() - 6, 6 });
    shown.view.apply(request);
    blocks = shown.view.outlineBlocks();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_GT(blocks[1].top(), blocks[0].bottom());

    const QTextFrameFormat frame = shown.view.document()->rootFrame()->frameFormat();
    EXPECT_EQ(frame.leftMargin(), 40);
    EXPECT_EQ(frame.rightMargin(), 40);
    EXPECT_EQ(frame.topMargin(), 16);
    EXPECT_EQ(frame.bottomMargin(), 16);
    // Resizing alone has to renew the margins: 500 is narrower than the column, so the smallest
    // inset of 16 applies without another apply().
    shown.view.resize(500, 300);
    EXPECT_EQ(shown.view.document()->rootFrame()->frameFormat().leftMargin(), 16);
}

TEST(LongSessionTextScrollView, LinesAreTwentyEightHigh)
{
    ShownView shown;
    LongSessionReadOnlyTextView request;
    request.text = QStringLiteral("一\ntwo\n三 😀");
    shown.view.apply(request);
    const QTextDocument* doc = shown.view.document();
    const QRectF first = doc->documentLayout()->blockBoundingRect(doc->firstBlock());
    const QRectF second = doc->documentLayout()->blockBoundingRect(doc->firstBlock().next());
    // The distance between two block tops leaves the top margin of the document out of the
    // measurement.
    EXPECT_NEAR(second.top() - first.top(), 28, 0.5);
}

// Text is shown literally, so tags are never interpreted. An img tag read as markup would leave an
// image format in the document even if its file could not be loaded.
TEST(LongSessionTextScrollView, MarkupShowsAsItsCharacters)
{
    ShownView shown;
    const QString markup
        = QStringLiteral("<img src=\"file:///etc/hostname\"><b>粗体</b> &amp; <a href=\"x\">link</a>");
    LongSessionReadOnlyTextView request;
    request.text = markup;
    shown.view.apply(request);
    EXPECT_EQ(shown.view.toPlainText(), markup);
    for (const QTextFormat& format : shown.view.document()->allFormats())
        EXPECT_FALSE(format.isImageFormat());
}

// textEdited must stay silent when apply() replaces the text; otherwise a panel that stores each
// edit and hands it back would take its own updates for typing.
TEST(LongSessionTextScrollView, OnlyThePersonsEditsAreReported)
{
    ShownView shown;
    QSignalSpy edits(&shown.view, &LongSessionTextScrollView::textEdited);
    QSignalSpy focus(&shown.view, &LongSessionTextScrollView::editingFocusChanged);
    LongSessionReadOnlyTextView request;
    request.text = QStringLiteral("第一句。");
    request.isEditable = true;
    shown.view.apply(request);
    request.text = QStringLiteral("第二句。");
    shown.view.apply(request);
    EXPECT_EQ(edits.size(), 0);

    // A widget gets keyboard focus only in the active window, and the focus signal depends on it.
    QApplication::setActiveWindow(&shown.view);
    shown.view.setFocus(Qt::MouseFocusReason);
    // Moves the cursor to the end without editing, so the two typed keys account for both signals.
    // Each signal carries the full text and not just the new character.
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&shown.view, QStringLiteral("ok"));
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("第二句。ok"));
    ASSERT_GE(focus.size(), 1);
    EXPECT_TRUE(focus.first().at(0).toBool());
    shown.view.clearFocus();
    EXPECT_FALSE(focus.last().at(0).toBool());

    // Read-only again: typing changes nothing.
    request.isEditable = false;
    // Matches what the document already holds, so this request changes nothing but whether the
    // text can be edited.
    request.text = QStringLiteral("第二句。ok");
    shown.view.apply(request);
    QTest::keyClicks(&shown.view, QStringLiteral("zz"));
    EXPECT_EQ(shown.view.toPlainText(), QStringLiteral("第二句。ok"));
    EXPECT_EQ(edits.size(), 2);
}

// Records the keys that reach it.
class KeyWitness final : public QWidget {
public:
    int finds = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // A key press that the focused child ignores is passed on to its parent, which is how the
        // window gets to see the find key.
        if (event->matches(QKeySequence::Find))
            ++finds;
    }
};

// The view keeps the find key for itself only while something is connected to findRequested.
// Without a listener the key travels on to the window, and it must never do both.
TEST(LongSessionTextScrollView, FindKeyGoesToTheWindowsFindFieldWhenOneListens)
{
    KeyWitness window;
    VLSystemAppearance appearance;
    auto* view = new LongSessionTextScrollView(appearance, AppLanguage::en, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    window.resize(400, 300);
    window.show();
    view->setFocus();

    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window.finds, 1);

    int requested = 0;
    QObject::connect(view, &LongSessionTextScrollView::findRequested, view, [&requested] { ++requested; });
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(window.finds, 1);
}

TEST(LongSessionTextScrollView, FollowsTheAppearance)
{
    ShownView shown;
    EXPECT_EQ(shown.view.palette().color(QPalette::Base), QColor(Qt::white));
    VLAppKitTheme::setViewAppearance(&shown.view, VLAppearance::dark);
    // A window that follows the desktop is given a new palette.
    QPalette repainted = shown.view.palette();
    repainted.setColor(QPalette::Window, Qt::black);
    // The view has no parent, so window() is the view itself and the palette is set directly on
    // it. The dark base colour has to be there afterwards too.
    shown.view.window()->setPalette(repainted);
    EXPECT_EQ(shown.view.palette().color(QPalette::Base), QColor(28, 29, 33));

    LongSessionReadOnlyTextView request;
    request.text = QStringLiteral("find me");
    request.findMatchRanges = { { 0, 4 } };
    shown.view.apply(request);
    // Active matches are enough to colour the selection, even with no current index and no nonce,
    // and the fill is the one for the dark appearance.
    EXPECT_EQ(shown.view.palette().color(QPalette::Highlight),
        LongSessionFindHighlightPalette::currentFill(VLAppearance::dark, false));
}

TEST(LongSessionTextScrollView, IncreasedContrastStrengthensTheSelectedMatch)
{
    test::ScopedApplicationAppearance scoped;
    QWidget window;
    VLAppKitTheme::setWindowAppearance(&window, VLAppearance::dark);
    auto* view = new LongSessionTextScrollView(scoped.appearance, AppLanguage::en, &window);
    LongSessionReadOnlyTextView request;
    request.text = QStringLiteral("find me");
    request.findMatchRanges = { { 0, 4 } };
    view->apply(request);
    // Changed after apply(), so the view has to react to the appearance itself and renew its
    // palette without a new request.
    scoped.appearance.setIncreaseContrast(true);
    const QColor selected = view->palette().color(QPalette::Highlight);
    EXPECT_EQ(selected, LongSessionFindHighlightPalette::currentFill(VLAppearance::dark, true));
    // The tolerance is narrow enough to notice an alpha rounded to eight bits: 122 / 255 is about
    // 0.4784 and misses 0.48 by more than 0.001.
    EXPECT_NEAR(selected.alphaF(), 0.48, 1e-3);
}

} // namespace
} // namespace velmora
