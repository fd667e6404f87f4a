#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightCards.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelPlan.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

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
// transcript. Cards are rebuilt only when what they show changed, and only
// the cards near the visible area have widgets.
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
        // The edited raw draft is saved (with the editor's composition when
        // asked), then `action` runs; none: at once.
        std::function<void(bool commitMarkedText, std::function<void()> action)> saveRawDraftThen {};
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
    void highlightOriginalSource(const LongSessionInsightItem& item);
    // `action` once the edited raw draft is saved, while the panel lives.
    void afterRawDraftSaved(std::function<void()> action);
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
        // Names the card's row: a new version for a key that changed.
        int version = 0;
        // Null while the card is away from the visible area.
        QPointer<QWidget> widget;
        // The version the widget was made for.
        int widgetVersion = -1;
        // The card's key changed only in its focus: its tint moves when
        // it is made.
        bool focusMoved = false;
    };
    // The kinds of the list's rows.
    enum RowKind { entryRow = 0, cardRow = 1 };
    // One row of the list: a card made when it comes near, or an entry
    // made with the list (banners, sections' headers, states).
    struct Entry {
        QPointer<QWidget> widget;
        qint64 seq = -1;
        bool narrative = false;
    };

    LongSessionInsightLook look() const;
    LongSessionInsightPanelInputs readInputs() const;
    // Applies the state resets and reports whether a scroll is due.
    bool applyTriggers(const LongSessionInsightPanelInputs& in);
    void rebuild(const LongSessionInsightPanelInputs& in);
    // The row of a card: its key is looked at again, the widget is made
    // when the row comes near.
    VLLazyColumn::Row card(const LongSessionInsightItem& item, bool narrative, bool showsContext,
        bool isActivePlaceholder, const LongSessionInsightPanelInputs& in, QHash<qint64, CachedCard>& kept);
    // The widget of list row `index`.
    QWidget* bindRow(int index);
    // A row's widget going out of reach: a card goes (or fades, when its
    // insight left the list), an entry hides until the next rebuild.
    bool releaseRow(int kind, QWidget* widget);
    // The list's end (or top) after its rows near there were measured.
    void scrollToEnd(bool toTop);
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
    VLLazyColumn* m_column = nullptr;
    // The list's rows, as the column has them.
    std::vector<Entry> m_entries;
    // The entries made with the last rebuild, and those shrinking away.
    QList<QPointer<QWidget>> m_made;
    QSet<QWidget*> m_shrinking;
    // Cards whose insight left the list fade where they were.
    QSet<QWidget*> m_leaving;
    int m_generation = 0;
    int m_cardVersion = 0;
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
