/*
 * Draws a swatch in the colour stored for one slot and opens a popover of colour dots on click.
 * The swatch keeps no copy of the colour: choosing a dot writes to the defaults, and the next
 * paint reads it back from there. The popover is rebuilt on each opening and merely hidden on
 * closing, so a hidden one can outlive its use until the next opening or the swatch's destruction.
 */
#include "VelmoraTrovik/settingsui/RawDisplaySwatchButton.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QGridLayout>
#include <QPainter>

namespace velmora {

namespace {

// One round colour of the palette.
class PaletteDot final : public QAbstractButton {
public:
    PaletteDot(const QString& hex, QWidget* parent) : QAbstractButton(parent), m_color(hex)
    {
        setFixedSize(22, 22);
        setAccessibleName(hex);
        setToolTip(hex);
        setCursor(Qt::PointingHandCursor);
        // A string that QColor cannot parse falls back to the widget's text colour, so the dot is
        // still painted with a valid brush.
        if (!m_color.isValid())
            m_color = palette().color(QPalette::WindowText);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = VLColor::vlTextPrimary().resolve(this);
        outline.setAlphaF(0.15);
        painter.setPen(QPen(outline, 0.5));
        painter.setBrush(m_color);
        // The pen is 0.5 wide and centred on the path, so an inset of 0.25 keeps the whole outline
        // inside the widget: 21.5 of ellipse plus 0.5 of stroke makes 22.
        painter.drawEllipse(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    }

private:
    QColor m_color;
};

} // namespace

const QList<QString>& RawDisplaySwatchButton::paletteHexes()
{
    static const QList<QString> hexes { QStringLiteral("#1C1D21"), QStringLiteral("#4A4D55"),
        QStringLiteral("#8A8F98"), QStringLiteral("#B6BAC2"), QStringLiteral("#0A84FF"),
        QStringLiteral("#2F6FED"), QStringLiteral("#5E5CE6"), QStringLiteral("#00A651"),
        QStringLiteral("#34C759"), QStringLiteral("#FF3B30"), QStringLiteral("#D70015"),
        QStringLiteral("#FF9500"), QStringLiteral("#E6B800"), QStringLiteral("#AF52DE"),
        QStringLiteral("#FF2D92"), QStringLiteral("#A2845E"), QStringLiteral("#5AC8FA") };
    return hexes;
}

RawDisplaySwatchButton::RawDisplaySwatchButton(VelmoraRawDisplayTheme::Slot slot, AppLanguage language,
    UserDefaults& defaults, NotificationCenter& notifications, QWidget* parent)
    : QAbstractButton(parent), m_slot(slot), m_defaults(defaults), m_notifications(notifications)
{
    setFixedSize(44, 22);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(VelmoraRawDisplayTheme::displayName(slot, language));
    setAccessibleDescription(SettingsTexts::chooseDisplayColor(language));
    connect(this, &QAbstractButton::clicked, this, &RawDisplaySwatchButton::togglePalette);
}

RawDisplaySwatchButton::~RawDisplaySwatchButton()
{
    // The popover is a child of the window, not of this button, so Qt would not delete it along
    // with the swatch. If the window has already destroyed it, the QPointer is null and the delete
    // does nothing.
    delete m_palette.data();
}

QColor RawDisplaySwatchButton::shownColor() const
{
    return VelmoraRawDisplayTheme::color(m_slot, m_defaults).resolve(this);
}

bool RawDisplaySwatchButton::isPaletteOpen() const
{
    return m_palette && m_palette->isVisible();
}

QList<QAbstractButton*> RawDisplaySwatchButton::paletteButtons() const
{
    if (!isPaletteOpen())
        return {};
    // The dots are created as direct children of the popover in palette order, which is what gives
    // this list its order.
    return m_palette->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void RawDisplaySwatchButton::togglePalette()
{
    if (isPaletteOpen()) {
        m_palette->hide();
        return;
    }
    // Drops the hidden popover of an earlier opening; without this, each opening would leave
    // another one under the window.
    delete m_palette.data();
    auto* palette = new VLPopoverFrame(window());
    auto* grid = new QGridLayout(palette);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const QList<QString>& hexes = paletteHexes();
    for (int i = 0; i < hexes.size(); ++i) {
        auto* dot = new PaletteDot(hexes[i], palette);
        const QString hex = hexes[i];
        connect(dot, &QAbstractButton::clicked, this, [this, hex] { choose(hex); });
        // Six dots to a row: index 16, the last of the 17, lands in row 2, column 4.
        grid->addWidget(dot, i / 6, i % 6);
    }
    m_palette = palette;
    palette->showBeside(this);
}

void RawDisplaySwatchButton::choose(const QString& hex)
{
    const QColor color(hex);
    // Hidden rather than deleted, because this runs inside the clicked signal of a dot that the
    // popover owns.
    if (m_palette)
        m_palette->hide();
    VelmoraRawDisplayTheme::set(
        m_slot, color.isValid() ? color : palette().color(QPalette::WindowText), m_defaults, m_notifications);
    update();
}

void RawDisplaySwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shownColor());
    const QRectF shape = QRectF(rect());
    painter.drawRoundedRect(shape, 5, 5);
    QColor outline = VLColor::vlTextPrimary().resolve(this);
    outline.setAlphaF(0.15);
    painter.setPen(QPen(outline, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape.adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
}

} // namespace velmora
