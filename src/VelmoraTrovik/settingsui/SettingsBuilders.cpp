/*
 * Builds the widgets that settings cards are put together from. A caller makes a control, wraps it
 * with settingRow, stacks the results with rows and passes them to cardSection, which returns the
 * finished card. The builders return widgets without a parent, so the caller owns a result until
 * it is placed in a layout. Colours are resolved against the widget that shows them: the painted
 * pieces do it on each paint, while SettingsText writes the result into its palette and renews it
 * on events. The picker keeps no choice itself and waits for its owner to confirm one.
 */
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"

#include "VelmoraTrovik/designkit/SettingsControlStyles.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFirstFittingLayout.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtMath>

namespace velmora {

// Keeps the address of the ink and not a copy, so the colour must outlive the label; the deleted
// overloads in the header reject temporaries for this reason.
SettingsText::SettingsText(const QString& text, qreal size, VLFontWeight weight, const VLColor& ink,
    AppLanguage language, QWidget* parent)
    : QLabel(text, parent), m_ink(&ink)
{
    setFont(VLFont::system(size, weight, language));
    applyInk();
}

void SettingsText::setInk(const VLColor& ink)
{
    m_ink = &ink;
    applyInk();
}

// Resolves the ink for this widget and writes it to the palette. setPalette raises a
// PaletteChange, which leads back here through changeEvent; the nested call finds the colour
// already in place and returns at the comparison.
void SettingsText::applyInk()
{
    const QColor wanted = m_ink->resolve(this);
    if (palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette p = palette();
    // Without a colour group the setter covers active, inactive and disabled alike, so a disabled
    // label keeps its ink too.
    p.setColor(QPalette::WindowText, wanted);
    p.setColor(QPalette::Text, wanted);
    setPalette(p);
}

void SettingsText::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new parent can bring another appearance with it, so the ink is resolved again then as well
    // as on a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyInk();
}

void SettingsText::showEvent(QShowEvent* event)
{
    // The label may have been built before it had a window, so the ink is settled before the base
    // class handles the show.
    applyInk();
    QLabel::showEvent(event);
}

SettingsWrappingText::SettingsWrappingText(const QString& text, qreal size, VLFontWeight weight,
    const VLColor& ink, AppLanguage language, QWidget* parent)
    : SettingsText(text, size, weight, ink, language, parent)
{
    // Word wrap also marks the height as depending on the width; a size
    // policy set after it would drop that.
    setWordWrap(true);
}

// Asks for the whole text on one line. An advance of 100.2 is rounded up to 101 and gets one more
// pixel, 102 plus margins, so that rounding does not wrap the last word; the height is then the
// one the label needs at that width.
QSize SettingsWrappingText::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int line = qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 1;
    const int width = line + margins.left() + margins.right();
    return { width, heightForWidth(width) };
}

SettingsSelectPicker::SettingsSelectPicker(const QList<SettingsBindings::Option>& options,
    const QSet<QString>& disabledValues, int width, AppLanguage language, QWidget* parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setPreferredWidth(width);
    setFont(VLFont::system(13, VLFontWeight::regular, language));
    auto* model = new QStandardItemModel(this);
    for (const SettingsBindings::Option& option : options) {
        auto* item = new QStandardItem(option.label);
        item->setData(option.value, Qt::UserRole);
        // Clearing both flags leaves the option in the list but out of reach; isOptionEnabled
        // later reads the enabled flag back from the item.
        if (disabledValues.contains(option.value))
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        model->appendRow(item);
    }
    setModel(model);
    // Setting a model makes the combo box select its first enabled item, so the selection is
    // cleared until setCurrentValue names one.
    setCurrentIndex(-1);
    // activated comes from the user's action and not from setCurrentIndex, so resetting the menu
    // inside the handler cannot call it again. With "toggle" stored and "hold" picked, the menu
    // returns to "toggle", valueChosen carries "hold", and the owner shows it by calling
    // setCurrentValue. Picking the option already shown is reported too.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString value = itemData(index, Qt::UserRole).toString();
        // Back to the stored value until the owner sets the new one.
        setCurrentValue(m_current);
        if (isOptionEnabled(index))
            Q_EMIT valueChosen(value);
    });
}

void SettingsSelectPicker::setCurrentValue(const QString& value)
{
    m_current = value;
    // findData gives -1 for a value that matches no option, which empties the display while
    // m_current still holds that value.
    setCurrentIndex(findData(value, Qt::UserRole));
}

// Reads the option shown and not m_current, so a stored value without an option comes back as an
// empty string.
QString SettingsSelectPicker::currentValue() const
{
    return currentIndex() >= 0 ? itemData(currentIndex(), Qt::UserRole).toString() : QString();
}

void SettingsSelectPicker::setPreferredWidth(int width)
{
    m_width = width;
    // A width of 200 may shrink to 120, while one of 90 is below the narrowest width and becomes
    // both minimum and maximum.
    setMinimumWidth(std::min(width, kNarrowestWidth));
    setMaximumWidth(width);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

QSize SettingsSelectPicker::sizeHint() const
{
    return { m_width, QComboBox::sizeHint().height() };
}

QSize SettingsSelectPicker::minimumSizeHint() const
{
    return { std::min(m_width, kNarrowestWidth), QComboBox::minimumSizeHint().height() };
}

// Widens and recolours the list at each opening, so a change of appearance or of the menu's width
// since the last one is picked up.
void SettingsSelectPicker::showPopup()
{
    QAbstractItemView* list = view();
    int widest = 0;
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // The item's own margins and a scroll bar beside a long list.
    list->setMinimumWidth(std::max(width(), widest + 48));
    QPalette colours = list->palette();
    const QColor surface = VLColor::vlNotebookPageRaised().resolve(this);
    const QColor ink = VLColor::vlTextPrimary().resolve(this);
    const QColor muted = VLColor::vlTextMuted().resolve(this);
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        colours.setColor(group, QPalette::Base, surface);
        colours.setColor(group, QPalette::Window, surface);
        colours.setColor(group, QPalette::Text, ink);
        colours.setColor(group, QPalette::WindowText, ink);
        colours.setColor(group, QPalette::ButtonText, ink);
        colours.setColor(group, QPalette::Highlight, VLColor::vlPrimary().resolve(this));
        colours.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    // The disabled group gets the same surface with muted ink, which is how options that cannot be
    // chosen stand out.
    colours.setColor(QPalette::Disabled, QPalette::Base, surface);
    colours.setColor(QPalette::Disabled, QPalette::Window, surface);
    colours.setColor(QPalette::Disabled, QPalette::Text, muted);
    colours.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    list->setPalette(colours);
    // The list sits inside a pop-up container of its own, which needs the same palette or its
    // edges would keep other colours.
    if (QWidget* frame = list->parentWidget())
        frame->setPalette(colours);
    QComboBox::showPopup();
}

// An index outside the list, such as -1 for no selection, finds no item and counts as not enabled.
bool SettingsSelectPicker::isOptionEnabled(int index) const
{
    const auto* items = qobject_cast<const QStandardItemModel*>(model());
    const QStandardItem* item = items ? items->item(index) : nullptr;
    return item && item->isEnabled();
}

namespace {

// The card's rounded surface.
class CardSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(this), 0.5));
        painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
        // The 0.5 wide outline is centred on its path, so an inset of 0.25 keeps its outer half
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    }
};

// A one-pixel line at 35 % opacity.
class Separator final : public QWidget {
public:
    explicit Separator(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor line = VLColor::vlBorder().resolve(this);
        // Scales the alpha the colour already has: 0.5 would become 0.175, not 0.35.
        line.setAlphaF(line.alphaF() * 0.35);
        painter.fillRect(rect(), line);
    }
};

// A row that draws its divider over its bottom edge without taking space.
class RowWidget final : public QWidget {
public:
    RowWidget(bool divider, QWidget* parent = nullptr) : QWidget(parent), m_divider(divider) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_divider)
            return;
        QPainter painter(this);
        // For a row 44 high this fills the line at y = 43. The parent paints before its children,
        // so a child reaching the bottom edge covers the divider.
        painter.fillRect(QRect(0, height() - 1, width(), 1), VLColor::vlBorder().resolve(this));
    }

private:
    bool m_divider;
};

// The header on one line. Neither label wraps, so the arrangement needs the width of both texts
// and the gap of 12; baseline alignment lines up the two font sizes.
QWidget* oneLineHeader(const QString& title, const QString& hint, AppLanguage language)
{
    auto* arrangement = new QWidget;
    auto* layout = new QHBoxLayout(arrangement);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SettingsText(title, 14, VLFontWeight::semibold, VLColor::vlTextPrimary(), language),
        0, Qt::AlignBaseline);
    layout->addSpacing(12);
    layout->addStretch(1);
    layout->addWidget(new SettingsText(hint, 12, VLFontWeight::regular, VLColor::vlTextSecondary(), language),
        0, Qt::AlignBaseline);
    return arrangement;
}

// The header for narrow cards and for titles without a hint. Both labels wrap, and only these
// labels carry the title and hint object names, so a lookup by name does not find those of
// oneLineHeader.
QWidget* stackedHeader(const QString& title, const std::optional<QString>& hint, AppLanguage language)
{
    auto* arrangement = new QWidget;
    auto* layout = new QVBoxLayout(arrangement);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto* titleText = new SettingsText(title, 14, VLFontWeight::semibold, VLColor::vlTextPrimary(), language);
    titleText->setWordWrap(true);
    titleText->setObjectName(QStringLiteral("settingsCardTitle"));
    layout->addWidget(titleText);
    if (hint) {
        auto* hintText
            = new SettingsText(*hint, 12, VLFontWeight::regular, VLColor::vlTextSecondary(), language);
        hintText->setWordWrap(true);
        hintText->setObjectName(QStringLiteral("settingsCardHint"));
        layout->addWidget(hintText);
    }
    return arrangement;
}

} // namespace

namespace SettingsBuilders {

// Wraps the content, which must not be null and becomes a child of the card. The outer widget
// exists so that the free space below stays outside the painted surface.
QWidget* cardSection(
    const QString& title, const std::optional<QString>& hint, QWidget* content, AppLanguage language)
{
    auto* outer = new QWidget;
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 14);
    outerLayout->setSpacing(0);
    auto* surface = new CardSurface;
    surface->setObjectName(QStringLiteral("settingsCard"));
    outerLayout->addWidget(surface);
    auto* body = new QVBoxLayout(surface);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // A blank title drops the whole header, and with it a hint that was passed.
    const bool hasHeader = !title.trimmed().isEmpty();
    if (hasHeader) {
        auto* header = new QWidget;
        header->setObjectName(QStringLiteral("settingsCardHeader"));
        auto* fitting = new VLFirstFittingLayout(header);
        fitting->setContentsMargins(0, 0, 0, 0);
        // The arrangements go in by preference: one line first, the stacked one last as the
        // fallback. Without a hint the stacked one stands alone.
        if (hint)
            fitting->addArrangement(oneLineHeader(title, *hint, language));
        fitting->addArrangement(stackedHeader(title, hint, language));
        auto* headerRow = new QVBoxLayout;
        headerRow->setContentsMargins(16, 15, 16, 6);
        headerRow->addWidget(header);
        body->addLayout(headerRow);
        auto* separatorRow = new QVBoxLayout;
        separatorRow->setContentsMargins(16, 0, 16, 6);
        separatorRow->addWidget(new Separator);
        body->addLayout(separatorRow);
    }
    // A name the caller has already given the content is kept; the default is only for unnamed
    // content.
    content->setObjectName(
        content->objectName().isEmpty() ? QStringLiteral("settingsCardContent") : content->objectName());
    auto* contentRow = new QVBoxLayout;
    // Under a header the separator row already leaves 6 free, so the content adds nothing above
    // itself.
    contentRow->setContentsMargins(16, hasHeader ? 0 : 12, 16, 14);
    contentRow->addWidget(content);
    body->addLayout(contentRow);
    return outer;
}

// The label comes first and an expanding spacer takes the spare width, which holds the control at
// the right edge. The description is kept as a property of the row.
QWidget* settingRow(const QString& label, const std::optional<QString>& description,
    const VLColor& labelColor, bool divider, std::optional<int> controlLaneWidth, QWidget* control,
    AppLanguage language)
{
    auto* row = new RowWidget(divider);
    if (description)
        row->setProperty("settingsDescription", *description);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 11, 0, 11);
    layout->setSpacing(16);
    // On one line while it fits; in a narrow window it wraps rather than
    // pushing the control past the card.
    auto* text = new SettingsWrappingText(label, 13, VLFontWeight::regular, labelColor, language);
    text->setObjectName(QStringLiteral("settingsRowLabel"));
    layout->addWidget(text);
    layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (controlLaneWidth) {
        auto* lane = new QWidget;
        lane->setObjectName(QStringLiteral("settingsControlLane"));
        lane->setMaximumWidth(*controlLaneWidth);
        lane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* laneLayout = new QHBoxLayout(lane);
        laneLayout->setContentsMargins(0, 0, 0, 0);
        // The stretch pushes a control narrower than its lane to the right, so controls of
        // different widths end at the same edge.
        laneLayout->addStretch(1);
        laneLayout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(lane, 0);
    } else {
        layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    return row;
}

// The block comes without a layout; the caller installs one for its content.
QWidget* dividedBlock()
{
    return new RowWidget(true);
}

// The widgets become children of the returned one in list order; an empty list gives an empty
// widget.
QWidget* rows(const QList<QWidget*>& rows)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows)
        layout->addWidget(row);
    return content;
}

// The state is set before the switch is returned, so a handler the caller connects afterwards is
// not run for the initial value.
SettingsToggleStyle* settingsSwitch(bool on, const QString& accessibleName, const QString& identifier)
{
    auto* toggle = new SettingsToggleStyle;
    toggle->setChecked(on);
    toggle->setAccessibleName(accessibleName);
    toggle->setObjectName(identifier);
    return toggle;
}

QWidget* labelButton(
    const QString& title, AppLanguage language, bool destructive, std::function<void()> action)
{
    auto* button = new SettingsFullRowButtonStyle(title, language,
        destructive ? SettingsFullRowButtonStyle::Role::destructive
                    : SettingsFullRowButtonStyle::Role::normal);
    // The button is also the connection's context, so the stored action goes away with it. An
    // empty std::function would throw when called, hence the test.
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

const VLColor& softDanger()
{
    // Static because SettingsText keeps the address of its ink; a local colour would be gone while
    // labels still point to it.
    static const VLColor ink = VLColor::vlDanger().withOpacity(0.95);
    return ink;
}

QWidget* permissionBadge(bool granted, bool required, AppLanguage language)
{
    auto* badge = new QWidget;
    auto* layout = new QHBoxLayout(badge);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // Granted is tested first, so a granted permission shows success whether required or not; a
    // missing one shows danger if required and muted otherwise. The reference must name a lasting
    // colour, since the dot keeps its address.
    const VLColor& dotInk = granted ? VLColor::vlSuccess()
        : required                  ? VLColor::vlDanger()
                                    : VLColor::vlTextMuted();
    const QString word = granted ? SettingsTexts::badgeOn(language)
        : required               ? SettingsTexts::badgeOff(language)
                                 : SettingsTexts::badgeOptional(language);
    auto* dot = new SettingsText(QStringLiteral("●"), 6, VLFontWeight::regular, dotInk, language);
    layout->addWidget(dot);
    layout->addWidget(new SettingsText(word, 11, VLFontWeight::medium, VLColor::vlTextSecondary(), language));
    // The dot tells its state by colour alone, so the word is what accessibility reads.
    badge->setAccessibleName(word);
    return badge;
}

} // namespace SettingsBuilders

} // namespace velmora
