/*
 * Checks the rules that turn the workbench's view state and inputs into what is shown, without
 * building a window. Fields carries what the view keeps, such as drafts, focus and open dialogs;
 * Inputs carries what it is given, such as page, phase and texts. Both are plain values passed to
 * the predicates in P, so a test sets a few members, calls a predicate and compares the result.
 * The tables change little from a shared starting point, which ties a failing row to one rule.
 */
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplit.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <functional>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace P = LongSessionWorkbenchPredicates;
using Fields = LongSessionWorkbenchState::Fields;
using Inputs = LongSessionWorkbenchInputs;

// Inputs for a bound session whose raw text may be edited. Members not set here keep their
// defaults, among them the display mode, which gives the standard layout, so a test changes just
// what it is about.
Inputs workspace(LongSessionPhase phase = LongSessionPhase::completed)
{
    Inputs in;
    in.page = WorkbenchPage::workspace;
    in.phase = phase;
    in.sessionBound = true;
    in.rawEditingAllowed = true;
    return in;
}

TEST(WorkbenchPredicateTest, TheSurfaceByState)
{
    // The state is left at its default in the rows below, so what differs between their surfaces
    // comes from the inputs alone.
    struct Case {
        const char* name;
        Inputs in;
        Fields state;
        P::PageArea page;
        int padding;
        bool blocked;
        bool plain;
        P::Titlebar titlebar;
        bool fileHeader;
    };
    Inputs confirming;
    confirming.page = WorkbenchPage::recordingConfirmation;
    confirming.releaseAvailable = true;
    Inputs history = workspace();
    history.showingHistory = true;
    Inputs draining = workspace(LongSessionPhase::draining);
    draining.mode = LongSessionMode::file;
    Inputs staged = workspace(LongSessionPhase::idle);
    staged.mode = LongSessionMode::file;
    staged.pendingImportURL = QStringLiteral("/tmp/talk.mp3");
    // Compared with the plain recording row, the settings request keeps the page area and padding,
    // but blocks the page and turns the last titlebar value from true to false.
    Inputs recordingUnderSettings = workspace(LongSessionPhase::recording);
    recordingUnderSettings.settingsOverlayRequested = true;
    Inputs minimal = workspace();
    minimal.displayModeStorage = QStringLiteral("anything");
    // Copied after the import URL is set, so it differs from the staged row in display mode alone:
    // the area goes from workspace to minimal and the padding from 16 to 0, while the titlebar and
    // the file header stay the same.
    Inputs stagedInTheSimpleLayout = staged;
    stagedInTheSimpleLayout.displayModeStorage = QStringLiteral("minimal");
    using T = P::TitlebarContent;
    const Case cases[] = {
        { "record start over home", confirming, {}, P::PageArea::home, 0, true, false,
            { T::recordingControls, 40, false }, false },
        { "history", history, {}, P::PageArea::history, 16, false, false, { T::recordingControls, 40, false },
            false },
        { "completed, standard layout", workspace(), {}, P::PageArea::workspace, 16, false, true,
            { T::documentTitlebar, 52, true }, false },
        { "recording", workspace(LongSessionPhase::recording), {}, P::PageArea::workspace, 16, false, false,
            { T::recordingControls, 40, true }, false },
        { "recording under settings", recordingUnderSettings, {}, P::PageArea::workspace, 16, true, false,
            { T::recordingControls, 40, false }, false },
        { "draining import", draining, {}, P::PageArea::workspace, 16, false, false,
            { T::recordingControls, 40, false }, true },
        { "staged import", staged, {}, P::PageArea::workspace, 16, false, false,
            { T::recordingControls, 40, false }, true },
        { "an unknown display mode is simple", minimal, {}, P::PageArea::minimal, 0, false, true,
            { T::documentTitlebar, 52, true }, false },
        { "staged import in the simple layout", stagedInTheSimpleLayout, {}, P::PageArea::minimal, 0, false,
            false, { T::recordingControls, 40, false }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const P::Surface s = P::surface(c.state, c.in);
        EXPECT_EQ(s.page, c.page);
        EXPECT_EQ(s.horizontalPadding, c.padding);
        EXPECT_EQ(s.pageBlocked, c.blocked);
        EXPECT_EQ(s.plainBackground, c.plain);
        EXPECT_EQ(s.titlebar, c.titlebar);
        EXPECT_EQ(s.showsFileOperationHeader, c.fileHeader);
    }
    const P::Surface start = P::surface({}, confirming);
    // The layer must exist before its z is read, so a missing one ends the test here instead of
    // being dereferenced.
    ASSERT_TRUE(start.layer(P::Overlay::preparation));
    EXPECT_EQ(start.layer(P::Overlay::preparation)->z, 80);
    EXPECT_TRUE(start.has(P::Overlay::floatingUpdateControl));
    // The inputs are a completed session that would get the document titlebar in the workspace;
    // showing the history is enough to take it away.
    EXPECT_FALSE(P::supportsMinimalLongSession(history));
    EXPECT_FALSE(P::isMinimalLongSession(history));
    EXPECT_FALSE(P::usesDocumentTitlebar(history));

    Fields moving;
    // The list is empty on purpose of the check: a non-null pointer opens the move dialog,
    // whatever the number of items.
    moving.pendingMoveItems = std::make_shared<const QList<LongSessionTranscriptStore::HistoryItem>>();
    moving.isHistorySelecting = true;
    moving.moveCompletedToast = QStringLiteral("Moved");
    Inputs noticed = workspace();
    noticed.updateStatusMessage = QStringLiteral("Updated");
    const P::Surface over = P::surface(moving, noticed);
    EXPECT_EQ(over.layer(P::Overlay::moveToFolder)->z, 90);
    // Selecting is switched on in the state, yet no bar appears with the workspace showing and the
    // move dialog open.
    EXPECT_FALSE(over.has(P::Overlay::selectionBar));
    // Both notices let pointer input through to what lies beneath them, so a message on screen
    // does not stop the person from working.
    EXPECT_FALSE(over.layer(P::Overlay::moveNotice)->takesPointer);
    EXPECT_FALSE(over.layer(P::Overlay::updateNotice)->takesPointer);
    EXPECT_TRUE(over.pageBlocked);
}

TEST(WorkbenchPredicateTest, TheLeftColumnCollapsesAtSixtyFourPoints)
{
    // The collapsed rail is shown up to 64 points, the pane from 65.
    EXPECT_TRUE(LongSessionWorkspaceSplit::isCollapsed(1000, 0.064));
    // The second argument is a share of the first: 1000 × 0.064 is 64 points and still collapsed,
    // 1000 × 0.065 is 65 and open.
    EXPECT_FALSE(LongSessionWorkspaceSplit::isCollapsed(1000, 0.065));
}

TEST(WorkbenchPredicateTest, InsightPurposeSelection)
{
    // The manual note row has finished text and live insights on, so it shows that being a manual
    // note outweighs both. A live session is judged by the live insights setting even with no
    // text, a finished one by whether its draft holds more than whitespace.
    struct Case {
        const char* name;
        bool manualNote;
        LongSessionPhase phase;
        bool liveInsights;
        QString raw;
        bool expected;
    };
    const Case cases[] = {
        { "a manual note", true, LongSessionPhase::completed, true, QStringLiteral("text"), false },
        { "live, live insights off", false, LongSessionPhase::recording, false, QString(), false },
        { "live, live insights on", false, LongSessionPhase::recording, true, QString(), true },
        { "finished with text", false, LongSessionPhase::completed, false, QStringLiteral(" a "), true },
        { "finished, only whitespace", false, LongSessionPhase::completed, false, QStringLiteral(" \n\t"),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = workspace(c.phase);
        in.isManualNote = c.manualNote;
        in.liveInsightsEnabled = c.liveInsights;
        Fields state;
        state.rawEditDraft = c.raw;
        EXPECT_EQ(P::needsInsightPurposeSelection(state, in), c.expected);
    }
    // The same inputs as the live row that asks for a purpose, plus a chosen one, which ends the
    // asking.
    Inputs chosen = workspace(LongSessionPhase::recording);
    chosen.liveInsightsEnabled = true;
    chosen.insightPromptPurpose = LongSessionPromptPurpose::personal;
    EXPECT_FALSE(P::needsInsightPurposeSelection({}, chosen));
    // An empty error text yields no display text at all, so no blank failure line results.
    chosen.insightError = QString();
    EXPECT_FALSE(P::insightFailureDisplayText(chosen));
    chosen.insightError = QStringLiteral("failed");
    EXPECT_EQ(P::insightFailureDisplayText(chosen), QStringLiteral("failed"));
}

TEST(WorkbenchPredicateTest, TheDraftUsedForActionsAndReplacingTheOriginal)
{
    Inputs in = workspace();
    in.structuredText = QStringLiteral("model draft");
    in.structurePhase = StructureUIPhase::completed;
    Fields untouched;
    EXPECT_EQ(P::currentStructuredForActions(untouched, in), QStringLiteral("model draft"));
    Fields typed;
    // A single space is a draft like any other here: it replaces the model's text and is returned
    // untrimmed.
    typed.structuredEditDraft = QStringLiteral(" ");
    EXPECT_EQ(P::currentStructuredForActions(typed, in), QStringLiteral(" "));
    Fields focused;
    focused.structuredEditorFocused = true;
    // Focus makes the draft count even when none was typed, so the model's text is not used.
    // QString() equals any empty string, so this checks for emptiness, not for null.
    EXPECT_EQ(P::currentStructuredForActions(focused, in), QString());

    EXPECT_TRUE(P::canReplaceOriginalWithStructured(untouched, in));
    // The model's text is still present in these phases, so the refusal comes from the phase
    // alone.
    for (const StructureUIPhase phase :
        { StructureUIPhase::running, StructureUIPhase::failed, StructureUIPhase::cancelled }) {
        in.structurePhase = phase;
        EXPECT_FALSE(P::canReplaceOriginalWithStructured(untouched, in)) << int(phase);
    }
    // The loop leaves the phase at cancelled, so it has to be set again before the next checks.
    in.structurePhase = StructureUIPhase::partial;
    EXPECT_TRUE(P::canReplaceOriginalWithStructured(untouched, in));
    // The typed space hides the model's text, and what is left is blank, so there is nothing to
    // replace the original with.
    EXPECT_FALSE(P::canReplaceOriginalWithStructured(typed, in)) << "a blank draft";

    // The raw text for actions is the draft only while it may be edited.
    Fields draft;
    draft.rawEditDraft = QStringLiteral("edited");
    in.formattedRawText = QStringLiteral("shown");
    EXPECT_EQ(P::currentRawForActions(draft, in), QStringLiteral("edited"));
    // Raw editing is still allowed in the inputs; the recording phase by itself makes the shown
    // text win over the draft.
    in.phase = LongSessionPhase::recording;
    EXPECT_EQ(P::currentRawForActions(draft, in), QStringLiteral("shown"));
}

TEST(WorkbenchPredicateTest, UsageGuideGates)
{
    // The smallest inputs that present the guide: the page is home by default and one flag is set.
    // The gates below start from here.
    Inputs home;
    home.hasFinishedInitialHistoryLoad = true;
    EXPECT_TRUE(P::isUsageGuidePresented({}, home));
    EXPECT_TRUE(P::isBlockingOverlayPresented({}, home));
    struct Gate {
        const char* name;
        // Takes both values because some gates sit in the view's state and others in the inputs.
        std::function<void(Fields&, Inputs&)> apply;
    };
    const Gate gates[] = {
        { "intro seen", [](Fields&, Inputs& in) { in.usageGuideIntroSeen = true; } },
        { "first load not finished", [](Fields&, Inputs& in) { in.hasFinishedInitialHistoryLoad = false; } },
        { "history loading", [](Fields&, Inputs& in) { in.isLoadingHistory = true; } },
        { "settings", [](Fields&, Inputs& in) { in.settingsOverlayRequested = true; } },
        { "folder manager", [](Fields& f, Inputs&) { f.isFolderManagerPresented = true; } },
        { "move dialog",
            [](Fields& f, Inputs&) {
                f.pendingMoveItems = std::make_shared<const QList<LongSessionHistoryItem>>();
            } },
        { "idea museum", [](Fields& f, Inputs&) { f.showsDiziRedizo = true; } },
        { "not home", [](Fields&, Inputs& in) { in.page = WorkbenchPage::workspace; } },
    };
    for (const Gate& gate : gates) {
        // Fresh copies keep a gate from leaking into the next row, where it could hide one that
        // has no effect.
        Fields state;
        Inputs in = home;
        gate.apply(state, in);
        EXPECT_FALSE(P::isUsageGuidePresented(state, in)) << gate.name;
    }
}

} // namespace
} // namespace velmora
