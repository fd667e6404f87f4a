/*
 * Shows a session's insights as a scrolling list of cards under a few status rows, with a button
 * that leads back to the newest card. State changes lead to refresh, which compares a snapshot of
 * the session with the last one, resets fields where needed, then has rebuild turn the inputs into
 * a plan and the plan into rows. The lazy column asks bindRow for a widget as a row comes near the
 * view and hands it back through releaseRow. Rows and m_entries share their indexes, and card
 * widgets are cached by insight number, so an unchanged card survives a rebuild.
 */
#include "VelmoraTrovik/workbench/insights/LongSessionInsightsPanel.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelTexts.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelViews.h"
#include "VelmoraTrovik/workbench/kit/LongSessionScrollMonitors.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace velmora {

namespace Plan = LongSessionInsightPanelPlan;
namespace Views = LongSessionInsightPanelViews;
namespace Cards = LongSessionInsightCards;
namespace Texts = LongSessionInsightPanelTexts;
using Fields = LongSessionWorkbenchState::Fields;

namespace {

// The list's content: as tall as its entries need at the width it has.
class ListContent final : public QWidget {
public:
    ListContent() = default;
    bool hasHeightForWidth() const override { return true; }
    // Without a layout the height is 0, so asking early is harmless.
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : 0; }
    // Before the first layout the widget has no width, so 320 stands in for it; a height taken at
    // width 0 would wrap the text far too tall.
    QSize sizeHint() const override
    {
        const int width = this->width() > 0 ? this->width() : 320;
        return QSize(width, heightForWidth(width));
    }
    // A zero minimum lets the scroll area shrink the content to its viewport instead of holding it
    // at the width of its widest entry.
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

// Draws its widget faded and lowered by what is left of its progress.
class EntryEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    qreal progress() const { return m_progress; }
    // Progress runs from 0 (invisible, fully lowered) to 1 (drawn in place); each change asks for
    // a repaint, since nothing else would redraw the widget between animation steps.
    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }
    void setRise(qreal rise) { m_rise = rise; }

protected:
    void draw(QPainter* painter) override
    {
        painter->save();
        // Multiplied with the opacity the painter already has, so a faded parent stays faded. With
        // a rise of 12 and a progress of 0.25, the widget is drawn at a quarter of its opacity and
        // 9 pixels below its place.
        painter->setOpacity(painter->opacity() * m_progress);
        painter->translate(0, m_rise * (1 - m_progress));
        drawSource(painter);
        painter->restore();
    }

private:
    // Starts invisible, which suits a card that arrives; one that leaves has to be set to 1 before
    // its effect is installed, or it would blink out first.
    qreal m_progress = 0;
    qreal m_rise = 0;
};

} // namespace

// Builds the fixed frame once: a zero-height top marker, the lazy column, a bottom marker and the
// floating button. The changing rows come later from rebuild, so refresh has to be the last call
// here, when each member it touches exists.
LongSessionInsightsPanel::LongSessionInsightsPanel(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("insights.panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("insights.list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Its own scroll bar first: the list's column follows the bar it finds.
    VLOverlayScrollStyle::configure(m_scroll);
    m_content = new ListContent;
    m_content->setObjectName(QStringLiteral("insights.content"));
    m_list = new QVBoxLayout(m_content);
    m_list->setContentsMargins(10, 10, 10, 10);
    m_list->setSpacing(14);
    // The content's height comes from its entries at its width, never from
    // their minimum at their narrowest.
    m_list->setSizeConstraint(QLayout::SetNoConstraint);
    m_top = new QWidget(m_content);
    m_top->setObjectName(QStringLiteral("insight-top"));
    m_top->setFixedHeight(0);
    m_bottom = new QWidget(m_content);
    m_bottom->setObjectName(QStringLiteral("insight-bottom"));
    m_bottom->setFixedHeight(1);
    // Only the rows near the view have widgets.
    m_column = new VLLazyColumn(*m_scroll,
        VLLazyColumn::Delegate {
            [this](VLLazyColumn&, int index, QWidget*) { return bindRow(index); },
            [](int kind) { return kind == cardRow ? 96 : 40; },
            [this](int kind, const QString&, QWidget* widget) { return releaseRow(kind, widget); },
        },
        VLLazyColumn::Look { 20, 0, false }, m_content);
    m_column->setObjectName(QStringLiteral("insights.rows"));
    m_list->addWidget(m_top);
    m_list->addWidget(m_column);
    m_list->addWidget(m_bottom);
    m_scroll->setWidget(m_content);
    // The list lies on the side panel's own surface (setWidget fills it).
    m_content->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    // The monitor reads and writes insightFollowsLatest through the binding, so the flag lives in
    // the shared workbench state and the panel keeps no copy of its own.
    m_follow = new LongSessionFollowLatestMonitor(m_env.clock, m_content);
    m_follow->update(VLBinding<bool> { [this] { return m_env.state.fields().insightFollowsLatest; },
        [this](const bool& follows) {
            m_env.state.update([follows](Fields& f) { f.insightFollowsLatest = follows; });
        } });

    auto* jump = new LongSessionInsightSurfaceButton(LongSessionInsightSurfacePaint {}, this);
    jump->setObjectName(QStringLiteral("insights.backToLatest"));
    jump->setFixedSize(26, 26);
    jump->hide();
    // The opacity effect stays on the button for good; setJumpShown fetches it again and relies on
    // it being of this type.
    jump->setGraphicsEffect(new QGraphicsOpacityEffect(jump));
    // Following is switched on before the scroll starts, so the button begins to leave while the
    // list is still moving.
    connect(jump, &QAbstractButton::clicked, this, [this] {
        m_env.state.update([](Fields& f) { f.insightFollowsLatest = true; });
        scrollToBottom(true);
    });
    m_jump = jump;
    refresh();
}

LongSessionInsightsPanel::~LongSessionInsightsPanel() = default;

// Gathers what the views need to draw themselves. The environment may override reduced motion;
// without that callback the accessibility setting decides.
LongSessionInsightLook LongSessionInsightsPanel::look() const
{
    LongSessionInsightLook look;
    look.language = m_env.language();
    look.appearance = VLAppKitTheme::effectiveAppearance(this);
    look.reduceMotion = m_env.reduceMotion ? m_env.reduceMotion() : VLAppKitTheme::accessibility(this).reduceMotion;
    return look;
}

LongSessionInsightPanelInputs LongSessionInsightsPanel::readInputs() const
{
    return LongSessionInsightPanelInputs::read(
        m_env.screen, m_env.settings, m_env.state.fields(), m_env.inputs(), look().language);
}

// Brings the list in line with the current state. It may be called at any time and as often as
// wanted: rebuild returns early when nothing shown has changed.
void LongSessionInsightsPanel::refresh()
{
    // applyTriggers updates the state, and a state change can lead straight back here. The inner
    // call is dropped, because the outer one reads the inputs again after the resets.
    if (m_refreshing)
        return;
    m_refreshing = true;
    LongSessionInsightPanelInputs in = readInputs();
    const bool scroll = applyTriggers(in);
    // The resets change what the inputs read.
    in = readInputs();
    rebuild(in);
    m_refreshing = false;
    // Done only after the guard is lifted: the scroll may itself change the state, and the refresh
    // that follows from that must not be swallowed.
    if (scroll)
        scrollInsightsToLatest();
}

// Compares the session with the snapshot from the last refresh and resets the fields that no
// longer fit. Returns true when the list should be asked to move to its latest card; whether it
// does move is decided in scrollInsightsToLatest.
bool LongSessionInsightsPanel::applyTriggers(const LongSessionInsightPanelInputs& in)
{
    const LongSessionViewModel& s = m_env.screen;
    Watched now { s.activeSessionDirectory(), s.insights().insightShowsCurrentRunOnly(),
        Plan::readsFromStart(in), s.insightItems(), s.insights().insightStreamingItems(),
        s.insightSummary() };
    // The first call only records a baseline, so opening the panel does not count as a change and
    // resets nothing.
    if (!m_watched) {
        m_watched = now;
        return false;
    }
    const Watched before = *m_watched;
    // Stored before any reset below, so each change is acted on once, whichever branch returns.
    m_watched = now;
    // Checked first: another directory usually changes the items and the summary as well, and the
    // full reset has to win over the plain scroll at the end.
    if (before.directory != now.directory) {
        // Another record is bound: its cards are new to the panel.
        m_seen.clear();
        m_recordChanged = true;
        m_env.state.update([](Fields& f) {
            f.meetingInsightFilter = LongSessionMeetingInsightFilter::allByTopic;
            f.insightSummaryExpanded = true;
            f.insightFollowsLatest = true;
            f.hasPresentedPersonalInsightStart = false;
        });
        return true;
    }
    // Entering the current-run view drops the focus and its highlights and follows the latest
    // again, without a scroll. Leaving it resets nothing and only scrolls.
    if (now.showsCurrentRunOnly != before.showsCurrentRunOnly) {
        if (now.showsCurrentRunOnly) {
            m_env.state.update([](Fields& f) {
                f.activeInsightSeq.reset();
                f.rawHighlightRanges.clear();
                f.insightFollowsLatest = true;
                f.hasPresentedPersonalInsightStart = false;
            });
            return false;
        }
        return true;
    }
    // Cards added, a streaming card that grows or a new summary each ask for a scroll, so a list
    // that follows keeps up with text as it arrives.
    return now.readsFromStart != before.readsFromStart || now.items != before.items
        || now.streaming != before.streaming || now.summary != before.summary;
}

// Prepares the row for one insight without making its widget. It carries the cached card over into
// kept, raises its version if its look changed, and appends the entry that bindRow finds by index.
// The caller must push the returned row right away, or rows and entries drift apart.
VLLazyColumn::Row LongSessionInsightsPanel::card(const LongSessionInsightItem& item, bool narrative,
    bool showsContext, bool isActivePlaceholder, const LongSessionInsightPanelInputs& in,
    QHash<qint64, CachedCard>& kept)
{
    const Fields& f = m_env.state.fields();
    const LongSessionInsightLook shown = look();
    // The key holds all that the card's look depends on. Something new that a card draws has to be
    // added here too, or the cached widget will go on showing its old state.
    Cards::CardKey key;
    key.item = item;
    key.purpose = in.purpose;
    key.showsMeetingTopicContext = showsContext;
    key.narrative = narrative;
    key.isActivePlaceholder = isActivePlaceholder;
    key.focused = f.activeInsightSeq && *f.activeInsightSeq == item.seq;
    key.expanded = f.expandedInsightDetails.contains(int(item.seq));
    const std::optional<LongSessionInsightSourceAnchor> anchor = item.primaryLocateAnchor();
    // A card offers to locate its source only while its anchor still matches the current raw text;
    // after an edit that breaks the match, the key differs and the card is made again.
    key.locatable = anchor && m_env.screen.insights().sourceAnchorMatchesCurrentRaw(*anchor);
    key.language = shown.language;
    key.appearance = shown.appearance;
    CachedCard cached;
    if (const auto at = m_cards.constFind(item.seq); at != m_cards.constEnd()) {
        cached = *at;
        if (cached.key != key) {
            // Only the focus changed: the new card's tint moves from the
            // old state.
            Cards::CardKey refocused = cached.key;
            // Copies the old key with only the new focus put in. If that equals the new key,
            // nothing else changed and the tint may be animated; if the text changed as well, the
            // card appears in its final tint at once.
            refocused.focused = key.focused;
            cached.focusMoved = refocused == key;
            cached.key = std::move(key);
            cached.version = ++m_cardVersion;
        }
    } else {
        cached.key = std::move(key);
        cached.version = ++m_cardVersion;
    }
    // The version is part of the row's key, so a changed card counts as a new row. Insight 42 at
    // version 7 gives "42.7"; once its details open it becomes "42.8" and the column asks for a
    // new widget.
    const QString rowKey = QString::number(item.seq) + u'.' + QString::number(cached.version);
    kept.insert(item.seq, std::move(cached));
    m_entries.push_back(Entry { nullptr, item.seq, narrative });
    return VLLazyColumn::Row { cardRow, rowKey, 14 };
}

// Gives the column the widget for a row. Ready-made entries return as they are; cards reuse their
// cached widget while its version is current, and are built here otherwise, so cards far from the
// view cost nothing.
QWidget* LongSessionInsightsPanel::bindRow(int index)
{
    const Entry& entry = m_entries[index];
    if (entry.seq < 0) {
        // An entry gone before the list was given again (a row that shrank
        // away) leaves an empty row.
        if (entry.widget)
            return entry.widget;
        auto* empty = new QWidget(m_column);
        empty->setFixedHeight(0);
        return empty;
    }
    CachedCard& cached = m_cards[entry.seq];
    // A widget that is fading out or shrinking is about to be deleted, so it is not reused even at
    // the right version: an insight that returns during the fade gets a fresh card.
    if (cached.widget && cached.widgetVersion == cached.version && !m_leaving.contains(cached.widget)
        && !m_shrinking.contains(cached.widget))
        return cached.widget;
    const LongSessionInsightLook shown = look();
    const qint64 seq = entry.seq;
    Cards::Actions actions;
    // Looks the insight up by number at the time of the click, so it acts on the current item and
    // not on the one the card was built from. If the insight is gone, the click does nothing.
    actions.locate = [this, seq] {
        for (const LongSessionInsightItem& candidate : m_env.screen.insights().displayedInsightItems())
            if (candidate.seq == seq) {
                locate(candidate);
                return;
            }
    };
    actions.toggleDetails = [this, seq] { toggleDetails(seq); };
    ++m_cardBuilds;
    QWidget* widget = entry.narrative ? Cards::narrativeBlock(cached.key, shown, actions)
                                      : Cards::cardRow(cached.key, shown, actions);
    widget->setParent(m_column);
    // Wrapped text asks for the height it takes at its narrowest as its
    // minimum; in the list it always has the list's width.
    for (MuseumTextView* text : widget->findChildren<MuseumTextView*>())
        text->setMinimumSize(1, 1);
    cached.widget = widget;
    cached.widgetVersion = cached.version;
    // The flag is cleared as it is read, so the tint moves once and not again when the card is
    // later rebuilt for another reason.
    if (std::exchange(cached.focusMoved, false))
        moveTint(widget, cached.key.focused);
    // Only an insight the panel has not met before fades in. It is marked as seen even under
    // reduced motion, so turning motion back on does not replay old arrivals.
    if (!m_seen.contains(seq)) {
        m_seen.insert(seq);
        if (!shown.reduceMotion)
            fadeIn(widget, 220, true);
    }
    return widget;
}

// Decides what becomes of a widget whose row left the view or the list. It returns true in each
// case, since the panel sees to the widget's end itself.
bool LongSessionInsightsPanel::releaseRow(int kind, QWidget* widget)
{
    if (m_shrinking.contains(widget))
        return true;
    // Entry rows are only hidden: they may be bound again when scrolled back, and m_entries still
    // points at them. The next rebuild deletes them through m_made.
    if (kind == entryRow) {
        widget->hide();
        return true;
    }
    // Only a card marked in rebuild as no longer listed fades away. One that merely scrolled out
    // of range falls through and is deleted without motion, as its cached key is enough to build
    // it again.
    if (m_leaving.remove(widget)) {
        fadeAway(widget);
        return true;
    }
    widget->hide();
    widget->deleteLater();
    return true;
}

// Lays out the whole list from a fresh plan. The order matters: rows and entries are collected,
// leaving and shrinking widgets are marked, the card cache is replaced, and only then does the
// column get its rows, because its callbacks read all of these. Animations start last, when the
// widgets are in place.
void LongSessionInsightsPanel::rebuild(const LongSessionInsightPanelInputs& in)
{
    const LongSessionInsightLook shown = look();
    const Fields& f = m_env.state.fields();
    // The workbench refreshes the panel at every change of its state: with
    // hundreds of cards, laying them all out again each time is what a key
    // typed in the transcript would wait for.
    Shown now { in, shown.language, shown.appearance, shown.reduceMotion, f.activeInsightSeq,
        f.expandedInsightDetails, f.insightSummaryExpanded, f.insightFollowsLatest, m_env.screen.rawText() };
    // A pending motion forces the rebuild even if nothing shown differs, so its flag is used up
    // now and cannot animate some later, unrelated change.
    const bool motionDue = m_expandingTopic || m_collapsingTopic || m_resizingCard || m_resizingSummary
        || m_filterChanged || m_recordChanged;
    if (!motionDue && m_shown == now)
        return;
    m_shown = std::move(now);
    m_plan = Plan::plan(in);
    Views::Actions actions;
    actions.choosePurpose = [this](LongSessionPromptPurpose purpose) {
        // The choice starts the run at once: over the text as the person
        // left it.
        afterRawDraftSaved(
            [this, purpose] { m_env.commands.selectInsightPromptPurpose(purpose, m_env.settings); });
    };
    actions.cancel = [this] { m_env.commands.cancelInsightsByUser(); };
    actions.generateOverview
        = [this] { afterRawDraftSaved([this] { m_env.commands.retryInsightOverview(); }); };
    // The flag tells a new extraction (false) from one that continues what is already there
    // (true).
    actions.extract = [this] { extract(false); };
    actions.recover = [this](Plan::Recovery recovery) { extract(recovery == Plan::Recovery::continueOrganizing); };
    actions.toggleSummary = [this] {
        // The height is taken before the state changes, as the change can rebuild the card and the
        // old height would be lost.
        if (QWidget* summary = m_content->findChild<QWidget*>(QStringLiteral("insights.summary")))
            m_resizingSummary = summary->height();
        m_env.state.update([](Fields& f) { f.insightSummaryExpanded = !f.insightSummaryExpanded; });
    };
    actions.chooseFilter = [this](LongSessionMeetingInsightFilter filter) {
        m_filterChanged = true;
        m_env.state.update([filter](Fields& f) { f.meetingInsightFilter = filter; });
    };

    // The list's rows: the entries made now, the cards made as they come
    // near the view.
    m_entries.clear();
    std::vector<VLLazyColumn::Row> rows;
    QList<QPointer<QWidget>> made;
    QList<int> growing;
    QList<QWidget*> shrinking;
    QHash<qint64, CachedCard> kept;
    // Entry rows are made anew in each rebuild, so their keys must not match those of the last
    // one. In generation 5 they read "5.0", "5.1" and so on; in the next, "6.0".
    const QString generation = QString::number(++m_generation) + u'.';
    // Pushes a row and its entry together, which keeps both lists at the same length. The -1 marks
    // an entry that brings its own widget and has no card behind it.
    const auto add = [&](QWidget* widget) {
        if (widget->parent() != m_column)
            widget->setParent(m_column);
        // Wrapped text asks for the height it takes at its narrowest as its
        // minimum; in the list it always has the list's width.
        for (MuseumTextView* text : widget->findChildren<MuseumTextView*>())
            text->setMinimumSize(1, 1);
        rows.push_back(
            VLLazyColumn::Row { entryRow, generation + QString::number(rows.size()), rows.empty() ? 0 : 14 });
        m_entries.push_back(Entry { widget, -1, false });
    };
    // For widgets created in this pass. Being listed in made is what gets them deleted by a later
    // rebuild; shrinking cards go through add alone, because shrinkAway deletes them.
    const auto addMade = [&](QWidget* widget) {
        made.append(widget);
        add(widget);
    };
    const auto addCard = [&](const LongSessionInsightItem& item, bool narrative, bool showsContext,
                             bool isActivePlaceholder) {
        VLLazyColumn::Row row = card(item, narrative, showsContext, isActivePlaceholder, in, kept);
        // The first row has no gap above it, whatever kind it is; the content's margin is enough
        // there.
        if (rows.empty())
            row.spaceBefore = 0;
        rows.push_back(std::move(row));
    };
    if (m_plan.chooser)
        addMade(Views::purposeChooser(shown, actions));
    for (const Plan::BannerLine& banner : m_plan.banners) {
        // The failure goes directly above the live progress line when there is one. Without that
        // line it follows the last banner, which the check after the loop takes care of, so it
        // appears in one place or the other.
        if (banner.banner == Plan::Banner::cloudLiveProgress && m_plan.failureBanner)
            addMade(Views::failure(*m_plan.failureBanner, true, shown, actions));
        addMade(Views::statusBanner(banner, shown));
    }
    if (m_plan.failureBanner
        && std::none_of(m_plan.banners.begin(), m_plan.banners.end(),
            [](const auto& b) { return b.banner == Plan::Banner::cloudLiveProgress; }))
        addMade(Views::failure(*m_plan.failureBanner, true, shown, actions));
    if (m_plan.overview)
        addMade(Views::overviewSection(*m_plan.overview, shown, actions));
    QWidget* summary = nullptr;
    if (m_plan.summaryCard) {
        summary = Views::summaryCard(*m_plan.summaryCard, f.insightSummaryExpanded, shown, actions);
        addMade(summary);
    }
    // Rows from here on depend on the filter. The fade after a filter change starts at this index
    // and leaves the banners and the summary alone.
    const int firstListRow = int(rows.size());
    if (m_plan.emptyState)
        addMade(Views::emptyState(*m_plan.emptyState, shown, actions));
    if (m_plan.progressHeader)
        addMade(Views::meetingProgressHeader(*m_plan.progressHeader, shown, actions));
    if (m_plan.filterBar)
        addMade(Views::filterBar(*m_plan.filterBar, in.filter, shown, actions));
    if (m_plan.filteredItems)
        for (const LongSessionInsightItem& item : *m_plan.filteredItems)
            addCard(item, false, true, false);
    if (m_plan.filterEmptyMessage)
        addMade(Views::filterEmptyMessage(*m_plan.filterEmptyMessage, shown));
    for (const Plan::Section& section : m_plan.sections) {
        if (section.kind != Plan::SectionKind::plain) {
            const qint64 id = section.group.id();
            addMade(Cards::topicHeader(section, shown, [this, id] { toggleTopic(id); }));
            // While a topic folds, its built cards stand in as entry rows until they have shrunk.
            // They are not added to kept, so opening the topic again builds new cards.
            if (section.collapsed) {
                // A topic just folded: its rows shrink away under the header.
                if (m_collapsingTopic == id && !shown.reduceMotion)
                    for (const LongSessionInsightItem& item : section.group.items)
                        if (const auto cached = m_cards.constFind(item.seq); cached != m_cards.constEnd()
                            && cached->widget && cached->widgetVersion == cached->version
                            && !shrinking.contains(cached->widget)) {
                            add(cached->widget);
                            shrinking.append(cached->widget);
                        }
                continue;
            }
        }
        // Remembers where this section's rows start; its header is already in the list and must
        // not unfold with them.
        const int firstRow = int(rows.size());
        if (section.kind == Plan::SectionKind::meeting) {
            if (const std::optional<LongSessionInsightItem> narrative = section.group.meetingNarrativeItem())
                addCard(*narrative, true, false, section.isActivePlaceholder);
            for (const LongSessionInsightItem& item : section.group.meetingOutcomeItems())
                addCard(item, false, false, false);
        } else {
            for (const LongSessionInsightItem& item : section.group.items)
                addCard(item, false, false, false);
        }
        // A topic just opened unfolds its rows.
        if (m_expandingTopic == section.group.id())
            for (int i = firstRow; i < int(rows.size()); ++i)
                growing.append(i);
    }
    // Both marks have done their work once the sections are laid out; left set, they would force
    // and animate the next rebuild too.
    m_expandingTopic.reset();
    m_collapsingTopic.reset();
    if (m_plan.footer)
        addMade(Views::busyFooter(*m_plan.footer, shown, actions));

    // Cards whose insight is no longer listed fade where they were; the
    // cards kept keep their widgets, moved to their place.
    if (!shown.reduceMotion && !m_recordChanged)
        for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
            if (it->widget && !kept.contains(it.key()) && !shrinking.contains(it->widget)
                && it->widget->isVisible())
                m_leaving.insert(it->widget);
    for (QWidget* widget : std::as_const(shrinking))
        m_shrinking.insert(widget);
    m_recordChanged = false;
    // Replaces the cache before the rows are given, since bindRow looks its cards up here. Cards
    // not carried over are forgotten at this point, though a leaving widget lives on until its
    // fade ends.
    m_cards = std::move(kept);
    m_column->setRows(std::move(rows));
    // The cards listed now are no longer new: one made later as the list
    // scrolls comes without a fade.
    for (const Entry& entry : m_entries)
        if (entry.seq >= 0)
            m_seen.insert(entry.seq);
    // Deletes the entry widgets of the last rebuild, and only after the column has taken its new
    // rows, so it never holds a deleted one. Deleting later also spares a button whose click is
    // being handled right now.
    for (const QPointer<QWidget>& widget : std::as_const(m_made))
        if (widget && !made.contains(widget) && !m_shrinking.contains(widget)) {
            widget->hide();
            widget->deleteLater();
        }
    m_made = std::move(made);
    if (!shown.reduceMotion) {
        // Rows of an opened topic that are too far from the view have no widget yet and simply
        // appear at full height.
        for (const int index : growing)
            if (QWidget* entry = m_column->widgetAt(index))
                tweenHeight(entry, 0, 180);
        for (QWidget* entry : shrinking)
            shrinkAway(entry, 180);
        // The card was rebuilt for its new state, so it starts at the height its predecessor had.
        // If the insight has left the list meanwhile, there is nothing to resize.
        if (m_resizingCard) {
            if (const auto cached = m_cards.constFind(m_resizingCard->first);
                cached != m_cards.constEnd() && cached->widget)
                tweenHeight(cached->widget, m_resizingCard->second, 160);
        }
        if (m_resizingSummary && summary)
            tweenHeight(summary, *m_resizingSummary, 160);
        // Another filter: the cards it shows (or its message) come in with
        // a fade.
        if (m_filterChanged) {
            const auto [begin, end] = m_column->nearRows();
            // Starts at whichever comes later, the first near row or the first filtered one: near
            // rows 0 to 12 with a first list row of 3 give rows 3 to 11. A card that already has
            // an effect is coming in as new and keeps that longer fade.
            for (int i = std::max(begin, firstListRow); i < end; ++i)
                if (QWidget* entry = m_column->widgetAt(i); entry && !entry->graphicsEffect()
                    && (entry->objectName().startsWith(u"insights.row.")
                        || entry->objectName() == u"insights.filterEmpty"))
                    fadeIn(entry, 150, false);
        }
    }
    // Cleared under reduced motion as well, or a height noted now would be played once motion is
    // allowed again.
    m_resizingCard.reset();
    m_resizingSummary.reset();
    m_filterChanged = false;
    // The first two items, the top marker and the column, stay. The rest is bottom marker, spacing
    // and stretch, added again below; deleting a layout item leaves its widget alive, so m_bottom
    // can be reused.
    while (m_list->count() > 2)
        delete m_list->takeAt(2);
    if (m_plan.showsList)
        m_list->addSpacing(144);
    m_list->addWidget(m_bottom);
    m_list->addStretch(1);
    m_list->activate();

    // "Back to latest": only while away from the newest card.
    auto* jump = static_cast<LongSessionInsightSurfaceButton*>(m_jump);
    // An empty list has nothing to return to, so it never shows the button.
    const bool showsJump = !f.insightFollowsLatest && !in.items.isEmpty();
    if (showsJump && !jump->findChild<MuseumSymbolView*>()) {
        jump->content()->addWidget(new MuseumSymbolView(QStringLiteral("chevron.down"),
                                       shown.color(VLColor::vlTextSecondary()), 11, QSize(26, 26), jump),
            0, Qt::AlignCenter);
    }
    jump->setSurfacePaint(LongSessionInsightSurfacePaint::rounded(7, shown.color(VLColor::vlNotebookPageRaised()),
        shown.color(VLColor::vlNotebookEdge()), 0.5));
    jump->setToolTip(LongSessionInsightPanelKit::plainToolTip(Texts::backToLatest(shown.language)));
    jump->setAccessibleName(Texts::backToLatest(shown.language));
    setJumpShown(showsJump, shown.reduceMotion);
}

// Slides and fades the button in or out. Calls that do not change its state return at once, so
// frequent rebuilds do not restart the motion.
void LongSessionInsightsPanel::setJumpShown(bool shown, bool reduceMotion)
{
    if (shown == m_jumpShown)
        return;
    m_jumpShown = shown;
    if (m_jumpAnimation)
        m_jumpAnimation->stop();
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_jump->graphicsEffect());
    // Resting place in the top right corner, 10 pixels from both edges. In a panel 400 wide the 26
    // pixel button rests at x 364, y 10, and slides from or to y -3.
    const QPoint rest(width() - 10 - m_jump->width(), 10);
    const QPoint above(rest.x(), 10 - m_jump->height() / 2);
    if (reduceMotion) {
        // Full opacity even when hiding: an earlier fade may have left the effect at a lower
        // value, and the next plain show would inherit it.
        fade->setOpacity(1);
        m_jump->move(rest);
        m_jump->setVisible(shown);
        return;
    }
    // In from the top with a fade, and out the same way.
    auto* group = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(m_jump, "pos", group);
    slide->setDuration(160);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(shown ? above : rest);
    slide->setEndValue(shown ? rest : above);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setDuration(160);
    opacity->setEasingCurve(QEasingCurve::OutCubic);
    opacity->setStartValue(shown ? 0.0 : 1.0);
    opacity->setEndValue(shown ? 1.0 : 0.0);
    group->addAnimation(slide);
    group->addAnimation(opacity);
    if (shown) {
        m_jump->move(above);
        m_jump->show();
        m_jump->raise();
    } else {
        // The button stays visible until the fade has ended. The state is checked again because it
        // may have been asked back in the meantime.
        connect(group, &QAbstractAnimation::finished, m_jump, [jump = QPointer(m_jump), this] {
            if (jump && !m_jumpShown)
                jump->hide();
        });
    }
    m_jumpAnimation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Animates through an effect, so the layout sees the card at its full size and place from the
// start and the neighbouring rows do not move.
void LongSessionInsightsPanel::fadeIn(QWidget* card, int durationMs, bool fromBelow)
{
    // A card that arrives comes in with a fade (and up from below its
    // place); the effect goes after it.
    auto* entry = new EntryEffect(card);
    card->setGraphicsEffect(entry);
    auto* animation = new QVariantAnimation(card);
    connect(animation, &QVariantAnimation::valueChanged, entry,
        [entry](const QVariant& value) { entry->setProgress(value.toReal()); });
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    entry->setRise(fromBelow ? 12 : 0);
    // Removing the effect deletes it and returns the card to normal painting, which is cheaper and
    // lets a later filter fade see the card as free.
    connect(animation, &QAbstractAnimation::finished, card, [card = QPointer(card)] {
        if (card)
            card->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LongSessionInsightsPanel::tweenHeight(QWidget* entry, int from, int durationMs)
{
    // From `from` to the height the entry takes at the list's width; then
    // free again.
    const int width = std::max(1, m_content->width() - 20);
    const int to = entry->hasHeightForWidth() ? entry->heightForWidth(width) : entry->sizeHint().height();
    // An entry without a height of its own, or one already at its goal, is left alone, so it is
    // never capped at a maximum that no animation would lift.
    if (to <= 0 || from == to)
        return;
    entry->setMaximumHeight(from);
    auto* animation = new QPropertyAnimation(entry, "maximumHeight", entry);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // The cap has to go at the end, or the entry could not grow when its text or the list's width
    // changes.
    connect(animation, &QAbstractAnimation::finished, entry, [entry = QPointer(entry)] {
        if (entry)
            entry->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Runs on the newly built card, which already has its final focus; the property is first put back
// to the old state, so the first frame matches the card it replaces.
void LongSessionInsightsPanel::moveTint(QWidget* row, bool focused)
{
    // Focusing and clearing keep their motion under reduce motion too.
    static const QRegularExpression chromeName(QStringLiteral(R"(^insights\.(card|narrative)\.\d+$)"));
    const QList<QWidget*> chromes = row->findChildren<QWidget*>(chromeName);
    if (chromes.isEmpty())
        return;
    QWidget* chrome = chromes.front();
    chrome->setProperty("tintLevel", focused ? 0.0 : 1.0);
    auto* animation = new QPropertyAnimation(chrome, "tintLevel", chrome);
    animation->setDuration(focused ? 150 : 120);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(focused ? 0.0 : 1.0);
    animation->setEndValue(focused ? 1.0 : 0.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LongSessionInsightsPanel::fadeAway(QWidget* card)
{
    // Out of the layout, it keeps its place above the rows that move in.
    card->raise();
    auto* entry = new EntryEffect(card);
    // The effect starts at 0, so it is set to 1 before it is installed. The rise stays 0, which
    // makes the card fade where it stands and not sink.
    entry->setProgress(1);
    card->setGraphicsEffect(entry);
    auto* animation = new QVariantAnimation(card);
    connect(animation, &QVariantAnimation::valueChanged, entry,
        [entry](const QVariant& value) { entry->setProgress(value.toReal()); });
    animation->setDuration(220);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QAbstractAnimation::finished, card, [card = QPointer(card)] {
        if (card) {
            card->hide();
            card->deleteLater();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Folds a row of a closed topic from its present height to nothing, then deletes it and has the
// list rebuilt without it.
void LongSessionInsightsPanel::shrinkAway(QWidget* entry, int durationMs)
{
    auto* animation = new QPropertyAnimation(entry, "maximumHeight", entry);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(entry->height());
    animation->setEndValue(0);
    connect(animation, &QAbstractAnimation::finished, entry, [this, entry = QPointer(entry)] {
        if (entry) {
            // Taken out of the set before deletion, so the set does not keep a pointer to a widget
            // that is gone.
            m_shrinking.remove(entry);
            entry->hide();
            entry->deleteLater();
        }
        // Its row goes from the list too.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The inputs have not changed since the fold began, so rebuild would return early;
                // dropping the record of what is shown forces it to lay out the rows again.
                m_shown.reset();
                refresh();
            },
            Qt::QueuedConnection);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Opens or closes a card's details. The height is noted before the state changes, because that
// change may rebuild the card at once.
void LongSessionInsightsPanel::toggleDetails(qint64 seq)
{
    // The card rebuilt for its new state moves from the height it has now.
    if (const auto cached = m_cards.constFind(seq); cached != m_cards.constEnd() && cached->widget)
        m_resizingCard = std::pair(seq, cached->widget->height());
    m_env.state.update([seq](Fields& f) {
        // remove reports whether the number was there, so one call both closes open details and
        // tells when to open them instead.
        if (!f.expandedInsightDetails.remove(int(seq)))
            f.expandedInsightDetails.insert(int(seq));
    });
}

void LongSessionInsightsPanel::toggleTopic(qint64 id)
{
    // Notes the direction of the motion while the old state can still be read: a topic found in
    // the collapsed set is about to open.
    if (m_env.state.fields().collapsedInsightTopics.contains(int(id)))
        m_expandingTopic = id;
    else
        m_collapsingTopic = id;
    m_env.state.update([id](Fields& f) {
        if (!f.collapsedInsightTopics.remove(int(id)))
            f.collapsedInsightTopics.insert(int(id));
    });
}

// Acts as a switch: locating the card that is already focused clears the focus again.
void LongSessionInsightsPanel::locate(const LongSessionInsightItem& item)
{
    const Fields& f = m_env.state.fields();
    if (f.activeInsightSeq && *f.activeInsightSeq == item.seq) {
        if (m_env.clearOriginalFocus)
            m_env.clearOriginalFocus();
        return;
    }
    focusOriginalSource(item);
}

// Runs the action once the raw draft is saved, so commands work on the text as last edited.
// Without a save callback it runs at once; otherwise it may run later, and is dropped if the panel
// is gone by then.
void LongSessionInsightsPanel::afterRawDraftSaved(std::function<void()> action)
{
    if (!m_env.saveRawDraftThen) {
        action();
        return;
    }
    m_env.saveRawDraftThen(true, [panel = QPointer(this), action = std::move(action)] {
        if (panel)
            action();
    });
}

void LongSessionInsightsPanel::focusOriginalSource(const LongSessionInsightItem& item)
{
    // The item is captured by value, as the caller's reference may no longer be valid when the
    // save has finished.
    afterRawDraftSaved([this, item] { highlightOriginalSource(item); });
}

void LongSessionInsightsPanel::highlightOriginalSource(const LongSessionInsightItem& item)
{
    // Closes the find bar first, so its matches do not compete with the highlight. This holds even
    // when the source turns out not to be found below.
    m_env.state.update([](Fields& f) {
        f.rawFindOpen = false;
        f.rawFindField.reset();
        f.rawFindFocusQuery = false;
    });
    const LongSessionViewModel& s = m_env.screen;
    const bool editing = !m_env.inputs().isLiveActive() && s.rawEditingAllowed();
    // The ranges refer to the raw text, but the highlight is drawn on what is shown: the draft
    // while editing is possible, the formatted text otherwise. They are mapped onto whichever it
    // is.
    const QString shownText = editing ? m_env.state.fields().rawEditDraft : s.formattedRawText();
    const std::optional<QList<GraphemeIndex::Range>> mapped = LongSessionRawFormatter::mapEngineRanges(
        s.insights().sourceRawRanges(item), s.rawText(), shownText);
    // With no place to show, the tab, the focus and the old highlight stay as they are.
    if (!mapped || mapped->isEmpty())
        return;
    QList<LongSessionWorkbenchState::IntRange> ranges;
    for (const GraphemeIndex::Range& range : *mapped)
        ranges.append({ int(range.start), int(range.end()) });
    const int seq = int(item.seq);
    // Changed in a single update, so no refresh sees the new focus with the old ranges. Following
    // is switched off so that new transcript text does not scroll the located passage away.
    m_env.state.update([seq, ranges](Fields& f) {
        f.minimalDocumentTab = LongSessionWorkbenchState::MinimalDocumentTab::raw;
        f.activeInsightSeq = seq;
        f.rawHighlightRanges = ranges;
        f.rawFollowsLatest = false;
    });
}

void LongSessionInsightsPanel::extract(bool continuing)
{
    afterRawDraftSaved([this, continuing] {
        if (continuing)
            m_env.commands.continueFinalInsightSummary();
        else
            m_env.commands.runFinalInsightSummary(m_env.settings, true, false);
    });
}

// Decides where the list should stand. Content read from its start is shown from the top once and
// then left to the reader; otherwise the list goes to its end, but only while it follows the
// latest.
void LongSessionInsightsPanel::scrollInsightsToLatest()
{
    const LongSessionInsightPanelInputs in = readInputs();
    const Fields& f = m_env.state.fields();
    if (Plan::readsFromStart(in)) {
        if (f.hasPresentedPersonalInsightStart)
            return;
        // Copied before the update clears the field. A reader who had already scrolled away is not
        // pulled back to the top.
        const bool remembered = f.insightFollowsLatest;
        m_env.state.update([](Fields& f) {
            f.hasPresentedPersonalInsightStart = true;
            f.insightFollowsLatest = false;
        });
        if (remembered)
            scheduleScroll(true);
        return;
    }
    if (f.insightFollowsLatest)
        scheduleScroll(false);
}

void LongSessionInsightsPanel::scheduleScroll(bool toTop)
{
    // After the next layout, so the end is where the new cards put it.
    QMetaObject::invokeMethod(
        this,
        [panel = QPointer<LongSessionInsightsPanel>(this), toTop] {
            if (!panel)
                return;
            // Forces the pending layout now, so the scroll bar's range already counts the new
            // rows.
            panel->m_content->layout()->activate();
            panel->scrollToEnd(toTop);
        },
        Qt::QueuedConnection);
}

// The animated way aims at the end as known when it starts; the closing scrollToEnd makes up for
// what the list grew on the way.
void LongSessionInsightsPanel::scrollToBottom(bool animated)
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (!animated) {
        scrollToEnd(false);
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(240);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->maximum());
    // The cards near the end are measured as they come: the end is taken
    // again once there.
    connect(animation, &QAbstractAnimation::finished, this, [this] { scrollToEnd(false); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LongSessionInsightsPanel::scrollToEnd(bool toTop)
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Each step measures the cards it brings near, which moves the end.
    for (int pass = 0; pass < 4; ++pass) {
        const int to = toTop ? bar->minimum() : bar->maximum();
        if (bar->value() == to && pass > 0)
            break;
        bar->setValue(to);
    }
}

void LongSessionInsightsPanel::placeJump()
{
    // While the button slides, the animation sets its position, and a move from here would make it
    // jump.
    if (m_jumpAnimation && m_jumpAnimation->state() == QAbstractAnimation::Running)
        return;
    m_jump->move(width() - 10 - m_jump->width(), 10);
    m_jump->raise();
}

void LongSessionInsightsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The state may have changed while the panel was hidden, so the list is brought up to date
    // before the scroll position is chosen.
    refresh();
    scrollInsightsToLatest();
}

void LongSessionInsightsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeJump();
}

void LongSessionInsightsPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The inks of every part are taken anew.
    if (event->type() == QEvent::PaletteChange) {
        // New colours do not show up as a change of inputs, so the record of what is shown is
        // dropped to get past the early return in rebuild.
        m_shown.reset();
        refresh();
    }
}

} // namespace velmora
