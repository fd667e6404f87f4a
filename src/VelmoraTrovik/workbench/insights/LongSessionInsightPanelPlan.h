#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/archive/LongSessionPersonalInsightPresentation.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class AppSettings;

// What the insight panel reads of the screen, the settings and the
// workbench, as plain values taken once per refresh.
struct LongSessionInsightPanelInputs {
    using Activity = LongSessionInsightScreen::InsightActivityPresentation;

    AppLanguage language;
    QList<LongSessionInsightItem> items;
    std::optional<QString> summary;
    LongSessionInsightPhase phase = LongSessionInsightPhase::idle;
    Activity activity = Activity::idle;
    bool generationInFlight = false;
    bool sourceStale = false;
    bool showsCurrentRunOnly = false;
    bool usingPreviousResult = false;
    std::optional<LongSessionPromptPurpose> purpose;
    bool liveInsightsEnabled = false;
    bool isManualNote = false;
    bool isLiveActive = false;
    std::optional<LongSessionCloudRollingProgress> cloudRollingProgress;
    std::optional<LongSessionOverviewState> overview;
    bool finalNotesGenerated = false;
    // The screen holds final notes, which an overview is made again from.
    bool hasFinalItems = false;
    int progressCurrent = 0;
    int progressTotal = 0;
    std::optional<QString> stageText;
    // The run's error when it is not empty.
    std::optional<QString> failureText;
    StructureProviderKind provider = StructureProviderKind::localHTTP;
    // The transcript holds a character that is not white space.
    bool transcriptPresent = false;
    bool needsPurposeSelection = false;
    LongSessionMeetingInsightFilter filter = LongSessionMeetingInsightFilter::allByTopic;
    QSet<int> collapsedTopics;

    bool operator==(const LongSessionInsightPanelInputs&) const = default;

    static LongSessionInsightPanelInputs read(const LongSessionViewModel& screen, const AppSettings& settings,
        const LongSessionWorkbenchState::Fields& state, const LongSessionWorkbenchInputs& workbench,
        AppLanguage language);
};

// The decisions of the insight panel: which parts show, in which order,
// with which words. Pure functions of the inputs.
namespace LongSessionInsightPanelPlan {

using Inputs = LongSessionInsightPanelInputs;
using TopicGroup = LongSessionPersonalInsightPresentation::TopicGroup;

enum class Banner { transcriptChanged, paused, cloudLiveProgress };
struct BannerLine {
    Banner banner;
    QString text;
    bool operator==(const BannerLine&) const = default;
};

struct OverviewSection {
    QString stateText;
    bool generating = false;
    qint64 completed = 0;
    qint64 total = 0;
    std::optional<qint64> percent;
    bool showsGenerate = false;
    std::optional<QString> error;
    bool operator==(const OverviewSection&) const = default;
};

enum class Recovery { extractAgain, extractFromBeginning, continueOrganizing };

// The failure card (no cards shown) or the banner above the cards.
struct Failure {
    // The title of the card, or the count line of the banner.
    QString heading;
    std::optional<QString> text;
    std::optional<QString> hint;
    QList<Recovery> recovery;
    bool operator==(const Failure&) const = default;
};

struct Progress {
    QString text;
    int current = 0;
    int total = 0;
    bool showsCancel = false;
    bool operator==(const Progress&) const = default;
};

// The one state in place of the list.
struct EmptyState {
    enum class Kind { failure, generating, extract, message };
    Kind kind = Kind::message;
    QString message;
    std::optional<Failure> failure;
    std::optional<Progress> progress;
    bool operator==(const EmptyState&) const = default;
};

enum class SectionKind { meeting, personal, plain };
struct Section {
    SectionKind kind = SectionKind::plain;
    TopicGroup group;
    bool collapsed = false;
    bool isFirst = false;
    bool isActivePlaceholder = false;
};

struct FilterBar {
    qsizetype decisions = 0;
    qsizetype actionsAndPending = 0;
    bool operator==(const FilterBar&) const = default;
};

struct Plan {
    bool chooser = false;
    QList<BannerLine> banners;
    // Above the list, in place of a text banner.
    std::optional<Failure> failureBanner;
    std::optional<OverviewSection> overview;
    std::optional<QString> summaryCard;
    // Nothing, the empty state or the list.
    std::optional<EmptyState> emptyState;
    bool showsList = false;
    std::optional<Progress> progressHeader;
    std::optional<FilterBar> filterBar;
    // With a filter other than "by topic": its cards, or its empty message.
    std::optional<QList<LongSessionInsightItem>> filteredItems;
    std::optional<QString> filterEmptyMessage;
    QList<Section> sections;
    std::optional<Progress> footer;
};

Plan plan(const Inputs& in);

// Whether the insight work may be started again now.
bool retryAllowed(const Inputs& in);
// The percent of `current` out of `total`; none for a total of 0 or less.
std::optional<qint64> completionPercent(qint64 current, qint64 total);
QString loadingProgressText(const Inputs& in);
QString partialResultText(const Inputs& in, qint64 count);
bool canContinuePersonalInsights(const Inputs& in);
QList<Recovery> recoveryButtons(const Inputs& in);
bool showsMeetingProgressiveHeader(const Inputs& in);
bool showsMeetingFilterBar(const Inputs& in);
// A finished, organised result, or a failed run's banner over its cards,
// is read from its top.
bool readsFromStart(const Inputs& in);
// The index of the section whose narrative is being written now.
std::optional<qsizetype> activePlaceholderGroup(const QList<TopicGroup>& groups);

} // namespace LongSessionInsightPanelPlan

} // namespace velmora
