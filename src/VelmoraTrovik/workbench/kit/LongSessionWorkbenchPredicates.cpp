/*
 * Decides what the workbench shows from a snapshot of plain values and the workbench state's
 * fields. The snapshot is filled from the view model and the navigation; the predicates then work
 * on it without changing anything, so equal inputs give equal answers. They build on one another,
 * and surface() combines them into one description of page area, title bar and overlays. A changed
 * condition in a small predicate therefore also moves whatever is derived from it.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

// Draining counts as live here, though capturing has ended; isLiveCapturingOrPaused leaves it out.
// Choose between the two by whether the draining phase should matter.
bool LongSessionWorkbenchInputs::isLiveActive() const
{
    return phase == LongSessionPhase::recording || phase == LongSessionPhase::paused
        || phase == LongSessionPhase::draining;
}

LongSessionWorkbenchInputs LongSessionWorkbenchInputs::read(
    const LongSessionViewModel& screen, const WorkbenchNavigation& navigation)
{
    // Values that come from neither source, such as settingsOverlayRequested, displayModeStorage
    // and updateStatusMessage, keep the struct's defaults here. Predicates that read them answer
    // from those defaults until the caller sets them.
    LongSessionWorkbenchInputs in;
    in.page = navigation.page();
    in.phase = screen.phase();
    in.mode = screen.mode();
    in.showingHistory = navigation.showingHistory();
    in.isOpeningHistoricalSession = screen.isOpeningHistoricalSession();
    in.sessionBound = screen.sessionBound();
    in.isManualNote = screen.isManualNote();
    in.isDeletingSession = screen.isDeletingSession();
    in.rawEditingAllowed = screen.rawEditingAllowed();
    in.hasFinishedInitialHistoryLoad = screen.history().historyBrowsing().hasFinishedInitialHistoryLoad;
    in.isLoadingHistory = screen.history().historyBrowsing().isLoadingHistory;
    in.liveInsightsEnabled = screen.liveInsightsEnabled();
    in.pendingImportURL = screen.pendingImportURL();
    in.structurePhase = screen.structurePhase();
    in.structuredText = screen.structuredText();
    in.formattedRawText = screen.formattedRawText();
    in.insightPromptPurpose = screen.insightPromptPurpose();
    in.hasDisplayedInsightItems = !screen.insights().displayedInsightItems().isEmpty();
    in.insightSummaryDisplayText = screen.insights().insightSummaryDisplayText();
    in.insightError = screen.insightError();
    return in;
}

namespace LongSessionWorkbenchPredicates {

namespace {

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

bool isLiveCapturingOrPaused(const Inputs& in)
{
    return in.phase == LongSessionPhase::recording || in.phase == LongSessionPhase::paused;
}

bool isHomePreparationPresented(const Inputs& in)
{
    return in.page == WorkbenchPage::recordingConfirmation || in.page == WorkbenchPage::importFile;
}

bool supportsMinimalLongSession(const Inputs& in)
{
    return in.page == WorkbenchPage::workspace && !in.showingHistory;
}

// A settings request switches the simple layout off, so surface() then picks an ordinary page area
// to lie behind the settings.
bool isMinimalLongSession(const Inputs& in)
{
    // Any stored text but exactly "standard" picks the simple layout.
    return !in.settingsOverlayRequested && supportsMinimalLongSession(in)
        && in.displayModeStorage != QStringLiteral("standard");
}

bool usesDocumentTitlebar(const Inputs& in)
{
    // These exclusions come first and outweigh the phase: a completed record does not get the
    // document title bar while another session is opening or an import is pending.
    if (!supportsMinimalLongSession(in) || in.isLiveActive() || in.isOpeningHistoricalSession
        || in.pendingImportURL)
        return false;
    return in.sessionBound || in.isManualNote || in.phase == LongSessionPhase::completed
        || in.phase == LongSessionPhase::incomplete || in.phase == LongSessionPhase::failed;
}

// Waits for the first history load to finish, so the guide does not appear over a list still being
// filled. Its conditions also rule out the preparation pages, settings, folder manager and move
// prompt, so it never shares the overlay list with them.
bool isUsageGuidePresented(const Fields& state, const Inputs& in)
{
    return !in.usageGuideIntroSeen && !state.showsDiziRedizo && in.page == WorkbenchPage::home
        && in.hasFinishedInitialHistoryLoad && !in.isLoadingHistory && !in.settingsOverlayRequested
        && !state.isFolderManagerPresented && !state.pendingMoveItems;
}

bool isBlockingOverlayPresented(const Fields& state, const Inputs& in)
{
    return isHomePreparationPresented(in) || in.settingsOverlayRequested || state.isFolderManagerPresented
        || state.pendingMoveItems != nullptr || isUsageGuidePresented(state, in);
}

bool showStructurePanel(const Inputs& in)
{
    // A run that has produced no text yet already shows the panel, and so does text left over in
    // the idle phase; text of spaces alone does not count.
    return in.structurePhase != StructureUIPhase::idle || !blank(in.structuredText);
}

// The chosen tab alone is not enough: it may still say structured when there is nothing structured
// to show, and the raw text is then the active document.
bool activeDocumentIsStructured(const Fields& state, const Inputs& in)
{
    return !in.isManualNote && showStructurePanel(in)
        && state.minimalDocumentTab == LongSessionWorkbenchState::MinimalDocumentTab::structured;
}

QString currentRawForActions(const Fields& state, const Inputs& in)
{
    // The condition covers both tests together: the draft is used only when the record is not live
    // and editing is allowed.
    return !in.isLiveActive() && in.rawEditingAllowed ? state.rawEditDraft : in.formattedRawText;
}

QString currentStructuredForActions(const Fields& state, const Inputs& in)
{
    // Tells an editor never filled from one emptied by the user. With draft and baseline both
    // empty and no focus, the screen's text is used. With baseline "abc" and an empty draft, the
    // empty draft is returned, so a deliberate clearing is respected.
    const bool untouched = !state.structuredEditorFocused
        && state.structuredEditDraft == state.structuredEditBaseline && blank(state.structuredEditDraft);
    return untouched ? in.structuredText : state.structuredEditDraft;
}

bool activeDocumentCanEdit(const Fields& state, const Inputs& in)
{
    if (activeDocumentIsStructured(state, in)) {
        // Tests the screen's text and not the draft, so emptying the editor does not end the right
        // to edit.
        return in.structurePhase != StructureUIPhase::running && !blank(in.structuredText)
            && !in.isDeletingSession;
    }
    return !in.isLiveActive() && in.rawEditingAllowed;
}

// Judges the text as the user would apply it, draft included, so clearing the structured draft
// turns the replacement off. A partial result is enough.
bool canReplaceOriginalWithStructured(const Fields& state, const Inputs& in)
{
    return !in.isManualNote && !in.isDeletingSession && !in.isLiveActive() && !in.isOpeningHistoricalSession
        && in.rawEditingAllowed
        && (in.structurePhase == StructureUIPhase::completed
            || in.structurePhase == StructureUIPhase::partial)
        && !blank(currentStructuredForActions(state, in));
}

bool needsInsightPurposeSelection(const Fields& state, const Inputs& in)
{
    if (in.isManualNote || in.hasDisplayedInsightItems || in.insightSummaryDisplayText)
        return false;
    // Live insights being off matters only during a live record; a finished one can still ask for
    // a purpose.
    if (!(in.liveInsightsEnabled || !in.isLiveActive()) || in.insightPromptPurpose)
        return false;
    // A live record may ask before any text has arrived, while a finished one needs text to work
    // on.
    return in.isLiveActive() || !blank(currentRawForActions(state, in));
}

std::optional<QString> insightFailureDisplayText(const Inputs& in)
{
    // An empty error becomes no value, so callers need to test only whether there is one.
    if (in.insightError && !in.insightError->isEmpty())
        return in.insightError;
    return std::nullopt;
}

bool Surface::has(Overlay overlay) const
{
    return layer(overlay).has_value();
}

std::optional<OverlayLayer> Surface::layer(Overlay overlay) const
{
    // Gives the first match, which is enough because surface() adds each kind of overlay at most
    // once.
    for (const OverlayLayer& layer : overlays) {
        if (layer.overlay == overlay)
            return layer;
    }
    return std::nullopt;
}

Surface surface(const Fields& state, const Inputs& in)
{
    Surface out;
    const bool blocking = isBlockingOverlayPresented(state, in);
    const bool preparation = isHomePreparationPresented(in);
    // The order of the tests decides. The simple layout comes first and so stays while a
    // historical session is opening; the opening area is reached only outside it.
    if (isMinimalLongSession(in)) {
        out.page = PageArea::minimal;
    } else if (in.page == WorkbenchPage::home || preparation) {
        out.page = PageArea::home;
    } else if (in.showingHistory) {
        out.page = PageArea::history;
    } else if (in.isOpeningHistoricalSession) {
        out.page = PageArea::opening;
    } else {
        out.page = PageArea::workspace;
    }
    // Covers the history, opening and workspace areas; home and the simple layout keep the default
    // padding.
    if (out.page != PageArea::minimal && in.page == WorkbenchPage::workspace) {
        out.horizontalPadding = 16;
        out.bottomPadding = 14;
    }
    out.pageBlocked = blocking;
    out.plainBackground = usesDocumentTitlebar(in);
    out.showsFileOperationHeader = (out.page == PageArea::workspace || out.page == PageArea::minimal)
        && in.mode == LongSessionMode::file
        && (in.phase == LongSessionPhase::draining || in.pendingImportURL);
    if (usesDocumentTitlebar(in)) {
        out.titlebar = { TitlebarContent::documentTitlebar, 52, !blocking };
    } else {
        const bool fileStaged = in.mode == LongSessionMode::file
            && (in.phase == LongSessionPhase::draining || in.pendingImportURL);
        out.titlebar = { TitlebarContent::recordingControls, 40,
            supportsMinimalLongSession(in) && !blocking && !in.isOpeningHistoricalSession && !fileStaged };
    }
    // Preparation stays listed under a settings request but with its last value false: the import
    // page with settings open gives preparation with 80 and false, then settings with 100 and
    // true.
    if (preparation)
        out.overlays.append({ Overlay::preparation, 80, !in.settingsOverlayRequested });
    if (isUsageGuidePresented(state, in))
        out.overlays.append({ Overlay::usageGuide, 0, true });
    if (in.settingsOverlayRequested)
        out.overlays.append({ Overlay::settings, 100, true });
    if (state.isFolderManagerPresented)
        out.overlays.append({ Overlay::folderManager, 95, true });
    if (state.pendingMoveItems)
        out.overlays.append({ Overlay::moveToFolder, 90, true });
    // The selection bar gives way while items wait to be moved and returns afterwards if selecting
    // is still on.
    if (state.isHistorySelecting && !state.pendingMoveItems)
        out.overlays.append({ Overlay::selectionBar, 0, true });
    if (state.moveCompletedToast)
        out.overlays.append({ Overlay::moveNotice, 0, false });
    // Added without a condition, so this list does not tell whether any processing is going on.
    out.overlays.append({ Overlay::processingPill, 0, true });
    const bool floating = in.settingsOverlayRequested || preparation || state.isFolderManagerPresented;
    if (floating && in.releaseAvailable && !in.isAppStoreCapturePreview)
        out.overlays.append({ Overlay::floatingUpdateControl, 0, true });
    if (in.updateStatusMessage)
        out.overlays.append({ Overlay::updateNotice, 0, false });
    return out;
}

} // namespace LongSessionWorkbenchPredicates

} // namespace velmora
