/*
 * Covers the live transcript strip, from the rules that decide which text it shows to the way it
 * draws and scrolls that text. PreviewRetractionHold is tested first as pure functions: one splits
 * text at the committed prefix, the other decides whether a small cut at the end should be held
 * back. The TranscriptView tests then apply those rules over time on a FakeClock, which drives
 * both the wait of a held cut and the blinking caret. Further tests feed the view from a
 * RecordingViewModel, and check the hint, the coloured HTML and the scroll position.
 */
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/panel/PreviewRetractionHold.h"
#include "VelmoraTrovik/panel/ShortPanelPalette.h"
#include "VelmoraTrovik/panel/TranscriptView.h"

#include "../dictation/StandaloneViewModel.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <type_traits>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A family emoji: one character made of five scalars and eight UTF-16 units.
const QString kFamily = QStringLiteral("👨‍👩‍👧");
// "é" as a letter and a combining accent: one character, two units.
const QString kAccented = QStringLiteral("e\u0301");

AppLanguage english() { return AppLanguage::en; }

void flush()
{
    velmora::test::drainEvents();
}

TEST(PreviewRetractionHold, SplitsAtCharactersNotCodeUnits)
{
    struct Case {
        QString text;
        qint64 locked;
        QString expectedLocked;
        QString expectedActive;
    };
    // The locked length counts characters as a reader sees them and is clamped to 0 and the text's
    // length. Locking 2 characters of "a", the family and "b" takes 1 + 8 = 9 UTF-16 units;
    // cutting after 2 units would tear the emoji apart.
    const Case cases[] = {
        { "abcdef", -3, "", "abcdef" },
        { "abcdef", 0, "", "abcdef" },
        { "abcdef", 3, "abc", "def" },
        { "abcdef", 6, "abcdef", "" },
        { "abcdef", 99, "abcdef", "" },
        { "", 2, "", "" },
        { "a" + kFamily + "b", 2, "a" + kFamily, "b" },
        { kAccented + "x", 1, kAccented, "x" },
        { "你好世界", 2, "你好", "世界" },
    };
    for (const Case& c : cases) {
        const auto split = PreviewRetractionHold::split(c.text, c.locked);
        EXPECT_EQ(split, (PreviewRetractionHold::Split { c.expectedLocked, c.expectedActive }))
            << c.text.toStdString() << " locked " << c.locked;
    }
}

TEST(PreviewRetractionHold, HoldsOnlyShortTailCutsWhileCaptureRuns)
{
    const QString shown = QStringLiteral("hello world"); // 11 characters
    struct Case {
        const char* what;
        QString text;
        QString shown;
        bool active;
        qint64 locked;
        bool held;
    };
    // A cut is held when capture runs, the new text is a non-empty proper prefix of the shown one,
    // one to four characters are missing, and the committed prefix is still whole. "hello wor" has
    // 9 characters, so it is held with 9 locked but not with 10. The empty row loses just three
    // characters, so it is the emptiness that rules it out. "abe" matches the shown text unit by
    // unit but splits an accented letter, so it does not count as a prefix.
    const Case cases[] = {
        { "cut of one", "hello worl", shown, true, 0, true },
        { "cut of four", "hello w", shown, true, 0, true },
        { "cut of five", "hello ", shown, true, 0, false },
        { "capture stopped", "hello worl", shown, false, 0, false },
        { "empty text", "", "abc", true, 0, false },
        { "unchanged", shown, shown, true, 0, false },
        { "growth", "hello world!", shown, true, 0, false },
        { "last character differs", "hello wore", shown, true, 0, false },
        { "same length, different", "hello worle", shown, true, 0, false },
        { "cut into the committed prefix", "hello wor", shown, true, 10, false },
        { "cut down to the committed prefix", "hello wor", shown, true, 9, true },
        { "one emoji character of eight units", "ab", "ab" + kFamily, true, 0, true },
        { "four emoji characters", "ab", "ab" + kFamily.repeated(4), true, 0, true },
        { "five emoji characters", "ab", "ab" + kFamily.repeated(5), true, 0, false },
        { "cut through a character", "abe", "ab" + kAccented, true, 0, false },
        { "Chinese", "今天天气", "今天天气很好", true, 2, true },
    };
    for (const Case& c : cases) {
        const auto held = PreviewRetractionHold::heldRetraction(c.text, c.shown, c.active, c.locked);
        EXPECT_EQ(held.has_value(), c.held) << c.what;
        // The expectation above does not stop the test when it fails, so the optional is checked
        // again before it is read.
        if (c.held && held) {
            EXPECT_EQ(*held, c.text) << c.what;
        }
    }
}

// A running strip showing 11 characters, none committed. The clock comes before the view because
// members are built in order and destroyed in reverse, and the view needs the clock from its
// construction on.
struct ActiveStrip {
    test::FakeClock clock;
    TranscriptView view { QStringLiteral("hello world"), 0, true, false, english, clock };
};

TEST(TranscriptView, AShortCutWaitsThenShowsUnlessTheTextMovesOn)
{
    {
        ActiveStrip s;
        s.view.setText("hello wor");
        EXPECT_EQ(s.view.shownText(), "hello world");
        // The wait is 350 ms: at 349 the old text still stands, and one more millisecond lets the
        // cut through.
        s.clock.advance(349ms);
        EXPECT_EQ(s.view.shownText(), "hello world");
        s.clock.advance(1ms);
        EXPECT_EQ(s.view.shownText(), "hello wor");
    }
    {
        // A second cut restarts the wait.
        ActiveStrip s;
        s.view.setText("hello wor");
        s.clock.advance(200ms);
        s.view.setText("hello worl");
        s.clock.advance(200ms);
        // At 400 ms the first wait would already have run out at 350. The second cut came at 200,
        // so the change is due at 550 and shows the later text.
        EXPECT_EQ(s.view.shownText(), "hello world");
        s.clock.advance(150ms);
        EXPECT_EQ(s.view.shownText(), "hello worl");
    }
    {
        // Text that grows past the shown one shows at once and ends the wait.
        ActiveStrip s;
        s.view.setText("hello wor");
        s.view.setText("hello world!");
        EXPECT_EQ(s.view.shownText(), "hello world!");
        // A wait left running would fire in this second and put the shorter text back over the
        // longer one.
        s.clock.advance(1s);
        EXPECT_EQ(s.view.shownText(), "hello world!");
    }
    {
        // Going back to what is shown ends the wait too.
        ActiveStrip s;
        s.view.setText("hello wor");
        s.view.setText("hello world");
        s.clock.advance(1s);
        EXPECT_EQ(s.view.shownText(), "hello world");
        // An active view keeps one caret call scheduled, so a count of two would mean the wait had
        // survived.
        EXPECT_EQ(s.clock.pendingCalls(), 1u) << "only the caret's tick";
    }
}

TEST(TranscriptView, OtherChangesShowAtOnce)
{
    const struct {
        const char* what;
        QString text;
        qint64 locked;
    } cases[] = {
        { "cut of five", "hello ", 0 },
        { "not a prefix", "hello worle", 0 },
        { "below the committed prefix", "hello wor", 10 },
        { "different text", "goodbye", 0 },
    };
    for (const auto& c : cases) {
        ActiveStrip s;
        // The committed length goes in first because setText judges the cut against it. With 10
        // locked, the 9 characters of "hello wor" reach into the prefix and may not be held.
        s.view.setLockedTextLength(c.locked);
        s.view.setText(c.text);
        EXPECT_EQ(s.view.shownText(), c.text) << c.what;
    }
}

TEST(TranscriptView, AHeldCutShowsAtOnceWhenCaptureStopsOrTheCommittedPrefixPassesIt)
{
    {
        ActiveStrip s;
        s.view.setText("hello wor");
        s.view.setActive(false);
        EXPECT_EQ(s.view.shownText(), "hello wor");
        // Stopping capture ends the caret's tick as well as the wait, so nothing stays scheduled.
        EXPECT_EQ(s.clock.pendingCalls(), 0u);
    }
    {
        ActiveStrip s;
        s.view.setText("hello wor");
        // No new text arrives here. Raising the committed length past the 9 held characters is
        // enough to end the hold.
        s.view.setLockedTextLength(10);
        EXPECT_EQ(s.view.shownText(), "hello wor") << "the taken-back characters must not stay on screen";
        EXPECT_FALSE(s.view.heldRetraction());
    }
}

TEST(TranscriptView, FollowsTheRecordingViewModel)
{
    test::FakeClock clock;
    test::StandaloneViewModel modelDictation;
    RecordingViewModel& model = modelDictation.viewModel;
    // following() returns a bare pointer that the test takes over. Being declared last, the view
    // is destroyed before the model and the clock it was given.
    std::unique_ptr<TranscriptView> view(TranscriptView::following(model, english, clock));
    EXPECT_FALSE(view->isActive());
    EXPECT_EQ(view->content(), TranscriptView::Content::emptyHint);

    modelDictation.state.setRecordingState(SessionStatus::active);
    modelDictation.state.setTranscriptText("hello world");
    modelDictation.state.setLockedTextLength(5);
    EXPECT_TRUE(view->isActive());
    // No events are drained between changing the state and reading the view, so updates have to
    // arrive directly and not through a queue.
    EXPECT_EQ(view->shownText(), "hello world");
    EXPECT_EQ(view->lockedTextLength(), 5);

    // Rebuilding counts as running capture, so the two-character cut is held just as it would be
    // while active.
    modelDictation.state.setRecordingState(SessionStatus::rebuilding);
    modelDictation.state.setTranscriptText("hello wor");
    EXPECT_EQ(view->shownText(), "hello world") << "held while capture is rebuilt";

    modelDictation.state.setRecordingState(SessionStatus::stopped);
    EXPECT_FALSE(view->isActive());
    EXPECT_EQ(view->shownText(), "hello wor");
}

TEST(TranscriptView, ChoosesTranscriptHintOrBlankStrip)
{
    test::FakeClock clock;
    // Running capture or any text beyond whitespace selects the transcript, whatever the suppress
    // flag says. That flag matters just for an inactive strip without real text, where it turns
    // the hint into a blank. The ideographic space U+3000 counts as whitespace too.
    const struct {
        QString text;
        bool active;
        bool suppress;
        TranscriptView::Content content;
    } cases[] = {
        { "", false, false, TranscriptView::Content::emptyHint },
        { "", false, true, TranscriptView::Content::blank },
        { " \n\t\u3000", false, false, TranscriptView::Content::emptyHint },
        { "", true, false, TranscriptView::Content::transcript },
        { "", true, true, TranscriptView::Content::transcript },
        { "hi", false, true, TranscriptView::Content::transcript },
    };
    for (const auto& c : cases) {
        TranscriptView view(c.text, 0, c.active, c.suppress, english, clock);
        view.resize(300, TranscriptView::kStripHeight);
        EXPECT_EQ(view.content(), c.content) << c.text.toStdString() << c.active << c.suppress;
        // The view is never shown, so isVisible() would be false in all cases. isVisibleTo asks
        // whether the scroller would appear if its parent did.
        EXPECT_EQ(view.scroller()->isVisibleTo(&view), c.content == TranscriptView::Content::transcript);
        EXPECT_EQ(view.height(), TranscriptView::kStripHeight);
    }
    EXPECT_EQ(TranscriptView::emptyHint(AppLanguage::zhCN), QStringLiteral("点击麦克风开始语音输入"));
    EXPECT_EQ(TranscriptView::emptyHint(AppLanguage::zhTW), QStringLiteral("點擊麥克風開始語音輸入"));
    EXPECT_EQ(TranscriptView::emptyHint(AppLanguage::en), QStringLiteral("Click the mic to start"));
}

TEST(TranscriptView, AsksForTheHintLanguageAtEachPaint)
{
    test::FakeClock clock;
    AppLanguage language = AppLanguage::en;
    QList<AppLanguage> asked;
    // The provider captures both locals by reference, so they are declared before the view and
    // outlive it.
    TranscriptView view(QString(), 0, false, false, [&] {
        asked.append(language);
        return language;
    }, clock);
    view.resize(300, TranscriptView::kStripHeight);
    EXPECT_TRUE(asked.isEmpty()) << "nothing is asked before the hint is drawn";

    (void)view.grab();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last(), AppLanguage::en);

    language = AppLanguage::zhTW;
    // How many times one paint asks is left open. The test requires at least one more question and
    // looks at the last answer.
    const qsizetype before = asked.size();
    (void)view.grab();
    ASSERT_GT(asked.size(), before) << "a switch of language applies to the next paint";
    EXPECT_EQ(asked.last(), AppLanguage::zhTW);

    // A strip with a transcript draws no hint and asks nothing.
    asked.clear();
    view.setText(QStringLiteral("hello"));
    (void)view.grab();
    EXPECT_TRUE(asked.isEmpty());
}

// A transcript view cannot be made without a language provider.
static_assert(!std::is_constructible_v<TranscriptView, QString, int, bool, bool, std::nullptr_t, Clock&>);

TEST(TranscriptView, DrawsTheCommittedPrefixAndTheTailInTheirInks)
{
    test::FakeClock clock;
    // The view has no installed appearance above it, so it draws with the same default palette
    // that is built here.
    const ShortPanelPalette palette;
    const QString committed = palette.transcriptInk().name();
    const QString provisional = palette.transcriptProvisionalInk().name();
    // With equal colours the searches below could not tell the two parts apart.
    ASSERT_NE(committed, provisional);

    // Two locked characters cover "a" and the whole emoji, leaving "<b>" as the tail. It has to be
    // escaped, or the label would take it for a bold tag and the characters would vanish from the
    // screen.
    TranscriptView view("a" + kFamily + "<b>", 2, true, false, english, clock);
    const QString html = view.textLabel()->text();
    EXPECT_TRUE(html.contains(QStringLiteral("color:%1\">a%2</span>").arg(committed, kFamily)))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("color:%1\">&lt;b&gt;</span>").arg(provisional)))
        << html.toStdString();

    view.setLockedTextLength(0);
    EXPECT_FALSE(view.textLabel()->text().contains(committed));
    // The text has five characters, so 50 is clamped and the whole of it takes the committed ink.
    view.setLockedTextLength(50);
    EXPECT_FALSE(view.textLabel()->text().contains(provisional));
    // The accessible name carries the plain text, free of spans and escapes.
    EXPECT_EQ(view.textLabel()->accessibleName(), "a" + kFamily + "<b>");
}

TEST(TranscriptView, CaretBlinksEvery530MillisecondsOnlyWhileActive)
{
    // The caret is lit in even 530 ms slots counted from the start of 2001 in UTC: 529 falls in
    // slot 0, 530 and 1059 in slot 1, and 1060 in slot 2. The phase thus depends on the wall time
    // and not on when the view became active.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_TRUE(TranscriptView::caretLit(reference));
    EXPECT_TRUE(TranscriptView::caretLit(reference.addMSecs(529)));
    EXPECT_FALSE(TranscriptView::caretLit(reference.addMSecs(530)));
    EXPECT_FALSE(TranscriptView::caretLit(reference.addMSecs(1059)));
    EXPECT_TRUE(TranscriptView::caretLit(reference.addMSecs(1060)));

    test::FakeClock clock;
    TranscriptView view(QString(), 0, false, false, english, clock);
    EXPECT_FALSE(view.isCaretShown());
    EXPECT_EQ(clock.pendingCalls(), 0u);

    view.setActive(true);
    EXPECT_TRUE(view.isCaretShown());
    // The fake clock may start in either phase, so the checks compare with this first reading. A
    // step of 530 ms crosses exactly one slot border from wherever it starts.
    const bool first = view.isCaretLit();
    EXPECT_EQ(first, TranscriptView::caretLit(clock.wallNow()));
    clock.advance(530ms);
    EXPECT_EQ(view.isCaretLit(), !first);
    clock.advance(530ms);
    EXPECT_EQ(view.isCaretLit(), first);

    view.setActive(false);
    EXPECT_FALSE(view.isCaretShown());
    EXPECT_EQ(clock.pendingCalls(), 0u) << "no ticking while capture is off";
}

TEST(TranscriptView, ScrollsToTheNewestLineWithoutAnyScrollChrome)
{
    test::FakeClock clock;
    TranscriptView view(QString(), 0, true, false, english, clock);
    // Narrow on purpose: the 128 characters set below must wrap to more lines than the strip can
    // hold.
    view.resize(220, TranscriptView::kStripHeight);
    view.show();
    flush();
    QScrollArea* scroller = view.scroller();
    EXPECT_EQ(scroller->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scroller->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scroller->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(scroller->viewport()->autoFillBackground());

    view.setText(QStringLiteral("今天的会议讨论了下个季度的计划，").repeated(8));
    flush();
    QScrollBar* bar = scroller->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the text is taller than the strip";
    // The bar is hidden, yet its range and value still drive the scrolling, so they tell where the
    // view stands.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(bar->isVisible());

    // The user may scroll up; the next change brings the end back.
    bar->setValue(0);
    view.setText(view.text() + QStringLiteral("结束"));
    flush();
    EXPECT_EQ(bar->value(), bar->maximum());

    // A style or a desktop preference that brings scroll bars back is undone.
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->setFrameShape(QFrame::StyledPanel);
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(scroller, &styleChange);
    EXPECT_EQ(scroller->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scroller->frameShape(), QFrame::NoFrame);
}

} // namespace
} // namespace velmora
