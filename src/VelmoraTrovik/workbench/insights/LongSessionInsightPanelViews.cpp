/*
 * Turns pieces of the insight panel's plan into Qt widgets, one builder function per piece. Each
 * builder reads the plan and the look once, sets object names and accessible texts, and returns a
 * widget created without a parent, which the caller has to place in a layout or otherwise own.
 * Clicks travel the other way, through callbacks copied out of Actions into the buttons' handlers.
 * The builders keep no state and the widgets don't follow later plan changes, so a new selection,
 * progress value or expanded flag shows only once the caller builds the piece again.
 */
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelViews.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"
#include "VelmoraTrovik/sessions/archive/LongSessionMeetingInsightFilter.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightCardFacts.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelTexts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QResizeEvent>

namespace velmora::LongSessionInsightPanelViews {

namespace Texts = LongSessionInsightPanelTexts;
namespace Kit = LongSessionInsightPanelKit;

namespace {

using Surface = LongSessionInsightSurface;
using SurfacePaint = LongSessionInsightSurfacePaint;

// The recovery buttons side by side while they fit, else stacked at the
// trailing edge. The buttons are placed by hand: a layout of its own would
// answer for this widget's height in its parent's layout, and a row of
// buttons has no height for a width there, which gave the row none at all.
class RecoveryActions final : public QWidget {
public:
    // The fixed vertical policy keeps the row at the height it reports, while the preferred
    // horizontal one lets the parent make it narrower than the full row, down to minimumSizeHint.
    // That narrowing is what leads to stacking.
    explicit RecoveryActions(QWidget* parent = nullptr) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The list only refers to the buttons; ownership lies with the Qt parent. updateGeometry tells
    // the surrounding layout that the size hints have changed, but no button is positioned here:
    // that waits for the next resize, so add the buttons before the row gets its size.
    void add(QAbstractButton* button)
    {
        button->setParent(this);
        m_buttons.append(button);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // Has to make the same choice as resizeEvent, or the reserved height won't match the
    // placement. With two buttons 100 and 120 wide and 28 high, the row needs 100 + 8 + 120 = 228:
    // a width of 240 gives height 28, a width of 200 gives 28 + 8 + 28 = 64.
    int heightForWidth(int width) const override { return fitsInARow(width) ? rowHeight() : stackedHeight(); }
    QSize sizeHint() const override { return QSize(rowWidth(), rowHeight()); }
    // The minimum width is that of the widest button, not of the whole row. If it were the row
    // width, the parent's layout would keep the widget wide enough for a row and the stack would
    // not come into use.
    QSize minimumSizeHint() const override
    {
        int widest = 0;
        for (const QAbstractButton* button : m_buttons)
            widest = std::max(widest, button->sizeHint().width());
        return QSize(widest, rowHeight());
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int width = event->size().width();
        if (fitsInARow(width)) {
            // Starts at the leftover width so that the last button ends at the right edge. For a
            // width of 240 and a row of 228 the first button starts at 12 and, being 100 wide,
            // puts the second at 12 + 100 + 8 = 120.
            int x = width - rowWidth();
            for (QAbstractButton* button : m_buttons) {
                const QSize size = button->sizeHint();
                button->setGeometry(x, 0, size.width(), size.height());
                x += size.width() + kSpacing;
            }
            return;
        }
        int y = 0;
        for (QAbstractButton* button : m_buttons) {
            const QSize size = button->sizeHint();
            // A button wider than the widget is pinned to x = 0 and cut to the available width, so
            // it doesn't stick out on the left. A narrower one keeps its hinted width and sits
            // against the right edge.
            button->setGeometry(std::max(0, width - size.width()), y, std::min(width, size.width()), size.height());
            y += size.height() + kSpacing;
        }
    }

private:
    static constexpr int kSpacing = 8;

    bool fitsInARow(int width) const { return rowWidth() <= width; }
    // The spacing goes in front of every button once the total is above zero, so there is none
    // before the first or after the last. Without buttons the result is 0, which counts as
    // fitting.
    int rowWidth() const
    {
        int total = 0;
        for (const QAbstractButton* button : m_buttons)
            total += button->sizeHint().width() + (total ? kSpacing : 0);
        return total;
    }
    int rowHeight() const
    {
        int tallest = 0;
        for (const QAbstractButton* button : m_buttons)
            tallest = std::max(tallest, button->sizeHint().height());
        return tallest;
    }
    // Mirrors the vertical steps in resizeEvent: the same height hints and the same spacing
    // between buttons. A change to one has to be made in the other.
    int stackedHeight() const
    {
        int total = 0;
        for (const QAbstractButton* button : m_buttons)
            total += button->sizeHint().height() + (total ? kSpacing : 0);
        return total;
    }

    // Order of adding, which is also left to right in a row and top to bottom in a stack.
    QList<QAbstractButton*> m_buttons;
};

// Passing the widget to the constructor installs the layout on it. Qt allows one layout per
// widget, so call this once for each; inner rows are added to the returned column instead.
QVBoxLayout* column(QWidget* widget, int spacing, QMargins margins)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

LongSessionInsightActionButton* cancelButton(const LongSessionInsightLook& look, const Actions& actions, QWidget* parent)
{
    auto* button = new LongSessionInsightActionButton(Texts::cancel(look.language), false, look, parent);
    button->setObjectName(QStringLiteral("insights.cancel"));
    // The callback is copied because the Actions reference may be gone by the time of a click. The
    // test matters too: calling an empty std::function throws. The other buttons built here follow
    // the same pattern.
    QObject::connect(button, &QAbstractButton::clicked, button, [cancel = actions.cancel] {
        if (cancel)
            cancel();
    });
    return button;
}

// Object names for finding the buttons, independent of language. A value outside the enum gives an
// empty name.
QString recoveryName(Plan::Recovery recovery)
{
    switch (recovery) {
    case Plan::Recovery::extractAgain:
        return QStringLiteral("insights.recovery.extractAgain");
    case Plan::Recovery::extractFromBeginning:
        return QStringLiteral("insights.recovery.extractFromBeginning");
    case Plan::Recovery::continueOrganizing:
        return QStringLiteral("insights.recovery.continueOrganizing");
    }
    return {};
}

// Builds one button per entry, in the order given. An empty list would produce a row of zero
// height that still takes up spacing in the parent's layout, so the caller tests for that first.
QWidget* recoveryActions(const QList<Plan::Recovery>& buttons, const LongSessionInsightLook& look,
    const Actions& actions, QWidget* parent)
{
    auto* row = new RecoveryActions(parent);
    row->setObjectName(QStringLiteral("insights.recovery"));
    for (const Plan::Recovery recovery : buttons) {
        const bool prominent = recovery == Plan::Recovery::continueOrganizing;
        // The last branch stands for continueOrganizing without testing for it. A new recovery
        // kind would silently get that title here, so extend this chain together with
        // recoveryName.
        const QString title = recovery == Plan::Recovery::extractAgain ? Texts::extractAgain(look.language)
            : recovery == Plan::Recovery::extractFromBeginning         ? Texts::extractFromBeginning(look.language)
                                                                       : Texts::continueOrganizing(look.language);
        auto* button = new LongSessionInsightActionButton(title, prominent, look, row);
        button->setObjectName(recoveryName(recovery));
        QObject::connect(button, &QAbstractButton::clicked, button, [recover = actions.recover, recovery] {
            if (recover)
                recover(recovery);
        });
        row->add(button);
    }
    return row;
}

} // namespace

QWidget* statusBanner(const Plan::BannerLine& banner, const LongSessionInsightLook& look)
{
    // Only the paused banner gets the primary text colour; every other kind uses the secondary
    // one. Symbol and text share the tint and its 0.95 opacity.
    const VLColor& tint
        = banner.banner == Plan::Banner::paused ? VLColor::vlPrimaryText() : VLColor::vlTextSecondary();
    SurfacePaint paint;
    paint.bottomHairline = look.primary(0.06);
    auto* box = new Surface(paint);
    // Any kind other than transcriptChanged and paused is named as the cloud banner, so a new kind
    // needs its own branch to be found separately.
    box->setObjectName(banner.banner == Plan::Banner::transcriptChanged ? QStringLiteral("insights.banner.stale")
            : banner.banner == Plan::Banner::paused                     ? QStringLiteral("insights.banner.paused")
                                                                        : QStringLiteral("insights.banner.cloud"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    auto* symbol = new MuseumSymbolView(
        QStringLiteral("info.circle.fill"), look.color(tint, 0.95), 11, QSize(12, 14), box);
    row->addWidget(symbol, 0, Qt::AlignTop);
    QLabel* text = Kit::label(banner.text, look.font(11), look.color(tint, 0.95), box);
    text->setObjectName(QStringLiteral("insights.banner.text"));
    // The stretch gives the text all the width left by the symbol, which is aligned to the top so
    // that it stays beside the first line when the text wraps.
    row->addWidget(text, 1);
    box->setAccessibleName(banner.text);
    return box;
}

QWidget* purposeChooser(const LongSessionInsightLook& look, const Actions& actions)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("insights.chooser"));
    QVBoxLayout* layout = column(box, 12, QMargins(14, 16, 14, 16));
    const AppLanguage l = look.language;
    layout->addWidget(
        Kit::label(Texts::chooserTitle(l), look.font(13, VLFontWeight::semibold), look.color(VLColor::vlTextReading()), box));
    layout->addWidget(Kit::label(
        Texts::chooserSubtitle(l), look.font(11.5, VLFontWeight::medium), look.color(VLColor::vlTextSecondary()), box));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Capturing by reference works because the helper is only called before this function returns.
    // The click handler inside it outlives the call and therefore copies its callback and the
    // purpose.
    const auto option = [&](LongSessionPromptPurpose purpose, const QString& title, const QString& subtitle,
                            const QString& name) {
        auto* tile = new LongSessionInsightSurfaceButton(SurfacePaint::rounded(9, look.primary(0.035), look.primary(0.1), 0.5), box);
        tile->setObjectName(name);
        tile->setMinimumHeight(62);
        // The tile's name is the title alone; the shared hint is the description. The subtitle is
        // shown but isn't part of either.
        tile->setAccessibleName(title);
        tile->setAccessibleDescription(Texts::chooserHint(l));
        tile->content()->setContentsMargins(11, 8, 11, 8);
        tile->content()->setSpacing(5);
        auto* titleText = new MuseumTextView(
            title, look.font(13, VLFontWeight::semibold), look.color(VLColor::vlTextReading()), tile);
        auto* subtitleText = new MuseumTextView(
            subtitle, look.font(11, VLFontWeight::medium), look.color(VLColor::vlTextSecondary()), tile);
        subtitleText->setLineLimit(2);
        tile->content()->addWidget(titleText);
        tile->content()->addWidget(subtitleText);
        // Takes up spare height below the two texts, so they stay at the top when the tile is
        // taller than they need, for instance beside a neighbour whose subtitle wraps.
        tile->content()->addStretch(1);
        QObject::connect(tile, &QAbstractButton::clicked, tile, [choose = actions.choosePurpose, purpose] {
            if (choose)
                choose(purpose);
        });
        // Equal stretch factors share the width evenly between the two tiles.
        row->addWidget(tile, 1);
    };
    option(LongSessionPromptPurpose::meeting, Texts::meetingTitle(l), Texts::meetingSubtitle(l),
        QStringLiteral("insights.chooser.meeting"));
    option(LongSessionPromptPurpose::personal, Texts::personalTitle(l), Texts::personalSubtitle(l),
        QStringLiteral("insights.chooser.personal"));
    layout->addLayout(row);
    return box;
}

QWidget* overviewSection(const Plan::OverviewSection& section, const LongSessionInsightLook& look,
    const Actions& actions)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("insights.overview"));
    QVBoxLayout* layout = column(box, 8, QMargins(0, 0, 0, 0));
    layout->addWidget(Kit::label(section.stateText, look.font(13), look.color(VLColor::vlTextSecondary()), box));
    // While generating, progress and cancel take the place of the generate button, even if
    // showsGenerate is set as well. The error below is independent of this choice and can appear
    // with either, or alone under the state text.
    if (section.generating) {
        layout->addWidget(Kit::taskProgress(int(section.completed), int(section.total), look, box));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(cancelButton(look, actions, box));
        // The percentage is optional: without one the label is left out rather than showing 0%. In
        // "%1%" only the first part is a marker, so 40 becomes "40%".
        if (section.percent) {
            QLabel* percent = Kit::label(QStringLiteral("%1%").arg(*section.percent), look.font(12),
                look.color(VLColor::vlNotebookMetadata()), box);
            percent->setObjectName(QStringLiteral("insights.overview.percent"));
            row->addWidget(percent);
        }
        row->addStretch(1);
        layout->addLayout(row);
    } else if (section.showsGenerate) {
        auto* button = new LongSessionInsightActionButton(Texts::generateOverview(look.language), false, look, box);
        button->setObjectName(QStringLiteral("insights.overview.generate"));
        QObject::connect(button, &QAbstractButton::clicked, button, [generate = actions.generateOverview] {
            if (generate)
                generate();
        });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    if (section.error) {
        QLabel* error = Kit::label(*section.error, look.font(12), look.color(VLColor::vlTextSecondary()), box);
        error->setObjectName(QStringLiteral("insights.overview.error"));
        layout->addWidget(error);
    }
    return box;
}

// The card doesn't expand itself. A click on the toggle only calls toggleSummary; the caller has
// to flip its own flag and build the card again with the new value of expanded.
QWidget* summaryCard(const QString& summary, bool expanded, const LongSessionInsightLook& look,
    const Actions& actions)
{
    auto* card = new Surface(SurfacePaint::rounded(12, look.color(VLColor::vlBgSurface()),
        look.color(VLColor::vlNotebookEdge()), 1, 0.035));
    card->setObjectName(QStringLiteral("insights.summary"));
    QVBoxLayout* layout = column(card, 4, QMargins(14, 14, 14, 14));
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(Kit::label(Texts::summary(look.language), look.font(11, VLFontWeight::semibold),
        look.color(VLColor::vlTextPrimary()), card));
    header->addStretch(1);
    // Texts for which summaryHasToggle is false get no button, and the header shows the title
    // alone. The expanded flag still decides the line limit below, whether or not there is a
    // toggle.
    if (LongSessionInsightCardFacts::summaryHasToggle(summary)) {
        const QString title = expanded ? Texts::showLess(look.language) : Texts::showMore(look.language);
        auto* toggle = new MuseumPlainButton(card);
        toggle->setObjectName(QStringLiteral("insights.summary.toggle"));
        toggle->setAccessibleName(title);
        toggle->setMinimumHeight(20);
        toggle->content()->setSpacing(3);
        toggle->content()->addWidget(Kit::label(title, look.font(12), look.color(VLColor::vlNotebookMetadata()), toggle));
        toggle->content()->addWidget(new MuseumSymbolView(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
            look.color(VLColor::vlNotebookMetadata()), 9, QSize(10, 12), toggle));
        MuseumViewKit::passClicksThrough(toggle);
        QObject::connect(toggle, &QAbstractButton::clicked, toggle, [flip = actions.toggleSummary] {
            if (flip)
                flip();
        });
        header->addWidget(toggle, 0, Qt::AlignRight);
    }
    layout->addLayout(header);
    auto* text = new MuseumTextView(Kit::displayLines(summary), look.font(13), look.color(VLColor::vlTextReading()), card);
    text->setObjectName(QStringLiteral("insights.summary.text"));
    // The expanded card passes 0 in place of the collapsed line count.
    text->setLineLimit(expanded ? 0 : LongSessionInsightCardFacts::kSummaryCollapsedLines);
    layout->addWidget(text);
    return card;
}

// Serves both places with one body. The banner takes the width it is given and has a 12 point
// heading; the empty-state card is capped at 520 pixels with a 13.5 point heading. The differing
// object names tell the two apart.
QWidget* failure(const Plan::Failure& failure, bool banner, const LongSessionInsightLook& look,
    const Actions& actions)
{
    auto* box = new Surface(SurfacePaint::rounded(12, look.color(VLColor::vlNotebookPageRaised()),
        look.color(VLColor::vlNotebookEdge()), 0.5));
    box->setObjectName(banner ? QStringLiteral("insights.failureBanner") : QStringLiteral("insights.failure"));
    if (!banner)
        box->setMaximumWidth(520);
    QVBoxLayout* layout = column(box, 10, QMargins(14, 14, 14, 14));
    QLabel* heading = banner ? Kit::label(failure.heading, look.font(12, VLFontWeight::semibold),
                                   look.color(VLColor::vlTextPrimary()), box)
                             : Kit::label(failure.heading, look.font(13.5, VLFontWeight::semibold),
                                   look.color(VLColor::vlTextPrimary()), box);
    heading->setObjectName(QStringLiteral("insights.failure.heading"));
    layout->addWidget(heading);
    // A specific failure text takes precedence, and the general hint is shown only when there is
    // none. With neither, the heading stands alone. The text is built with selectableText, while
    // heading and hint are ordinary labels.
    if (failure.text) {
        QLabel* text = MuseumViewKit::selectableText(
            *failure.text, look.font(12.5), look.color(VLColor::vlTextSecondary()), box);
        text->setObjectName(QStringLiteral("insights.failure.text"));
        layout->addWidget(text);
    } else if (failure.hint) {
        QLabel* hint = Kit::label(*failure.hint, look.font(12), look.color(VLColor::vlTextSecondary()), box);
        hint->setObjectName(QStringLiteral("insights.failure.hint"));
        layout->addWidget(hint);
    }
    // Tested here because even an empty row would add the column's 10 pixels of spacing below the
    // text.
    if (!failure.recovery.isEmpty())
        layout->addWidget(recoveryActions(failure.recovery, look, actions, box));
    return box;
}

// The kind decides which optional parts of the state are read: failure needs state.failure and
// generating needs state.progress. Both are dereferenced without a test, so whoever fills in the
// plan has to set them along with the kind.
QWidget* emptyState(const Plan::EmptyState& state, const LongSessionInsightLook& look, const Actions& actions)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("insights.empty"));
    QVBoxLayout* layout = column(box, 8, QMargins(16, 28, 16, 20));
    switch (state.kind) {
    case Plan::EmptyState::Kind::failure:
        // The failure card brings its own 14 pixel padding, so the wide margins meant for centred
        // messages are removed.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(failure(*state.failure, false, look, actions));
        break;
    case Plan::EmptyState::Kind::generating: {
        // Replaces the name set above: during generation the widget is found as
        // "insights.generating", no longer as "insights.empty".
        box->setObjectName(QStringLiteral("insights.generating"));
        box->setMinimumHeight(120);
        layout->setSpacing(12);
        QLabel* text = Kit::label(state.progress->text, look.font(13), look.color(VLColor::vlTextSecondary()), box);
        // The footer and the meeting header use this same name for their progress text, so a
        // lookup should start from the enclosing widget and not from the whole panel.
        text->setObjectName(QStringLiteral("insights.progress.text"));
        text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(text);
        layout->addWidget(Kit::taskProgress(state.progress->current, state.progress->total, look, box), 0,
            Qt::AlignHCenter);
        if (state.progress->showsCancel)
            layout->addWidget(cancelButton(look, actions, box), 0, Qt::AlignHCenter);
        break;
    }
    // The two kinds share the centred message; extract adds a prominent button beneath it, message
    // stays plain text.
    case Plan::EmptyState::Kind::extract:
    case Plan::EmptyState::Kind::message: {
        QLabel* message = Kit::label(
            state.message, look.font(13.5, VLFontWeight::medium), look.color(VLColor::vlTextSecondary()), box);
        message->setObjectName(QStringLiteral("insights.empty.message"));
        message->setAlignment(Qt::AlignHCenter);
        layout->addWidget(message);
        if (state.kind == Plan::EmptyState::Kind::extract) {
                auto* button = new LongSessionInsightActionButton(Texts::extractInsights(look.language), true, look, box);
            button->setObjectName(QStringLiteral("insights.extract"));
            QObject::connect(button, &QAbstractButton::clicked, button, [extract = actions.extract] {
                if (extract)
                    extract();
            });
            layout->addWidget(button, 0, Qt::AlignHCenter);
        }
        break;
    }
    }
    return box;
}

QWidget* busyFooter(const Plan::Progress& progress, const LongSessionInsightLook& look, const Actions& actions)
{
    SurfacePaint paint;
    // The hairline runs along the top edge, where the status banner has its line at the bottom.
    paint.topHairline = look.primary(0.06);
    auto* box = new Surface(paint);
    box->setObjectName(QStringLiteral("insights.footer"));
    box->setAccessibleName(progress.text);
    QVBoxLayout* layout = column(box, 8, QMargins(12, 10, 12, 10));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* text = Kit::label(progress.text, look.font(12), look.color(VLColor::vlTextSecondary()), box);
    text->setObjectName(QStringLiteral("insights.progress.text"));
    // The stretch lets the text fill the row and pushes the cancel button, when there is one, to
    // the end.
    row->addWidget(text, 1);
    if (progress.showsCancel)
        row->addWidget(cancelButton(look, actions, box));
    layout->addLayout(row);
    layout->addWidget(Kit::taskProgress(progress.current, progress.total, look, box));
    return box;
}

// Has the same inner structure as busyFooter, text and optional cancel above the progress bar, but
// inside a rounded, bordered box rather than under a hairline. A change to the progress row
// usually concerns both.
QWidget* meetingProgressHeader(
    const Plan::Progress& progress, const LongSessionInsightLook& look, const Actions& actions)
{
    auto* box = new Surface(SurfacePaint::rounded(10, look.primary(0.03), look.primary(0.06), 0.5));
    box->setObjectName(QStringLiteral("insights.progressHeader"));
    box->setAccessibleName(progress.text);
    QVBoxLayout* layout = column(box, 8, QMargins(12, 10, 12, 10));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* text = Kit::label(progress.text, look.font(12), look.color(VLColor::vlTextSecondary()), box);
    text->setObjectName(QStringLiteral("insights.progress.text"));
    row->addWidget(text, 1);
    if (progress.showsCancel)
        row->addWidget(cancelButton(look, actions, box));
    layout->addLayout(row);
    layout->addWidget(Kit::taskProgress(progress.current, progress.total, look, box));
    return box;
}

QWidget* filterBar(const Plan::FilterBar& bar, LongSessionMeetingInsightFilter selected,
    const LongSessionInsightLook& look, const Actions& actions)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("insights.filterBar"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(4);
    for (const LongSessionMeetingInsightFilter filter : kAllLongSessionMeetingInsightFilters) {
        // Only these two filters carry a count; the others pass nullopt. With 4 decisions, the
        // decisionsOnly chip's title is made with 4. A count of 0 is still passed on as 0, which
        // differs from having no count.
        const std::optional<qsizetype> count = filter == LongSessionMeetingInsightFilter::decisionsOnly
            ? std::optional(bar.decisions)
            : filter == LongSessionMeetingInsightFilter::actionsAndPending ? std::optional(bar.actionsAndPending)
                                                                           : std::nullopt;
        // Decides everything that sets the selected chip apart: fill, border strength, checked
        // state, font weight and text colour. They are fixed at build time, so the bar has to be
        // rebuilt after a change of filter.
        const bool on = filter == selected;
        const QString text = title(filter, look.language, count);
        auto* chip = new LongSessionInsightSurfaceButton(
            SurfacePaint::rounded(13, on ? look.color(VLColor::vlControlSelected()) : look.primary(0.045),
                look.primary(on ? 0.12 : 0.06), 0.5),
            box);
        // Built from the filter's toString value, so renaming a filter there also changes the name
        // its chip is found by.
        chip->setObjectName(QStringLiteral("insights.filter.") + toString(filter));
        chip->setCheckable(true);
        chip->setChecked(on);
        chip->setAccessibleName(text);
        chip->setMinimumHeight(26);
        chip->content()->setContentsMargins(10, 0, 10, 0);
        QLabel* label = Kit::label(text, look.font(12, on ? VLFontWeight::semibold : VLFontWeight::medium),
            look.color(on ? VLColor::vlTextPrimary() : VLColor::vlTextSecondary()), chip);
        // Without wrapping, the label asks for its full width and the chip stays on one line, in
        // keeping with its 26 pixel minimum height and pill shape.
        label->setWordWrap(false);
        chip->content()->addWidget(label, 0, Qt::AlignCenter);
        // Clicking the chip that was selected when the bar was built does not call chooseFilter,
        // so the caller is only told about real changes.
        QObject::connect(chip, &QAbstractButton::clicked, chip, [choose = actions.chooseFilter, filter, on] {
            if (choose && !on)
                choose(filter);
        });
        row->addWidget(chip);
    }
    // Collects the spare width at the end so the chips keep their natural size and stay together
    // at the start.
    row->addStretch(1);
    return box;
}

// Takes finished text, so choosing the wording for the active filter is up to the caller. The 24
// pixel margins above and below set the message apart from its surroundings.
QWidget* filterEmptyMessage(const QString& message, const LongSessionInsightLook& look)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("insights.filterEmpty"));
    QVBoxLayout* layout = column(box, 0, QMargins(0, 24, 0, 24));
    QLabel* text = Kit::label(message, look.font(13), look.color(VLColor::vlTextSecondary()), box);
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);
    return box;
}

} // namespace velmora::LongSessionInsightPanelViews
