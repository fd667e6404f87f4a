/*
 * Shows options as a row of checkable buttons on a painted track and reports a click as a chosen
 * value without adopting it. Button ids are option indexes, which ties clicks, labels and values
 * together. Labels, font and style sheet determine the wanted widths; segmentWidths() shares out
 * the picker's width from those, and the segments are laid out again after a resize, a label
 * change or a restyling. Styling runs at construction, on show and after a palette change.
 */
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QButtonGroup>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace velmora {

namespace {

// segmentWidths(), both size hints and layoutSegments() all count with this margin and spacing, so
// they have to agree on them.
constexpr int kMargin = 2;
constexpr int kSpacing = 2;
constexpr int kSegmentHeight = 22;
// The room a segment wants beside its label: 8 on each side and its border.
constexpr int kLabelPadding = 2 * 8 + 2;

} // namespace

// Shares out what margins and gaps leave: equally when the widest want fits an equal share, else
// in proportion to the wants. For wants 30, 50 and 40, a width of 158 leaves 150, so each gets 50;
// a width of 128 leaves 120, so each gets just its want. Narrower still, all shrink in proportion.
QList<int> VLSegmentedPicker::segmentWidths(const QList<int>& wanted, int width)
{
    const qsizetype count = wanted.size();
    if (count == 0)
        return {};
    const int inner = std::max(0, width - 2 * kMargin - int(count - 1) * kSpacing);
    QList<qint64> needs;
    qint64 widest = 0;
    for (const int want : wanted) {
        // A want of zero or less counts as 1, which also keeps the total that is divided by above
        // zero.
        needs.append(std::max(1, want));
        widest = std::max(widest, needs.last());
    }
    if (widest * count <= inner)
        needs.fill(1);
    qint64 total = 0;
    for (const qint64 need : needs)
        total += need;
    // Each edge is rounded from the running sum, so the widths add up.
    QList<int> widths;
    qint64 before = 0;
    int edge = 0;
    for (const qint64 need : needs) {
        before += need;
        // Adding half the total rounds to the nearest pixel. Three equal needs over 100 put the
        // edges at 33, 67 and 100, giving widths 33, 34 and 33; the last edge always equals the
        // inner width.
        const int next = int((before * inner + total / 2) / total);
        widths.append(next - edge);
        edge = next;
    }
    return widths;
}

VLSegmentedPicker::VLSegmentedPicker(const QList<Option>& options, const QString& accessibilityTitle,
    LanguageProvider interfaceLanguage, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_interfaceLanguage(std::move(interfaceLanguage))
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(accessibilityTitle);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // An exclusive group refuses to uncheck its checked button, but setCurrentValue() must be able
    // to leave every segment unchecked when no option matches.
    m_group->setExclusive(false);
    for (int i = 0; i < options.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(options[i].label);
        button->setAccessibleName(options[i].label);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedHeight(kSegmentHeight);
        button->setCursor(Qt::PointingHandCursor);
        m_group->addButton(button, i);
    }
    // The click has already toggled the button, so the stored value is shown again before the
    // signal goes out. A receiver that calls setCurrentValue() in response therefore has the last
    // word.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // The owner decides; until it sets a value the old one stays shown.
        setCurrentValue(m_currentValue);
        if (id >= 0 && id < m_options.size())
            Q_EMIT valueChosen(m_options[id].value);
    });
    applyStyle();
}

// Checking buttons from code raises no idClicked, so this never emits valueChosen. Options with
// equal values are checked together.
void VLSegmentedPicker::setCurrentValue(const QString& value)
{
    m_currentValue = value;
    for (int i = 0; i < m_options.size(); ++i)
        m_group->button(i)->setChecked(m_options[i].value == value);
}

// Labels go by position: options beyond the end of `labels` keep their old text, and surplus
// labels are ignored. Values and the checked segment stay as they are.
void VLSegmentedPicker::setLabels(const QStringList& labels, const QString& accessibilityTitle)
{
    setAccessibleName(accessibilityTitle);
    bool changed = false;
    for (int i = 0; i < m_options.size() && i < labels.size(); ++i) {
        if (m_options[i].label == labels[i])
            continue;
        changed = true;
        m_options[i].label = labels[i];
        m_group->button(i)->setText(labels[i]);
        m_group->button(i)->setAccessibleName(labels[i]);
    }
    if (!changed)
        return;
    // New labels change the wanted widths even when the picker's own width stays the same and no
    // resize follows.
    updateGeometry();
    layoutSegments();
}

// Reads the buttons rather than the stored value, so a value set that matches no option comes back
// as an empty string.
QString VLSegmentedPicker::currentValue() const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_group->button(i)->isChecked())
            return m_options[i].value;
    }
    return {};
}

QAbstractButton* VLSegmentedPicker::segment(int index) const
{
    return m_group->button(index);
}

void VLSegmentedPicker::applyStyle()
{
    const QColor text = VLColor::vlTextPrimary().resolve(this);
    // The chosen segment stands out from the track in both appearances: a
    // raised white one in light, the accent's soft tint in dark (the raised
    // grey there is hardly apart from the track).
    const QColor selected = VLAppKitTheme::isDark(this) ? VLColor::vlPrimarySoft().resolve(this)
                                                        : VLColor::vlControlSelected().resolve(this);
    const QColor edge = VLColor::vlBorder().resolve(this);
    const QString sheet
        = QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 5px; padding: 0 4px;"
                         " color: %1; background: transparent; }"
                         "QToolButton:checked { background: %2; border-color: %3; }")
              .arg(text.name(QColor::HexArgb), selected.name(QColor::HexArgb), edge.name(QColor::HexArgb));
    // On the segments, not the picker: a widget with a style sheet of its
    // own no longer hears of its window's new palette.
    const QFont font = VLFont::system(12, VLFontWeight::regular, m_interfaceLanguage());
    for (QAbstractButton* button : m_group->buttons()) {
        // Setting a style sheet makes Qt restyle the button even when the text is the same, so an
        // unchanged sheet is skipped.
        if (sheet != button->styleSheet())
            button->setStyleSheet(sheet);
        button->setFont(font);
    }
    updateGeometry();
    layoutSegments();
}

// One width per button in the order they were added, which is option order. A label 40 wide wants
// at least 58, or more if the button's own hint is larger.
QList<int> VLSegmentedPicker::wantedWidths() const
{
    QList<int> wanted;
    for (QAbstractButton* button : m_group->buttons())
        wanted.append(std::max(button->fontMetrics().horizontalAdvance(button->text()) + kLabelPadding,
            button->sizeHint().width()));
    return wanted;
}

// Room for every segment to be as wide as the widest: wants 30, 50 and 40 give 158 by 26.
QSize VLSegmentedPicker::sizeHint() const
{
    int width = 2 * kMargin + std::max(0, int(m_options.size()) - 1) * kSpacing;
    int widest = 0;
    for (const int want : wantedWidths())
        widest = std::max(widest, want);
    width += widest * int(m_options.size());
    return { width, kSegmentHeight + 2 * kMargin };
}

// Room for each segment's own want and no more: 128 wide for the same three.
QSize VLSegmentedPicker::minimumSizeHint() const
{
    int width = 2 * kMargin + std::max(0, int(m_options.size()) - 1) * kSpacing;
    for (const int want : wantedWidths())
        width += want;
    return { width, kSegmentHeight + 2 * kMargin };
}

void VLSegmentedPicker::layoutSegments()
{
    const QList<int> widths = segmentWidths(wantedWidths(), width());
    // At a width of 158 with three segments of 50, they start at 2, 54 and 106, and the last ends
    // at 156, a margin short of the edge.
    int x = kMargin;
    for (int i = 0; i < widths.size(); ++i) {
        m_group->button(i)->setGeometry(x, kMargin, widths[i], kSegmentHeight);
        x += widths[i] + kSpacing;
    }
}

void VLSegmentedPicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSegments();
}

void VLSegmentedPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Queued, so the buttons are restyled after this event has been handled; the call is dropped
    // if the picker is destroyed first.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(
            this, [this] { applyStyle(); }, Qt::QueuedConnection);
}

void VLSegmentedPicker::showEvent(QShowEvent* event)
{
    // Only now is the appearance of the window known.
    applyStyle();
    QWidget::showEvent(event);
}

void VLSegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(VLColor::vlBorder().resolve(this), 0.5));
    painter.setBrush(VLColor::vlControlTrack().resolve(this));
    // The half-pixel inset keeps the thin border inside the widget: its stroke runs from 0.25 to
    // 0.75 in from the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

} // namespace velmora
