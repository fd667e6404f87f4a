#pragma once

#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class Clock;
class MuseumReadingCardRow;
class MuseumThinkingChainCoordinator;
class MuseumTopicChainPanel;

// The related reading of one open keyword: its records as cards, grouped by
// project, flat, or in time order beside the keyword's thinking chain, with
// the focused record kept in step with scrolling both ways. Displays what
// it is given and reports what the user does; it starts no run and edits
// nothing itself. Main thread only.
class MuseumReadingPanel final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        MuseumTopic topic;
        QList<MuseumReadingCard> cards;
        bool loading = false;
        std::optional<QString> focusedID;
        int scrollRevision = 0;
        QStringList folders;
        bool canEdit = true;
        bool showsGraphToggle = false;
        bool isGraphCollapsed = false;
        bool isPathStart = false;
        bool hasOtherPathStart = false;
        std::optional<QString> routeSummaryText;
        bool hasMultipleRoutes = false;
        std::optional<QString> routeStepLabel;
        MuseumThinkingChainCoordinator* chainCoordinator = nullptr;
        bool chainUsesCloud = false;

        bool operator==(const Inputs&) const = default;
    };

    // An empty callback hides its button or menu item.
    struct Callbacks {
        std::function<void(const QString& recordID, bool scroll)> onFocus;
        std::function<void()> onClose;
        std::function<void(const MuseumSource&)> onOpen;
        std::function<void(const QString& recordID)> onExclude;
        std::function<void(bool collapsed)> onGraphCollapsedChanged;
        std::function<void()> onExpandConnections;
        std::function<void()> onSetPathStart;
        std::function<void()> onConnectPath;
        std::function<void()> onClearPath;
        std::function<void()> onNextRoute;
        std::function<void()> onDeleteKeyword;
        std::function<void()> onRunTopicChain;
        std::function<void()> onExtendTopicChain;
        std::function<void(const MuseumChainMaterial&)> onSelectChainMaterial;
        std::function<void(const MuseumSource&, const MuseumReadingInsight&, MuseumSeedAction)> onSeedAction;
    };

    MuseumReadingPanel(Inputs inputs, Callbacks callbacks, const MuseumViewContext& context, Clock& clock,
        MuseumReadingQuoteMemo& quotes, MuseumReadingDates& dates, QWidget* parent = nullptr);
    ~MuseumReadingPanel() override;

    // A new drawing from the page: cards are updated in place by record id.
    // The same inputs again change nothing; a new focus redraws only the
    // cards that gain or lose it.
    void setInputs(Inputs inputs);
    void setContext(const MuseumViewContext& context);

    const Inputs& inputs() const { return m_inputs; }
    const Callbacks& callbacks() const { return m_callbacks; }
    const MuseumViewContext& context() const { return m_context; }
    const MuseumReadingPresentation& presentation() const { return m_presentation; }
    MuseumReadingMetrics metrics() const;
    QColor keywordColor() const;
    std::optional<QString> folderDisplayName(const QString& folder) const;
    MuseumReadingQuoteMemo& quotes() { return m_quotes; }
    MuseumReadingDates& dates() { return m_dates; }

    bool sortByTimeline() const { return m_sortByTimeline; }
    void setSortByTimeline(bool timeline);

    // Per-record view state, kept while the panel lives.
    const QSet<QString>& expandedViewpoints() const { return m_expandedViewpoints; }
    const QSet<QString>& expandedExtraRecords() const { return m_expandedExtraRecords; }
    const QSet<QString>& expandedPlainPassages() const { return m_expandedPlainPassages; }
    std::optional<int> passageIndex(const QString& recordID) const;
    // The card actions; each ends by focusing the record without scrolling.
    void toggleMoreLink(const QString& recordID);
    void togglePlainPassage(const QString& recordID);
    void stepPassage(const QString& recordID);
    void toggleViewpoint(const QString& recordID, int index, bool hasMore);

    QScrollArea* scrollArea() const { return m_scroll; }
    // Only the cards near the visible area have a row; any other is null.
    MuseumReadingCardRow* row(const QString& recordID) const { return m_rows.value(recordID); }
    MuseumTopicChainPanel* chainPanel() const { return m_chain; }
    // Card frames in the visible area's coordinates.
    MuseumReadingFrames frames() const;
    // Scrolls the record's card to the top of the area, without animation;
    // nothing when it is not shown.
    void scrollTo(const std::optional<QString>& recordID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildHeader();
    void relayoutColumn();
    void refreshRows();
    void refreshFocus(const std::optional<QString>& was);
    void sizeColumn();
    void placeItems();
    void framesChanged();
    void syncTokens(bool first);
    void updateBackground();

    Inputs m_inputs;
    Callbacks m_callbacks;
    MuseumViewContext m_context;
    Clock& m_clock;
    MuseumReadingQuoteMemo& m_quotes;
    MuseumReadingDates& m_dates;
    MuseumReadingPresentation m_presentation;

    QSet<QString> m_expandedViewpoints;
    QSet<QString> m_expandedExtraRecords;
    QSet<QString> m_expandedPlainPassages;
    QHash<QString, int> m_passageIndexes;
    bool m_sortByTimeline = false;
    MuseumReadingScrollIntent m_scrollIntent;
    std::optional<std::pair<int, std::optional<QString>>> m_revisionToken;
    std::optional<std::pair<QStringList, std::optional<QString>>> m_cardListToken;

    QVBoxLayout* m_outer;
    QWidget* m_header = nullptr;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QWidget* m_content;
    // The column in order: the chain, section titles, cards and notes. A
    // card's row is made when it nears the visible area and goes when it
    // leaves it; the heights of cards without one are those they last had,
    // or the mean of those measured.
    struct Item {
        QWidget* widget = nullptr;
        int card = -1;
        int spaceBefore = 0;
        int top = 0;
        int height = 0;
    };
    QList<Item> m_items;
    QHash<QString, int> m_heights;
    int m_measuredWidth = -1;
    bool m_placing = false;
    bool m_itemsPlaced = false;
    QHash<QString, MuseumReadingCardRow*> m_rows;
    QList<QWidget*> m_sectionHeaders;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    MuseumTopicChainPanel* m_chain = nullptr;
    bool m_inFrameHandler = false;
    bool m_lastRoomy = false;
    // A jump asked for while hidden, made once the panel shows.
    std::optional<QString> m_pendingScroll;
};

} // namespace velmora
