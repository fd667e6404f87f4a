#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightCards.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelPlan.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractAnimation;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class AppSettings;
class LongSessionCommands;
class LongSessionFollowLatestMonitor;
class LongSessionViewModel;
class LongSessionWorkbenchState;

// The open record's insight list in the side panel: the purpose chooser,
// the status banners, the overview and summary, the topic sections and
// cards, or the one state in place of them; it keeps the newest card in
// view while the person stays at the bottom and offers "Back to latest"
// when they scroll away. A click on a card outlines its passages in the
// transcript. Cards are rebuilt only when what they show changed.
//
// It reads the workbench state and the screen at each refresh() (the
// workbench calls it on every change of either); its actions go through
// the commands. Main thread only; everything in the environment outlives it.
class LongSessionInsightsPanel final : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        const AppSettings& settings;
        Clock& clock;
        LanguageProvider language;
        std::function<LongSessionWorkbenchInputs()> inputs {};
        // Saves the raw draft before insight work; false stops the action.
        std::function<bool(bool commitMarkedText)> saveRawDraftIfNeeded {};
        // Lets the located passage go (the transcript pane's).
        std::function<void()> clearOriginalFocus {};
        // Whether motion is reduced; none: the desktop's accessibility
        // setting.
        std::function<bool()> reduceMotion {};
    };

    explicit LongSessionInsightsPanel(Environment environment, QWidget* parent = nullptr);
    ~LongSessionInsightsPanel() override;

    void refresh();

    // Outlines the card's passages in the transcript as shown; nothing when
    // the draft cannot be saved or no passage maps into it.
    void focusOriginalSource(const LongSessionInsightItem& item);
    // Follow-latest scrolling: a finished, organised result opens at its top
    // once; otherwise the bottom while following.
    void scrollInsightsToLatest();

    QScrollArea* scrollArea() const { return m_scroll; }
    QAbstractButton* latestJump() const { return m_jump; }
    const LongSessionInsightPanelPlan::Plan& shownPlan() const { return m_plan; }
    // How many card and narrative widgets were made so far.
    int cardBuilds() const { return m_cardBuilds; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Watched {
        std::optional<QString> directory;
        bool showsCurrentRunOnly = false;
        bool readsFromStart = false;
        QList<LongSessionInsightItem> items;
        QList<LongSessionInsightItem> streaming;
        QString summary;
    };
    // Everything a rebuild reads: the same again lays out nothing.
    struct Shown {
        LongSessionInsightPanelInputs in;
        AppLanguage language;
        VLAppearance appearance;
        bool reduceMotion;
        std::optional<qint64> activeSeq;
        QSet<int> expandedDetails;
        bool summaryExpanded;
        bool followsLatest;
        // The passages a card can locate are looked for in it.
        QString raw;
        bool operator==(const Shown&) const = default;
    };
    struct CachedCard {
        LongSessionInsightCards::CardKey key;
        QPointer<QWidget> widget;
    };

    LongSessionInsightLook look() const;
    LongSessionInsightPanelInputs readInputs() const;
    // Applies the state resets and reports whether a scroll is due.
    bool applyTriggers(const LongSessionInsightPanelInputs& in);
    void rebuild(const LongSessionInsightPanelInputs& in);
    QWidget* card(const LongSessionInsightItem& item, bool narrative, bool showsContext, bool isActivePlaceholder,
        const LongSessionInsightPanelInputs& in, QHash<qint64, CachedCard>& kept);
    void toggleDetails(qint64 seq);
    void toggleTopic(qint64 id);
    void locate(const LongSessionInsightItem& item);
    void extract(bool continuing);
    void placeJump();
    // "Back to latest" comes and goes with a slide and a fade, at once
    // under reduce motion.
    void setJumpShown(bool shown, bool reduceMotion);
    void fadeIn(QWidget* card, int durationMs, bool fromBelow);
    // Opening a topic and toggling a card's details move heights, unless
    // motion is reduced.
    void tweenHeight(QWidget* entry, int from, int durationMs);
    // A row leaving the list shrinks to nothing, then goes.
    void shrinkAway(QWidget* entry, int durationMs);
    // A card whose insight left the list fades where it was, then goes.
    void fadeAway(QWidget* card);
    // The card's focused tint comes (0.15 s) or goes (0.12 s).
    void moveTint(QWidget* row, bool focused);
    void scrollToBottom(bool animated);
    void scheduleScroll(bool toTop);

    Environment m_env;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_list = nullptr;
    LongSessionFollowLatestMonitor* m_follow = nullptr;
    QAbstractButton* m_jump = nullptr;
    bool m_jumpShown = false;
    QPointer<QAbstractAnimation> m_jumpAnimation;
    QWidget* m_top = nullptr;
    QWidget* m_bottom = nullptr;
    QHash<qint64, CachedCard> m_cards;
    // The cards of this record shown so far; one that arrives fades in.
    QSet<qint64> m_seen;
    std::optional<qint64> m_expandingTopic;
    std::optional<qint64> m_collapsingTopic;
    std::optional<std::pair<qint64, int>> m_resizingCard;
    std::optional<int> m_resizingSummary;
    bool m_filterChanged = false;
    // Another record was bound since the last rebuild.
    bool m_recordChanged = false;
    LongSessionInsightPanelPlan::Plan m_plan;
    std::optional<Shown> m_shown;
    std::optional<Watched> m_watched;
    int m_cardBuilds = 0;
    bool m_refreshing = false;
};

} // namespace velmora
