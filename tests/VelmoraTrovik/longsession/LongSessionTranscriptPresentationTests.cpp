/*
 * Feeds transcript pieces, previews, stored texts and insight results into a long-session model
 * and checks what its screen then shows or copies. Input enters through the owners returned by
 * test::owners() or through the structure object, and results are read back from the screen's
 * getters. The model runs on a fake clock, so the two-second layout throttle moves on when a test
 * advances that clock. Raw text, character count and blocks follow an append at once, while the
 * formatted text may lag behind. Table-driven tests reuse one screen, so a row starts from the
 * state its predecessor left.
 */
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/insights/InsightTestSupport.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/FakeClock.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/ScopedTestHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// One text in the three interface languages.
struct Texts {
    QString zhCN;
    QString zhTW;
    QString en;

    // A language other than the two Chinese ones falls through to the English text.
    QString in(AppLanguage language) const
    {
        return language == AppLanguage::zhCN ? zhCN : language == AppLanguage::zhTW ? zhTW : en;
    }
};

// GoogleTest builds a new fixture for each test, so the clock, settings, clipboard record and
// model start fresh every time.
class TranscriptPresentation : public ::testing::Test {
protected:
    TranscriptPresentation()
    {
        LongSessionViewModel::Environment environment = longSessionScreenEnvironment(*settings, clock);
        // Copies land in a list instead of the system clipboard, which lets a test check both the
        // text and the number of copies.
        environment.copyPlainText = [this](const QString& text) { copied.append(text); };
        screen = std::make_unique<test::ProjectedLongSessionModel>(
            home.root() + u"/LongSessions"_qs, std::move(environment));
    }

    // A text long enough for the formatter to cut it into paragraphs.
    static QString longText(QChar filler)
    {
        // Two sentences of 200 filler characters plus a full stop each, 402 characters in all and
        // none of them white space.
        return QString(200, filler) + u"。"_qs + QString(200, filler) + u"。"_qs;
    }

    // Declaration order matters here. The settings are made from settingsStore, so the store must
    // come first, and the screen comes last so that it is destroyed before the clock, the settings
    // and the list its callbacks use.
    ScopedTestHome home;
    FakeClock clock;
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    QStringList copied;
    std::unique_ptr<test::ProjectedLongSessionModel> screen;
    // What the coordinator does when a continuation appends text: each
    // owner of what was derived from the transcript hears it, in one change.
    void continuationAddedText()
    {
        // The batch has to be a named local: it lives to the end of the function and so spans both
        // calls below.
        const LongSessionSessionModel::ChangeBatch change(*screen);
        test::owners(*screen).insights().continuationAddedText();
        screen->structure().continuationAddedText();
    }
};

// A blank piece must leave no trace: no change signal, no new insight version, no empty block and
// no restart of the throttle.
TEST_F(TranscriptPresentation, APieceOfWhiteSpaceChangesNothing)
{
    test::owners(*screen).transcript().piecePublished(u"第一段。"_qs);
    QSignalSpy transcript(&screen->screen(), &LongSessionViewModel::transcriptChanged);
    const int version = screen->insights().insightDisplayVersion();
    clock.advance(500ms);
    test::owners(*screen).transcript().piecePublished(u" \n\t \n"_qs);
    EXPECT_EQ(transcript.count(), 0);
    EXPECT_EQ(screen->insights().insightDisplayVersion(), version);
    EXPECT_EQ(screen->transcriptBlocks(), QStringList { u"第一段。"_qs });
    // Three characters and the full stop; the blank piece adds nothing to the count.
    EXPECT_EQ(screen->rawCharCount(), 4);
    // The throttle still counts from the first piece.
    clock.advance(1600ms);
    // This piece comes 2100 ms after the first one but just 1600 ms after the blank one. Had the
    // blank piece restarted the window, the text would still be held back here.
    test::owners(*screen).transcript().piecePublished(u"第二段。"_qs);
    EXPECT_EQ(screen->formattedRawText(), u"第一段。第二段。"_qs);
}

// The first piece is laid out immediately and opens the window. Later pieces inside it reach the
// raw text, blocks and count, but not the formatted text.
TEST_F(TranscriptPresentation, PiecesWithinTwoSecondsWaitForTheNextLayout)
{
    const QString first = longText(u'甲');
    test::owners(*screen).transcript().piecePublished(first);
    EXPECT_EQ(screen->formattedRawText(), LongSessionRawFormatter::formatParagraphs(first));
    clock.advance(500ms);
    test::owners(*screen).transcript().piecePublished(u"  second piece\n"_qs);
    // The white space around a piece is trimmed and no separator is put in, so the piece follows
    // the first text directly.
    EXPECT_EQ(screen->rawText(), first + u"second piece"_qs);
    EXPECT_EQ(screen->formattedRawText(), LongSessionRawFormatter::formatParagraphs(first));
    // Each published piece forms a block of its own, even though the raw text runs them together.
    EXPECT_EQ(screen->transcriptBlocks(), (QStringList { first, u"second piece"_qs }));
    // White space is not counted: "second piece" has 12 characters but adds 11.
    EXPECT_EQ(screen->rawCharCount(), 402 + 11);
    // The phase observer lays an ended session out whole.
    test::drivePhase(*screen, LongSessionPhase::completed);
    EXPECT_EQ(screen->formattedRawText(), LongSessionRawFormatter::formatParagraphs(screen->rawText()));

    // After the window the next piece is laid out at once.
    test::owners(*screen).transcript().piecePublished(u"third"_qs);
    // No time has passed since the second piece, so the clock still stands at 500 ms, inside the
    // window the first piece opened.
    EXPECT_NE(screen->formattedRawText(), LongSessionRawFormatter::formatParagraphs(screen->rawText()));
    clock.advance(2s);
    // The clock now reads 2500 ms, so this append triggers a layout, which also takes in the held
    // "third".
    test::owners(*screen).transcript().piecePublished(u"fourth"_qs);
    EXPECT_EQ(screen->formattedRawText(), LongSessionRawFormatter::formatParagraphs(screen->rawText()));
}

// Once the user's own text has been taken, the formatter no longer shapes it, not even when a
// later append is laid out.
TEST_F(TranscriptPresentation, TheUsersLayoutIsShownVerbatimAfterAppends)
{
    // The single line feed and the long unbroken tail are what a pass through the formatter could
    // change, so a reflow would show up in the comparison.
    const QString edited = u"第一行\n第二行\n\n"_qs + longText(u'乙');
    test::owners(*screen).transcript().textTaken(edited);
    EXPECT_EQ(screen->formattedRawText(), edited);
    // Going past the window makes the next piece due for layout at once; inside it, the old text
    // would be shown whatever the layout rule.
    clock.advance(3s);
    test::owners(*screen).transcript().piecePublished(u"续录的一句。"_qs);
    EXPECT_EQ(screen->rawText(), edited + u"续录的一句。"_qs);
    EXPECT_EQ(screen->formattedRawText(), screen->rawText());
}

// Covers two ways to replace a transcript. A text taken from the user is split into blocks and
// ends the preview, while a stored document replaces the shown text unless it has fewer visible
// characters.
TEST_F(TranscriptPresentation, WholeTranscriptsReplaceTheShownOneOnlyWhenTheyShouldAndRestartTheThrottle)
{
    struct Case {
        const char* name;
        QString edited;
        QStringList blocks;
    };
    // Blocks are separated by blank lines, and a line holding just spaces counts as blank. A run
    // of several gives one split, and a block is trimmed, so " 四 " becomes "四".
    const Case cases[] = {
        { "blank lines split", u"一\n\n二\n三\n\n\n  \n\n 四 "_qs, { u"一"_qs, u"二\n三"_qs, u"四"_qs } },
        { "a line feed does not", u"甲\n乙"_qs, { u"甲\n乙"_qs } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A preview is set first so that the empty partial text below proves textTaken cleared it.
        test::owners(*screen).transcript().previewHeard(u"预览"_qs);
        test::owners(*screen).transcript().textTaken(c.edited);
        EXPECT_EQ(screen->transcriptBlocks(), c.blocks);
        EXPECT_EQ(screen->partialText(), QString());
    }

    const QString shown = u"abcdef"_qs;
    // The text left by the last row has two visible characters, so this one with six is longer and
    // is accepted.
    test::owners(*screen).transcript().storedSegmentsRead({ shown, shown });
    ASSERT_EQ(screen->rawText(), shown);
    EXPECT_EQ(screen->rawCharCount(), 6);
    struct Sync {
        const char* name;
        PublishedTranscriptAssembler::Document document;
        QString expectedRaw;
        QString expectedFormatted;
    };
    // The rows build on each other. "abc   de" is eight characters long but has five visible ones,
    // fewer than the six shown, so it is refused, as is the empty document. "uvwxyz" has six as
    // well and replaces the text; the last row then changes the layout alone.
    const Sync syncs[] = {
        { "shorter by visible characters", { u"abc   de"_qs, u"abc   de"_qs }, shown, shown },
        { "empty", { QString(), QString() }, shown, shown },
        { "same length, other text", { u"uvwxyz"_qs, u"uvwxyz"_qs }, u"uvwxyz"_qs, u"uvwxyz"_qs },
        { "same text, other layout", { u"uvwxyz"_qs, u"uvw\n\nxyz"_qs }, u"uvwxyz"_qs, u"uvw\n\nxyz"_qs },
    };
    for (const Sync& s : syncs) {
        SCOPED_TRACE(s.name);
        test::owners(*screen).transcript().storedSegmentsRead(s.document);
        EXPECT_EQ(screen->rawText(), s.expectedRaw);
        EXPECT_EQ(screen->formattedRawText(), s.expectedFormatted);
    }
    // Blocks come from the raw text here: the blank line in the formatted version does not split
    // them.
    EXPECT_EQ(screen->transcriptBlocks(), QStringList { u"uvwxyz"_qs });

    // The replacement restarted the 2 seconds: an append right after waits.
    clock.advance(1s);
    test::owners(*screen).transcript().piecePublished(u"next"_qs);
    EXPECT_EQ(screen->formattedRawText(), u"uvw\n\nxyz"_qs);
    // The count does not wait for the layout: six characters plus the four of "next".
    EXPECT_EQ(screen->rawCharCount(), 10);
}

// For a live session the phase decides whether a partial line stays. The file and unknown rows
// keep theirs even in an ended phase.
TEST_F(TranscriptPresentation, APartialLineIsKeptWhileLiveAndDuringAFileImport)
{
    struct Case {
        LongSessionSessionOrigin origin;
        LongSessionPhase phase;
        bool kept;
    };
    // The third and fifth rows share the completed phase and differ just in origin, which shows
    // that the phase alone does not decide.
    const Case cases[] = {
        { LongSessionSessionOrigin::live, LongSessionPhase::recording, true },
        { LongSessionSessionOrigin::live, LongSessionPhase::draining, true },
        { LongSessionSessionOrigin::live, LongSessionPhase::completed, false },
        { LongSessionSessionOrigin::live, LongSessionPhase::idle, false },
        { LongSessionSessionOrigin::file, LongSessionPhase::completed, true },
        { LongSessionSessionOrigin::unknown, LongSessionPhase::failed, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.origin) << '/' << static_cast<int>(c.phase));
        // Ends the preview of the previous row, so a kept text cannot be a leftover from it.
        test::owners(*screen).transcript().previewEnded();
        test::owners(*screen).binding().storedSessionShown(c.origin);
        test::drivePhase(*screen, c.phase);
        test::owners(*screen).transcript().previewHeard(u"正在识别"_qs);
        EXPECT_EQ(screen->partialText(), c.kept ? u"正在识别"_qs : QString());
    }
}

// The overlap between the end of the transcript and the start of the partial is cut, and a partial
// already contained in the recent transcript yields nothing.
TEST(NovelPartial, OnlyWhatTheTranscriptDoesNotEndWithIsShown)
{
    struct Case {
        const char* name;
        QString raw;
        QString partial;
        QString expected;
    };
    const QString budget = u"First we met. We will review the budget."_qs;
    // Three shared characters, the "mma" of "gamma" and "mmaX", are too few to count as an
    // overlap, while the four of "讨论预算" are enough. Punctuation and spaces left after the cut go
    // too: "friday ok; then test" becomes "then test".
    const Case cases[] = {
        { "an overlap is cut", budget, u"review the budget. Next we hire"_qs, u"Next we hire"_qs },
        { "already at the end", budget, u"the budget."_qs, QString() },
        { "inside the window", budget, u"We will review"_qs, QString() },
        { "three characters are chance", u"alpha beta gamma"_qs, u"mmaX delta"_qs, u"mmaX delta"_qs },
        { "Chinese", u"开会了。讨论预算。"_qs, u"讨论预算。下一步是招聘"_qs, u"下一步是招聘"_qs },
        { "case and punctuation are ignored", u"Ship it on FRIDAY, ok"_qs, u"friday ok; then test"_qs,
            u"then test"_qs },
        { "no transcript", u"  "_qs, u" 你好 "_qs, u"你好"_qs },
        { "no partial", budget, u" \n"_qs, QString() },
        { "punctuation only", budget, u"……！"_qs, QString() },
        { "nothing shared", budget, u"Totally new words"_qs, u"Totally new words"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LongSessionViewModel::novelPartialForDisplay(c.raw, c.partial), c.expected);
    }
    // Only the transcript's end is compared: text far back does not count.
    const QString longRaw = u"Next we hire. "_qs + QString(400, u'x') + u" done."_qs;
    // The same words open the transcript, but more than 400 characters before its end, so the
    // partial is shown in full.
    EXPECT_EQ(LongSessionViewModel::novelPartialForDisplay(longRaw, u"Next we hire"_qs), u"Next we hire"_qs);
}

// An imported file's partial is reduced to what the transcript does not yet hold. A live one is
// shown as heard, even when it repeats the transcript's end or is bare punctuation.
TEST_F(TranscriptPresentation, TheShownPartialDependsOnTheOrigin)
{
    test::owners(*screen).transcript().piecePublished(u"We will review the budget."_qs);
    struct Case {
        LongSessionSessionOrigin origin;
        QString partial;
        QString expected;
    };
    const Case cases[] = {
        { LongSessionSessionOrigin::file, u"review the budget. Next we hire"_qs, u"Next we hire"_qs },
        { LongSessionSessionOrigin::file, u"。！"_qs, QString() },
        { LongSessionSessionOrigin::live, u"。！"_qs, u"。！"_qs },
        { LongSessionSessionOrigin::live, u"review the budget."_qs, u"review the budget."_qs },
    };
    // Recording is a phase in which a live partial is kept; in an ended one the live rows would
    // have nothing to show.
    test::drivePhase(*screen, LongSessionPhase::recording);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partial.toStdString());
        test::owners(*screen).binding().storedSessionShown(c.origin);
        test::owners(*screen).transcript().previewEnded();
        test::owners(*screen).transcript().previewHeard(c.partial);
        EXPECT_EQ(screen->displayPartialText(), c.expected);
    }
    // A long live partial is shown in paragraphs.
    test::owners(*screen).transcript().previewHeard(longText(u'丙'));
    // The last row left the origin live. The new preview replaces the earlier one without
    // previewEnded being called.
    EXPECT_EQ(screen->displayPartialText(), LongSessionRawFormatter::formatParagraphs(longText(u'丙')));
}

// An empty screen copies nothing. Otherwise the transcript goes out with its trimmed partial on a
// line of its own, and the primary copy chooses between the draft and that transcript.
TEST_F(TranscriptPresentation, CopyingPutsPlainTextOnTheClipboardOnlyWhenThereIsSome)
{
    screen->copyTranscriptToPasteboard();
    screen->copyStructuredToPasteboard();
    screen->copyPrimaryToPasteboard();
    EXPECT_TRUE(copied.isEmpty());

    test::owners(*screen).binding().storedSessionShown(LongSessionSessionOrigin::live);
    test::drivePhase(*screen, LongSessionPhase::recording);
    test::owners(*screen).transcript().piecePublished(longText(u'丁'));
    clock.advance(100ms);
    // Sent 100 ms after the first piece, so the throttle holds it back from the formatted text
    // until the copy.
    test::owners(*screen).transcript().piecePublished(u"尾句。"_qs);
    test::owners(*screen).transcript().previewHeard(u" 还在说 "_qs);
    screen->copyTranscriptToPasteboard();
    // The held-back piece is laid out before the copy.
    EXPECT_EQ(copied,
        QStringList { LongSessionRawFormatter::formatParagraphs(screen->rawText()) + u"\n还在说"_qs });

    struct Case {
        const char* name;
        QString draft;
        StructureUIPhase phase;
        bool structured;
    };
    // The draft wins when its phase is completed or partial and it is not blank; the other rows
    // fall back to the transcript.
    const Case cases[] = {
        { "a complete draft", u" 整理稿 "_qs, StructureUIPhase::completed, true },
        { "a partial draft", u"整理稿"_qs, StructureUIPhase::partial, true },
        { "a blank complete draft", u" \n "_qs, StructureUIPhase::completed, false },
        { "a failed draft", u"整理稿"_qs, StructureUIPhase::failed, false },
        { "a running draft", u"整理稿"_qs, StructureUIPhase::running, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The static rule is checked first, then the same choice is checked through a real copy,
        // so the two cannot drift apart.
        EXPECT_EQ(LongSessionViewModel::primaryCopyIsStructured(c.draft, c.phase), c.structured);
        test::driveStructure(screen->structure(), c.phase, c.draft);
        copied.clear();
        screen->copyPrimaryToPasteboard();
        ASSERT_EQ(copied.size(), 1);
        // The draft is copied trimmed, which is why the first row's " 整理稿 " loses its spaces.
        EXPECT_EQ(copied.first(), c.structured ? u"整理稿"_qs : screen->formattedRawText() + u"\n还在说"_qs);
    }
}

// A blocked start does not imply a reason: missing text gives one, a running pass gives none.
TEST_F(TranscriptPresentation, StructuringNeedsTextAndNoRunningPass)
{
    EXPECT_FALSE(screen->canStartStructure());
    EXPECT_EQ(screen->structureBlockedReason(AppLanguage::en), u"No transcript to structure"_qs);
    test::owners(*screen).binding().storedSessionShown(LongSessionSessionOrigin::file);
    // No piece has been published; with a file origin the preview alone is text enough to start.
    test::owners(*screen).transcript().previewHeard(u"只有预览"_qs);
    EXPECT_TRUE(screen->canStartStructure());
    EXPECT_EQ(screen->structureBlockedReason(AppLanguage::en), std::nullopt);
    screen->structure().runStarted(false);
    EXPECT_FALSE(screen->canStartStructure());
    EXPECT_EQ(screen->structureBlockedReason(AppLanguage::en), std::nullopt);
}

// A continuation marks insights and draft as out of date, but has nothing to mark when neither
// exists. Each kind of insight content is tried alone.
TEST_F(TranscriptPresentation, AContinuationMarksOnlyWhatExists)
{
    continuationAddedText();
    EXPECT_FALSE(screen->insightSourceStale());
    EXPECT_EQ(screen->structureStatusLabel(), QString());

    const Texts label { u"尚未包含本次续录"_qs, u"尚未包含本次續錄"_qs,
        u"Does not yet include this recording"_qs };
    struct Case {
        const char* name;
        std::function<void(LongSessionSessionModel&)> content;
    };
    const Case cases[] = {
        { "rolling items",
            [](LongSessionSessionModel& s) {
                // One default-built item suffices, since what counts is that an item exists.
                test::owners(s).insights().windowCardsAccepted(std::nullopt, { LongSessionInsightItem {} });
            } },
        { "final items",
            [](LongSessionSessionModel& s) {
                // Notes that quote the transcript shown.
                const QString quote = u"接口下周三冻结。"_qs;
                // The transcript must be in place before the run completes, because the item
                // quotes it and s.rawText() is passed along as the source.
                test::owners(s).transcript().transcriptRead(LongSessionRawPresentation(quote, false));
                LongSessionInsightState state;
                state.phase = u"completed"_qs;
                state.finalItems = QList<LongSessionInsightItem> { quotedItem(1, u"要点"_qs, QString(), quote,
                    0, LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1) };
                test::owners(s).insights().finalRunCompleted(state, s.rawText(), std::nullopt);
                // Guards the row's premise that the final item was accepted. A failing ASSERT
                // leaves this lambda, not the whole test.
                ASSERT_FALSE(s.insights().insightFinalItems().isEmpty());
            } },
        { "a summary",
            [](LongSessionSessionModel& s) {
                LongSessionInsightState state;
                state.summary = u"总结"_qs;
                test::owners(s).insights().overviewRetried(state);
            } },
        { "an overview",
            [](LongSessionSessionModel& s) {
                // Even a default-built overview counts as content that can go stale.
                test::owners(s).insights().overviewRetryProgressed(LongSessionOverviewState {});
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts an empty insight state in place, so staleness from the row before does not carry
        // over.
        test::owners(*screen).insights().storedInsightsShown(std::nullopt, screen->rawText(), false);
        c.content(*screen);
        // Read after the content is set, so the increase measured below belongs to the
        // continuation alone.
        const int version = screen->insights().insightDisplayVersion();
        continuationAddedText();
        EXPECT_TRUE(screen->insightSourceStale());
        EXPECT_GT(screen->insights().insightDisplayVersion(), version);
    }
    screen->structure().draftEditSaved(u"整理稿"_qs);
    continuationAddedText();
    for (const AppLanguage lang : kAllAppLanguages) {
        SCOPED_TRACE(toString(lang).toStdString());
        // The label must follow the language setting without another continuation being reported.
        settings->setAppLanguageRaw(toString(lang));
        EXPECT_EQ(screen->structureStatusLabel(), label.in(lang));
    }
}

// After a reset the next session must not inherit the old texts, items or layout window.
TEST_F(TranscriptPresentation, AResetClearsTheTextsAndTheThrottle)
{
    test::owners(*screen).transcript().piecePublished(u"一句话。"_qs);
    clock.advance(100ms);
    test::owners(*screen).transcript().piecePublished(u"又一句。"_qs);
    test::owners(*screen).insights().windowCardsAccepted(std::nullopt, { LongSessionInsightItem {} });
    // The clock stays at 100 ms from here on, so a surviving window would still hold back the next
    // piece and leave the formatted text empty.
    test::owners(*screen).sessionForgotten();
    EXPECT_EQ(screen->rawText(), QString());
    EXPECT_EQ(screen->formattedRawText(), QString());
    EXPECT_EQ(screen->rawCharCount(), 0);
    EXPECT_TRUE(screen->insightItems().isEmpty());
    // The next piece is laid out at once, also within 2 seconds.
    test::owners(*screen).transcript().piecePublished(longText(u'戊'));
    EXPECT_EQ(screen->formattedRawText(), LongSessionRawFormatter::formatParagraphs(longText(u'戊')));
}

} // namespace
} // namespace velmora::test
