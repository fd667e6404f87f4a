#pragma once

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionViewModel;

// What the workbench's derived values read besides its own state: the
// screen state of the long session, the router's settings request, the
// stored settings and the update controller, as plain values.
struct LongSessionWorkbenchInputs {
    WorkbenchPage page = WorkbenchPage::home;
    LongSessionPhase phase = LongSessionPhase::idle;
    LongSessionMode mode = LongSessionMode::live;
    bool showingHistory = false;
    bool isOpeningHistoricalSession = false;
    bool sessionBound = false;
    bool isManualNote = false;
    bool isDeletingSession = false;
    bool rawEditingAllowed = false;
    bool hasFinishedInitialHistoryLoad = false;
    bool isLoadingHistory = false;
    bool liveInsightsEnabled = false;
    std::optional<QString> pendingImportURL;
    StructureUIPhase structurePhase = StructureUIPhase::idle;
    QString structuredText;
    QString formattedRawText;
    std::optional<LongSessionPromptPurpose> insightPromptPurpose;
    bool hasDisplayedInsightItems = false;
    std::optional<QString> insightSummaryDisplayText;
    std::optional<QString> insightError;
    bool settingsOverlayRequested = false;
    // The stored display mode text ("longSessionDisplayMode").
    QString displayModeStorage = QStringLiteral("standard");
    bool usageGuideIntroSeen = false;
    bool releaseAvailable = false;
    std::optional<QString> updateStatusMessage;
    bool isAppStoreCapturePreview = false;

    bool isLiveActive() const;
    // The screen state's values of a view model, with the window's page and
    // history list.
    static LongSessionWorkbenchInputs read(
        const LongSessionViewModel& screen, const WorkbenchNavigation& navigation);
};

// The workbench's derived values: pure functions of its state and inputs,
// evaluated afresh each time.
namespace LongSessionWorkbenchPredicates {

using Fields = LongSessionWorkbenchState::Fields;
using Inputs = LongSessionWorkbenchInputs;

bool isLiveCapturingOrPaused(const Inputs& in);
bool isHomePreparationPresented(const Inputs& in);
bool supportsMinimalLongSession(const Inputs& in);
bool isMinimalLongSession(const Inputs& in);
bool usesDocumentTitlebar(const Inputs& in);
bool isUsageGuidePresented(const Fields& state, const Inputs& in);
bool isBlockingOverlayPresented(const Fields& state, const Inputs& in);
bool showStructurePanel(const Inputs& in);
bool activeDocumentIsStructured(const Fields& state, const Inputs& in);
QString currentRawForActions(const Fields& state, const Inputs& in);
QString currentStructuredForActions(const Fields& state, const Inputs& in);
bool activeDocumentCanEdit(const Fields& state, const Inputs& in);
bool canReplaceOriginalWithStructured(const Fields& state, const Inputs& in);
bool needsInsightPurposeSelection(const Fields& state, const Inputs& in);
std::optional<QString> insightFailureDisplayText(const Inputs& in);

// What the surface shows, by layer.
enum class PageArea { minimal, home, history, opening, workspace };
enum class Overlay {
    preparation,
    usageGuide,
    settings,
    folderManager,
    moveToFolder,
    selectionBar,
    moveNotice,
    processingPill,
    floatingUpdateControl,
    updateNotice,
};
struct OverlayLayer {
    Overlay overlay;
    // Stacking level; 0 where none is set.
    int z = 0;
    bool takesPointer = true;
    bool operator==(const OverlayLayer&) const = default;
};
enum class TitlebarContent { documentTitlebar, recordingControls };
struct Titlebar {
    TitlebarContent content = TitlebarContent::recordingControls;
    int height = 40;
    bool presented = false;
    bool operator==(const Titlebar&) const = default;
};
struct Surface {
    PageArea page = PageArea::home;
    int horizontalPadding = 0;
    int bottomPadding = 0;
    // The page and its background take no input and hide from accessibility.
    bool pageBlocked = false;
    bool plainBackground = false;
    bool showsFileOperationHeader = false;
    Titlebar titlebar;
    // In drawing order, lowest first.
    QList<OverlayLayer> overlays;

    bool has(Overlay overlay) const;
    std::optional<OverlayLayer> layer(Overlay overlay) const;
};
Surface surface(const Fields& state, const Inputs& in);

} // namespace LongSessionWorkbenchPredicates

} // namespace velmora
