/*
 * Drives the find bar over the raw draft in a shown workbench view. The bar keeps its query,
 * index, replacement and open flag in the view's shared fields, so the tests both act through the
 * bar and write those fields directly. A request to select a match in the editor is seen as a step
 * of rawFindSelectionNonce. Replacements go through the editor's text and are then saved, after
 * which rawEditBaseline holds the new text.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "support/LongSessionOwnersFixture.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// The order in openOn matters: the view must exist before the record is bound to it, and the bar
// is opened and settled before it gets its query.
class FindBarTest : public WorkbenchViewTest {
protected:
    // A finished record whose raw draft is `text`, shown, with the bar open
    // on `query`.
    LongSessionFindBar& openOn(const QString& text, const QString& query)
    {
        const Store store = finishedSession(text);
        shownView();
        bindToView(store);
        panel().toggleRawFind();
        settle();
        bar().setQuery(query);
        settle();
        return bar();
    }
    // Looked up anew at each call from the record page; valid only once shownView() has made the
    // view.
    LongSessionFindBar& bar() const { return *view->recordPage()->findBar(); }
    QString editorText() const { return view->rawFormatBridge().textView()->toPlainText(); }
};

} // namespace

// "ababab" holds "ab" at 0, 2 and 4. Stepping back from index 0 lands on 2, and stepping forward
// from 2 lands on 0.
TEST_F(FindBarTest, stepsWrapAtBothEndsAndEachAsksTheEditorToSelect)
{
    LongSessionFindBar& find = openOn(QStringLiteral("ababab"), QStringLiteral("ab"));
    ASSERT_TRUE(find.isVisibleTo(&panel()));
    ASSERT_EQ(find.matchRanges().size(), 3);
    EXPECT_EQ(find.currentIndex(), 0);
    // The nonce is compared with an earlier reading, not with a fixed number, since opening the
    // bar may already have moved it.
    const quint64 nonce = fields().rawFindSelectionNonce;
    find.step(-1);
    EXPECT_EQ(find.currentIndex(), 2);
    find.step(1);
    EXPECT_EQ(find.currentIndex(), 0);
    EXPECT_EQ(fields().rawFindSelectionNonce, nonce + 2);
    // An index that ran out of the matches is read modulo their count.
    view->state().update([](Fields& f) { f.rawFindIndex = -1; });
    // With three matches, -1 reads as 2, the last one.
    EXPECT_EQ(find.currentIndex(), 2);

    // A new query starts over; a query without matches steps nowhere.
    find.step(1);
    find.setQuery(QStringLiteral("ba"));
    EXPECT_EQ(fields().rawFindIndex, 0);
    // The text has only lower-case letters, so "AB" finds nothing: matching is case sensitive.
    // With no matches, step() must leave the nonce alone, as there is nothing to select.
    find.setQuery(QStringLiteral("AB"));
    const quint64 before = fields().rawFindSelectionNonce;
    find.step(1);
    EXPECT_EQ(fields().rawFindSelectionNonce, before);
    settle();
    EXPECT_EQ(find.countLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(find.replaceButton()->isEnabled());
}

// Starts on the last of three matches. Replacing it leaves two, so index 2 no longer exists and
// the place moves to index 1, the new last match, which is selected again by one nonce step.
TEST_F(FindBarTest, replacingOneMatchKeepsThePlaceAndSavesTheDraft)
{
    LongSessionFindBar& find = openOn(QStringLiteral("cat cat cat"), QStringLiteral("cat"));
    view->state().update([](Fields& f) {
        f.rawFindReplacement = QStringLiteral("dog");
        f.rawFindIndex = 2;
    });
    settle();
    const quint64 nonce = fields().rawFindSelectionNonce;
    find.replaceCurrent();
    settle();
    EXPECT_EQ(editorText(), QStringLiteral("cat cat dog"));
    EXPECT_EQ(find.matchRanges().size(), 2);
    EXPECT_EQ(fields().rawFindIndex, 1);
    EXPECT_EQ(fields().rawFindSelectionNonce, nonce + 1);
    // Saved at once, on the store's writer: the baseline is the edited text.
    ASSERT_TRUE(waitUntil([&] { return viewDrafts().lastSave() && viewDrafts().lastSave()->isFinished(); }));
    EXPECT_EQ(fields().rawEditBaseline, QStringLiteral("cat cat dog"));

    // Two "cat" are left at this point. Replacing both leaves no match, and the index returns to
    // 0.
    find.replaceAll();
    settle();
    ASSERT_TRUE(waitUntil([&] { return viewDrafts().lastSave()->isFinished(); }));
    EXPECT_EQ(editorText(), QStringLiteral("dog dog dog"));
    EXPECT_EQ(fields().rawFindIndex, 0);
    EXPECT_EQ(fields().rawEditBaseline, QStringLiteral("dog dog dog"));
    EXPECT_TRUE(find.matchRanges().isEmpty());
}

// The counterpart of the previous test: once no match is left there is no place to move to, so the
// index stays 0 and no selection is asked for.
TEST_F(FindBarTest, replacingTheOnlyMatchLeavesTheIndexAndTheSelectionAlone)
{
    LongSessionFindBar& find = openOn(QStringLiteral("one two"), QStringLiteral("two"));
    view->state().update([](Fields& f) { f.rawFindReplacement = QStringLiteral("2"); });
    const quint64 nonce = fields().rawFindSelectionNonce;
    find.replaceCurrent();
    settle();
    EXPECT_EQ(editorText(), QStringLiteral("one 2"));
    EXPECT_EQ(fields().rawFindIndex, 0);
    EXPECT_EQ(fields().rawFindSelectionNonce, nonce);
}

TEST_F(FindBarTest, closingKeepsTheQueryAndAReadOnlyPaneHidesTheBar)
{
    LongSessionFindBar& find = openOn(QStringLiteral("alpha beta"), QStringLiteral("beta"));
    view->state().update([](Fields& f) { f.rawFindReplacement = QStringLiteral("gamma"); });
    find.closeButton()->click();
    settle();
    EXPECT_FALSE(fields().rawFindOpen);
    EXPECT_FALSE(find.isVisibleTo(&panel()));
    // While the bar is closed it reports no matches, although its query is kept.
    EXPECT_TRUE(find.matchRanges().isEmpty());
    panel().toggleRawFind();
    settle();
    EXPECT_TRUE(find.isVisibleTo(&panel()));
    EXPECT_EQ(find.queryField()->text(), QStringLiteral("beta"));
    EXPECT_EQ(find.replacementField()->text(), QStringLiteral("gamma"));
    EXPECT_EQ(find.matchRanges().size(), 1);

    // The pane stops being editable: the bar hides, still open, and comes
    // back with the pane.
    test::owners(viewModel).transcript().editingAllowed(false);
    settle();
    EXPECT_TRUE(fields().rawFindOpen);
    EXPECT_FALSE(find.isVisibleTo(&panel()));
    // Hidden by the pane, the bar reports no matches either; rawFindOpen stays true, which is what
    // lets it return without another toggle.
    EXPECT_TRUE(find.matchRanges().isEmpty());
    test::owners(viewModel).transcript().editingAllowed(true);
    settle();
    EXPECT_TRUE(find.isVisibleTo(&panel()));
}

// The count needs no view, so its table calls the static function directly; zero is written out
// like any other count.
TEST_F(FindBarTest, theCountReadsInTheInterfaceLanguageAndTheRowStacksBelow340)
{
    const struct {
        AppLanguage language;
        int count;
        const char* text;
    } cases[] = {
        { AppLanguage::en, 0, "0" },
        { AppLanguage::en, 3, "3" },
        { AppLanguage::zhCN, 0, "0 处" },
        { AppLanguage::zhTW, 2, "2 處" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LongSessionFindBar::matchCountText(c.count, c.language), QString::fromUtf8(c.text));

    LongSessionFindBar& find = openOn(QStringLiteral("words"), QStringLiteral("w"));
    // Turned off so that the widths given below decide the layout, not the width the bar has in
    // the window.
    find.setTracksOwnWidth(false);
    find.setAvailableWidth(339.9);
    EXPECT_TRUE(find.narrow());
    find.setAvailableWidth(340);
    EXPECT_FALSE(find.narrow());
    // Without a known width the bar takes the wide layout.
    find.setAvailableWidth(std::nullopt);
    EXPECT_FALSE(find.narrow());
}

} // namespace velmora::test
