/*
 * Builds the widgets of the insight list from a key or section, a look and callbacks. A card or
 * narrative block first has its facts worked out, then gets a chrome that is a button when the
 * item can be located and a passive surface otherwise. The details toggle stays outside the
 * chrome: a host widget lays it over the corner, and the gaps from the facts keep text from
 * running under it. The expanded or collapsed state comes in from the caller; a click only runs a
 * callback, and a new state needs a newly built widget.
 */
#include "VelmoraTrovik/workbench/insights/LongSessionInsightCards.h"

#include "VelmoraRecords/document/MeetingTopicPlacementPresentation.h"
#include "VelmoraRecords/document/PersonalInsightPlacementPresentation.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelTexts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

namespace velmora::LongSessionInsightCards {

namespace Texts = LongSessionInsightPanelTexts;
namespace Kit = LongSessionInsightPanelKit;
namespace Facts = LongSessionInsightCardFacts;

namespace {

// The details toggle: the text and its chevron, aligned trailing.
QAbstractButton* detailsToggle(bool expanded, qint64 seq, const LongSessionInsightLook& look,
    std::function<void()> toggle, QWidget* parent)
{
    // Title and chevron tell what a click will do, not the present state: an expanded text offers
    // to show less, with the chevron pointing up.
    const QString title = expanded ? Texts::showLess(look.language) : Texts::showMore(look.language);
    auto* button = new MuseumPlainButton(parent);
    button->setObjectName(QStringLiteral("insights.details.%1").arg(seq));
    button->setAccessibleName(title);
    button->setMinimumHeight(24);
    button->setCursor(Qt::PointingHandCursor);
    button->content()->setSpacing(3);
    const QColor ink = look.color(VLColor::vlNotebookMetadata());
    QLabel* text = Kit::label(title, look.font(12), ink, button);
    text->setWordWrap(false);
    button->content()->addWidget(text);
    button->content()->addWidget(new MuseumSymbolView(
        expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), ink, 9, QSize(10, 12), button));
    MuseumViewKit::passClicksThrough(button);
    // The button is the context of the connection as well as its sender, so the stored callback
    // goes away with it. An empty callback makes the click do nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [toggle = std::move(toggle)] {
        if (toggle)
            toggle();
    });
    return button;
}

// A row whose child toggle sits in its top trailing corner, above the
// content.
class CornerToggleHost final : public QWidget {
public:
    // Takes over both widgets by reparenting them. Only the content enters the layout, so the
    // toggle adds nothing to the row's size and can lie over the content. A null toggle leaves a
    // plain wrapper around the content.
    CornerToggleHost(QWidget* content, QAbstractButton* toggle, int top, int trailing, QWidget* parent = nullptr)
        : QWidget(parent), m_toggle(toggle), m_top(top), m_trailing(trailing)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        content->setParent(this);
        layout->addWidget(content);
        if (m_toggle) {
            m_toggle->setParent(this);
            m_toggle->raise();
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (!m_toggle)
            return;
        // The layout does not know the toggle, so its place is worked out again on each resize. In
        // a row 300 wide, with 14 trailing and a hint 60 wide, its left edge is at 300 - 14 - 60 =
        // 226. The height never drops below 24.
        const QSize size = m_toggle->sizeHint();
        m_toggle->setGeometry(width() - m_trailing - size.width(), m_top, size.width(), std::max(24, size.height()));
        m_toggle->raise();
    }

private:
    QAbstractButton* m_toggle;
    int m_top;
    int m_trailing;
};

// Keeps room free at the trailing edge by wrapping the content in a box with that right margin.
// Without a gap it returns the content itself, so the result may or may not be a new widget:
// callers name and style the content first and use the result only for the layout.
QWidget* gapped(QWidget* content, int gap)
{
    if (gap <= 0)
        return content;
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, gap, 0);
    row->setSpacing(0);
    content->setParent(box);
    row->addWidget(content, 1);
    return box;
}

// The kind chip's 4-point dot.
class Dot final : public QWidget {
public:
    Dot(QColor color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(4, 4); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The chip is returned without a parent; the layout of the header row that takes it in gives it
// one.
QWidget* kindChip(const QString& label, const LongSessionInsightLook& look)
{
    auto* chip = new QWidget;
    chip->setObjectName(QStringLiteral("insights.kindChip"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* dot = new Dot(look.color(VLColor::vlNotebookMetadata()), chip);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    QLabel* text = Kit::label(label, look.font(12, VLFontWeight::medium), look.color(VLColor::vlNotebookMetadata()), chip);
    text->setWordWrap(false);
    text->setObjectName(QStringLiteral("insights.kindChip.label"));
    row->addWidget(text);
    return chip;
}

LongSessionInsightSurfacePaint cardPaint(const LongSessionInsightLook& look)
{
    LongSessionInsightSurfacePaint paint = LongSessionInsightSurfacePaint::rounded(
        12, look.color(VLColor::vlBgSurface()), look.color(VLColor::vlNotebookEdge()), 1, 0.035);
    // The tint is only stored here. The surface draws it in proportion to its tint level, so an
    // unfocused card at level 0 shows the plain fill.
    paint.tint = look.primary(0.06);
    return paint;
}

// Goes by property name because the chrome is held as a plain QWidget, which may be a surface or a
// surface button.
void setTint(QWidget* chrome, bool focused)
{
    chrome->setProperty("tintLevel", focused ? 1.0 : 0.0);
}

} // namespace

// Works from the inside out: the chrome, then header, point, badges and detail in reading order,
// and last the host that carries the toggle. Header, badges and detail are left out when their
// facts are empty, while the point is always added. The returned row has no parent, so the caller
// must place it or delete it.
QWidget* cardRow(const CardKey& key, const LongSessionInsightLook& look, Actions actions)
{
    const Facts::Card facts = Facts::card(key.item, key.purpose, look.language, key.showsMeetingTopicContext);
    QWidget* chrome = nullptr;
    QBoxLayout* content = nullptr;
    // A card that can be located is one large button. The surface button makes its children
    // transparent to the mouse, so a click on the text counts as a click on the card.
    if (key.locatable) {
        auto* button = new LongSessionInsightSurfaceButton(cardPaint(look));
        button->setAccessibleDescription(Texts::locateInTranscript(look.language));
        QObject::connect(button, &QAbstractButton::clicked, button, [locate = actions.locate] {
            if (locate)
                locate();
        });
        content = button->content();
        chrome = button;
    } else {
        chrome = new LongSessionInsightSurface(cardPaint(look));
        content = new QVBoxLayout(chrome);
    }
    chrome->setObjectName(QStringLiteral("insights.card.%1").arg(key.item.seq));
    chrome->setProperty("focused", key.focused);
    setTint(chrome, key.focused);
    chrome->setAccessibleName(facts.accessibilityLabel);
    // A locatable card already has the locate hint as its description, so the detail follows it on
    // a new line instead of replacing it. Any other card gets the detail alone.
    if (!facts.accessibilityValue.isEmpty())
        chrome->setAccessibleDescription(chrome->accessibleDescription().isEmpty()
                ? facts.accessibilityValue
                : chrome->accessibleDescription() + u'\n' + facts.accessibilityValue);
    content->setContentsMargins(14, 13, 14, 13);
    content->setSpacing(6);
    if (facts.header) {
        auto* header = new QWidget(chrome);
        header->setObjectName(QStringLiteral("insights.card.header"));
        auto* row = new QHBoxLayout(header);
        // The toggle lies over the trailing end of this row. For long details in English the
        // margin is 86, which keeps the chip and the topic clear of it; with short details it is
        // 0.
        row->setContentsMargins(0, 0, facts.headerGap, 0);
        row->setSpacing(6);
        if (facts.headerIsKindChip) {
            row->addWidget(kindChip(*facts.header, look));
        } else {
            QLabel* role = Kit::label(*facts.header, look.font(12), look.color(VLColor::vlNotebookMetadata()), header);
            role->setObjectName(QStringLiteral("insights.card.role"));
            row->addWidget(role);
        }
        if (facts.topicContext) {
            QLabel* context
                = Kit::label(*facts.topicContext, look.font(12), look.color(VLColor::vlNotebookMetadata()), header);
            context->setObjectName(QStringLiteral("insights.card.topic"));
            context->setWordWrap(false);
            context->setToolTip(Kit::plainToolTip(*facts.topicContext));
            // A zero minimum and an ignored size hint let a long topic title be cut at the row's
            // end instead of forcing the whole card wider. The tooltip still gives the full title.
            context->setMinimumWidth(0);
            context->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(context, 1);
        } else {
            // Without a topic nothing else in the row stretches, so this takes up the rest and
            // keeps the chip or role label at the leading edge.
            row->addStretch(1);
        }
        content->addWidget(header);
    }
    auto* point = new MuseumTextView(
        Kit::displayLines(facts.point), look.font(15, VLFontWeight::semibold), look.color(VLColor::vlTextPrimary()));
    point->setObjectName(QStringLiteral("insights.card.point"));
    // Without a header the point is the top line and lies beside the toggle, so it carries the gap
    // instead.
    content->addWidget(gapped(point, facts.pointGap));
    if (!facts.badges.isEmpty()) {
        auto* badges = new QWidget(chrome);
        badges->setObjectName(QStringLiteral("insights.card.badges"));
        auto* row = new QHBoxLayout(badges);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const QString& badge : facts.badges)
            row->addWidget(Kit::label(badge, look.font(12, VLFontWeight::medium), look.primary(0.45), badges));
        row->addStretch(1);
        content->addWidget(badges);
    }
    if (!facts.detail.isEmpty()) {
        auto* detail = new MuseumTextView(Kit::displayLines(facts.detail), look.font(13), look.color(VLColor::vlTextSecondary()), chrome);
        detail->setObjectName(QStringLiteral("insights.card.detail"));
        detail->setLineSpacing(2);
        // An expanded card passes 0 in place of the two collapsed lines.
        detail->setLineLimit(key.expanded ? 0 : Facts::kDetailCollapsedLines);
        content->addWidget(detail);
    }
    // The toggle is made without a parent and must not go into the chrome. As a child of a surface
    // button it would become transparent to the mouse, and a click on it would locate the card
    // instead of opening the details.
    QAbstractButton* toggle
        = facts.longDetails ? detailsToggle(key.expanded, key.item.seq, look, actions.toggleDetails, nullptr) : nullptr;
    // The trailing 14 equals the right content margin, so the toggle ends flush with the text. At
    // 9 from the top it starts 4 above the first content line at 13.
    auto* row = new CornerToggleHost(chrome, toggle, 9, 14);
    row->setObjectName(QStringLiteral("insights.row.%1").arg(key.item.seq));
    return row;
}

// Follows the same steps as a card, with a rail at the leading edge instead of a border and with
// at most two texts, the label and the body. A placeholder runs through here too, but its facts
// carry no label and no long body, so it shows one line of status text and no toggle.
QWidget* narrativeBlock(const CardKey& key, const LongSessionInsightLook& look, Actions actions)
{
    const Facts::Narrative facts = Facts::narrative(key.item, key.isActivePlaceholder, look.language);
    LongSessionInsightSurfacePaint paint = LongSessionInsightSurfacePaint::rounded(10, look.primary(0.025));
    paint.tint = look.primary(0.035);
    // Focus shows twice, in the rail's accent colour and in the tint set below. Without focus the
    // rail of a placeholder is fainter than that of written text, 0.1 against 0.16.
    paint.rail = key.focused ? look.color(VLColor::vlPrimary()) : look.primary(facts.placeholder ? 0.1 : 0.16);
    QWidget* chrome = nullptr;
    QBoxLayout* content = nullptr;
    if (key.locatable) {
        auto* button = new LongSessionInsightSurfaceButton(paint);
        button->setAccessibleDescription(Texts::locateInTranscript(look.language));
        QObject::connect(button, &QAbstractButton::clicked, button, [locate = actions.locate] {
            if (locate)
                locate();
        });
        content = button->content();
        chrome = button;
    } else {
        chrome = new LongSessionInsightSurface(paint);
        content = new QVBoxLayout(chrome);
    }
    chrome->setObjectName(QStringLiteral("insights.narrative.%1").arg(key.item.seq));
    chrome->setProperty("focused", key.focused);
    setTint(chrome, key.focused);
    // The spoken name holds the whole body, even while the block shows only its collapsed lines.
    chrome->setAccessibleName(facts.label ? *facts.label + u'\n' + facts.body : facts.body);
    // The rail takes the first 3 points after the padding, then 10 of space.
    content->setContentsMargins(10 + 3 + 10, 8, 10, 8);
    content->setSpacing(4);
    if (facts.label) {
        QLabel* label = Kit::label(
            *facts.label, look.font(11.5, VLFontWeight::medium), look.color(VLColor::vlNotebookMetadata()), chrome);
        label->setObjectName(QStringLiteral("insights.narrative.label"));
        content->addWidget(gapped(label, facts.labelGap));
    }
    auto* body = new MuseumTextView(Kit::displayLines(facts.body), facts.placeholder ? look.font(12.5) : look.font(13),
        facts.placeholder ? look.color(VLColor::vlNotebookMetadata()) : look.color(VLColor::vlTextReading()));
    body->setObjectName(QStringLiteral("insights.narrative.body"));
    body->setLineSpacing(3);
    body->setLineLimit(key.expanded ? 0 : Facts::kNarrativeCollapsedLines);
    // The body carries the gap only when there is no label above it, since the toggle lies beside
    // the first line.
    content->addWidget(gapped(body, facts.bodyGap));
    QAbstractButton* toggle
        = facts.longBody ? detailsToggle(key.expanded, key.item.seq, look, actions.toggleDetails, nullptr) : nullptr;
    auto* row = new CornerToggleHost(chrome, toggle, 5, 10);
    row->setObjectName(QStringLiteral("insights.row.%1").arg(key.item.seq));
    return row;
}

// A meeting section must have its group's meetingPlacement and a section of any other kind its
// placement, because the one chosen by the kind is read without a test. The header only reports
// the click; the collapsed state it draws comes from the section.
QAbstractButton* topicHeader(const LongSessionInsightPanelPlan::Section& section,
    const LongSessionInsightLook& look, std::function<void()> toggle)
{
    const bool meeting = section.kind == LongSessionInsightPanelPlan::SectionKind::meeting;
    QString badge;
    QString title;
    std::optional<qint64> count;
    if (meeting) {
        badge = MeetingTopicPlacementPresentation::topicHeaderBadge(
            *section.group.meetingPlacement, look.language);
        title = section.group.meetingPlacement->topicTitle;
        // A meeting topic counts only its outcome items and drops the count at zero, while the
        // other branch counts all items and would show a 0.
        const qint64 outcomes = section.group.meetingOutcomeItems().size();
        if (outcomes >= 1)
            count = outcomes;
    } else {
        badge = PersonalInsightPlacementPresentation::topicLabel(*section.group.placement, look.language);
        title = section.group.placement->topicTitle;
        count = section.group.items.size();
    }
    auto* button = new LongSessionInsightSurfaceButton(LongSessionInsightSurfacePaint {});
    button->setObjectName(QStringLiteral("insights.topic.%1").arg(section.group.id()));
    button->setProperty("collapsed", section.collapsed);
    // The first section sits close to the top of the list, and later ones get 22 to set them apart
    // from the section before. A first meeting header gets 4, a first personal one 2.
    const int top = section.isFirst ? (meeting ? 4 : 2) : 22;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, top, 4, 2);
    row->setSpacing(8);
    const QColor ink = look.color(VLColor::vlNotebookMetadata());
    auto* chevron = new MuseumSymbolView(QStringLiteral("chevron.right"), ink, 11, QSize(12, 16), button);
    if (!section.collapsed)
        chevron->setSymbol(QStringLiteral("chevron.down"), ink);
    chevron->setObjectName(QStringLiteral("insights.topic.chevron"));
    row->addWidget(chevron, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* badgeLabel = Kit::label(badge, look.font(12), ink, button);
    badgeLabel->setObjectName(QStringLiteral("insights.topic.badge"));
    titles->addWidget(badgeLabel);
    QLabel* titleLabel
        = Kit::label(title, look.font(15, VLFontWeight::semibold), look.color(VLColor::vlTextPrimary()), button);
    titleLabel->setObjectName(QStringLiteral("insights.topic.title"));
    titles->addWidget(titleLabel);
    // The titles take all spare width, which pushes the count to the trailing edge and lets long
    // titles wrap.
    row->addLayout(titles, 1);
    row->addSpacing(8);
    if (count) {
        QLabel* countLabel = Kit::label(LongSessionL10n::historyDayItemCount(look.language, *count), look.font(12), ink, button);
        countLabel->setObjectName(QStringLiteral("insights.topic.count"));
        countLabel->setWordWrap(false);
        row->addWidget(countLabel, 0, Qt::AlignTop);
    }
    button->content()->addLayout(row);
    button->setAccessibleName(badge + u' ' + title + (count ? u' ' + LongSessionL10n::historyDayItemCount(look.language, *count) : QString()));
    // As with the details toggle, the description says what a click will do, so a collapsed
    // section reads as one that can show more.
    button->setAccessibleDescription(section.collapsed ? Texts::showMore(look.language) : Texts::showLess(look.language));
    QObject::connect(button, &QAbstractButton::clicked, button, [toggle = std::move(toggle)] {
        if (toggle)
            toggle();
    });
    return button;
}

} // namespace velmora::LongSessionInsightCards
