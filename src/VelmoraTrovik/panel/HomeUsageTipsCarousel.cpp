/*
 * Builds and paints the one-row button that shows the recording shortcut and opens the usage help.
 * Stored settings become tips and a hint in shortcutHint, and label turns those, with the language
 * and the help state, into the strings to show. The setters store their input and go through
 * relabel, which refreshes the cached label, the accessible texts and the geometry when the result
 * differs. The size hint and the painting both read that cached label with the same fonts and
 * spacing, so a change to the layout of one has to be matched in the other.
 */
#include "VelmoraTrovik/panel/HomeUsageTipsCarousel.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/panel/PanelTexts.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

// Shared by the measuring functions and paintEvent; if the two used different values, the drawn
// row would no longer fit the width that sizeHint asks for.
constexpr qreal kHorizontalPadding = 6;
constexpr qreal kVerticalPadding = 5;
constexpr int kMinimumHeight = 28;
constexpr qreal kPartSpacing = 8;
constexpr qreal kShortcutSpacing = 4;
constexpr qreal kHelpSpacing = 5;
constexpr qreal kKeycapPaddingX = 5;
constexpr qreal kKeycapPaddingY = 2;
constexpr qreal kIconSize = 12;

QFont rowFont(AppLanguage language)
{
    return VLFont::system(12, VLFontWeight::regular, language);
}
QFont keycapFont(AppLanguage language)
{
    return VLFont::system(12, VLFontWeight::medium, language);
}

// Measures with the keycap face, not the row's, because the symbol is drawn in it. A symbol 8 wide
// gives a cap 8 + 2 * 5 = 18 wide.
QSizeF keycapSize(const QString& symbol, AppLanguage language)
{
    const QFontMetricsF metrics(keycapFont(language));
    return { metrics.horizontalAdvance(symbol) + 2 * kKeycapPaddingX,
        metrics.height() + 2 * kKeycapPaddingY };
}

// A circle with a question mark, in the row's ink.
void drawHelpIcon(QPainter& painter, const QRectF& box, const QColor& ink, AppLanguage language)
{
    painter.save();
    painter.setPen(QPen(ink, 1.1));
    painter.setBrush(Qt::NoBrush);
    // The inset is half of the 1.1 pen, so the outer edge of the stroke stays inside the box.
    painter.drawEllipse(box.adjusted(0.55, 0.55, -0.55, -0.55));
    painter.setFont(VLFont::system(8.5, VLFontWeight::semibold, language));
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
    painter.restore();
}

} // namespace

HomeUsageTipsCarousel::Label HomeUsageTipsCarousel::label(const QList<LongSessionL10n::HomeTip>& tips,
    AppLanguage language, bool helpPresented, const QString& actionHint)
{
    Label label;
    label.helpWord = PanelTexts::usageHelp(language);
    // With no tips, or a first tip without keys, the shortcut fields stay empty and the row shows
    // the help part alone, even when an action hint was passed in.
    if (!tips.isEmpty() && !tips.first().keys.isEmpty()) {
        label.showsShortcut = true;
        label.dictationWord = PanelTexts::dictation(language);
        for (const auto& key : tips.first().keys)
            label.keycaps.append(key.symbol);
        label.actionHint = actionHint;
    }
    // Without a tip to describe, the plain dictation word takes its place, so the accessible text
    // is built in both cases.
    label.accessibilityLabel = PanelTexts::usageHelpAccessibility(
        language, tips.isEmpty() ? PanelTexts::dictation(language) : tips.first().accessibilityLabel());
    // An empty string means no tooltip, so none appears while the help is already presented.
    label.toolTip = helpPresented ? QString() : label.helpWord;
    return label;
}

HomeUsageTipsCarousel::ShortcutHint HomeUsageTipsCarousel::shortcutHint(
    const AppSettings& settings, AppLanguage language, const LongSessionL10n::HomeKeycap& middleMouseKey)
{
    QStringList displayKeys;
    bool isMiddleMouse = false;
    // The first stored form that exists wins. Only the last branch can set isMiddleMouse; a
    // binding or a chord leaves it false.
    if (const auto binding = settings.recordingHotkeyBinding()) {
        displayKeys = binding->displayKeys();
    } else if (const auto chord = settings.recordingShortcutV2()) {
        displayKeys = chord->displayKeys();
    } else {
        const QString legacy = settings.recordingShortcutStorage();
        displayKeys = ShortcutSpecs::shortcutDisplayKeys(legacy);
        isMiddleMouse = ShortcutSpecs::isMiddleMouseShortcut(legacy);
    }
    // Only the exact text "hold" counts as hold to talk; an empty or unknown value falls to the
    // other trigger wording.
    const bool holdToTalk = settings.recordingTriggerModeStorage() == u"hold";
    QList<LongSessionL10n::HomeKeycap> keys;
    for (const QString& key : std::as_const(displayKeys)) {
        auto keycap = LongSessionL10n::HomeKeycap::fromDisplayKey(key, language);
        // A display key without a symbol is dropped, as it would otherwise be drawn as an empty
        // cap.
        if (!keycap.symbol.isEmpty())
            keys.append(std::move(keycap));
    }
    return { LongSessionL10n::homeUsageTips(language, keys, holdToTalk, isMiddleMouse, middleMouseKey),
        LongSessionL10n::homeShortcutActionHint(language, holdToTalk, isMiddleMouse) };
}

HomeUsageTipsCarousel::HomeUsageTipsCarousel(QList<LongSessionL10n::HomeTip> tips, AppLanguage language,
    bool helpPresented, QString actionHint, std::function<void()> onOpenHelp, QWidget* parent)
    : QAbstractButton(parent)
    , m_tips(std::move(tips))
    , m_language(language)
    , m_helpPresented(helpPresented)
    , m_actionHint(std::move(actionHint))
    , m_onOpenHelp(std::move(onOpenHelp))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFont(rowFont(m_language));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The callback may be empty, and calling an empty std::function throws, hence the check.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onOpenHelp)
            m_onOpenHelp();
    });
    // Fills m_label for the first time; sizeHint and paintEvent read nothing else for their
    // strings.
    relabel();
}

HomeUsageTipsCarousel::~HomeUsageTipsCarousel() = default;

void HomeUsageTipsCarousel::setTips(const QList<LongSessionL10n::HomeTip>& tips)
{
    m_tips = tips;
    relabel();
}

void HomeUsageTipsCarousel::setLanguage(AppLanguage language)
{
    m_language = language;
    relabel();
}

void HomeUsageTipsCarousel::setHelpPresented(bool presented)
{
    m_helpPresented = presented;
    relabel();
}

void HomeUsageTipsCarousel::setActionHint(const QString& actionHint)
{
    m_actionHint = actionHint;
    relabel();
}

void HomeUsageTipsCarousel::relabel()
{
    const Label next = label(m_tips, m_language, m_helpPresented, m_actionHint);
    // On the first call the button has no text yet, so the label is applied even if it equals the
    // default one. Later, setting the same values again costs no relayout or repaint.
    if (next == m_label && !text().isEmpty())
        return;
    m_label = next;
    // The button's own text is what keyboard users and screen readers get.
    setText(m_label.helpWord);
    setAccessibleName(m_label.accessibilityLabel);
    setToolTip(m_label.toolTip);
    // The width follows from the strings, so the layout has to ask for the size hint again; update
    // alone would only repaint at the old size.
    updateGeometry();
    update();
}

QColor HomeUsageTipsCarousel::foreground() const
{
    // Resolved on each call rather than stored, so the next paint picks up a changed appearance.
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    return (m_hovering || hasFocus()) ? VLColor::vlPrimaryText().resolve(appearance)
                                      : VLColor::vlNotebookMetadata().resolve(appearance);
}

qreal HomeUsageTipsCarousel::leadingWidth() const
{
    // A result of 0 also tells sizeHint that there is no leading part.
    if (!m_label.showsShortcut)
        return 0;
    const QFontMetricsF metrics(rowFont(m_language));
    qreal width = metrics.horizontalAdvance(m_label.dictationWord);
    // Each cap, and the hint after them, brings its own gap in front, just as paintEvent advances
    // x. A word 50 wide with two caps of 18 and no hint gives 50 + 2 * (4 + 18) = 94.
    for (const QString& symbol : m_label.keycaps)
        width += kShortcutSpacing + keycapSize(symbol, m_language).width();
    if (!m_label.actionHint.isEmpty())
        width += kShortcutSpacing + metrics.horizontalAdvance(m_label.actionHint);
    return width;
}

qreal HomeUsageTipsCarousel::trailingWidth() const
{
    return kIconSize + kHelpSpacing + QFontMetricsF(rowFont(m_language)).horizontalAdvance(m_label.helpWord);
}

QSize HomeUsageTipsCarousel::sizeHint() const
{
    const QFontMetricsF metrics(rowFont(m_language));
    // The tallest of text, icon and keycaps decides the height, since all of them are centred on
    // one line.
    qreal contentHeight = std::max(metrics.height(), kIconSize);
    for (const QString& symbol : m_label.keycaps)
        contentHeight = std::max(contentHeight, keycapSize(symbol, m_language).height());
    const qreal leading = leadingWidth();
    // Leading 94 and trailing 80 give 12 + 94 + 8 + 80 = 194. Without a shortcut one gap is still
    // counted: 12 + 8 + 80 = 100.
    const qreal width
        = 2 * kHorizontalPadding + (leading > 0 ? leading + kPartSpacing : kPartSpacing) + trailingWidth();
    // Rounded up so that fractional text widths are not cut off. Content 16 high needs 26 and is
    // raised to 28; content 20 high gives 30.
    return { int(std::ceil(width)),
        std::max(kMinimumHeight, int(std::ceil(contentHeight + 2 * kVerticalPadding))) };
}

QSize HomeUsageTipsCarousel::minimumSizeHint() const
{
    // The row must not shrink below its full content: paintEvent neither wraps nor shortens text,
    // so the two ends would run into each other.
    return sizeHint();
}

void HomeUsageTipsCarousel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const QRectF bounds = rect();
    const QColor ink = foreground();

    QPainterPath shape;
    shape.addRoundedRect(bounds, 7, 7);
    if (m_hovering)
        painter.fillPath(shape, VLColor::vlPrimary().resolve(appearance, 0.04));

    const QRectF content
        = bounds.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    const qreal midY = content.center().y();
    const QFontMetricsF metrics(rowFont(m_language));
    // Draws a word centred on midY and returns the x at which it ends, so that calls can be
    // chained. Font and pen are set each time because the keycaps change the font in between. The
    // rectangle is 1 wider than measured as room for rounding; the returned x leaves that out,
    // which keeps it in step with leadingWidth.
    const auto drawWord = [&](qreal x, const QString& word) {
        const qreal width = metrics.horizontalAdvance(word);
        painter.setFont(rowFont(m_language));
        painter.setPen(ink);
        painter.drawText(QRectF(x, midY - metrics.height() / 2, width + 1, metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, word);
        return x + width;
    };

    if (m_label.showsShortcut) {
        qreal x = drawWord(content.left(), m_label.dictationWord);
        for (const QString& symbol : std::as_const(m_label.keycaps)) {
            x += kShortcutSpacing;
            const QSizeF size = keycapSize(symbol, m_language);
            const QRectF cap(x, midY - size.height() / 2, size.width(), size.height());
            QPainterPath capShape;
            capShape.addRoundedRect(cap, 4, 4);
            painter.fillPath(capShape, VLColor::vlNotebookPageRaised().resolve(appearance));
            QPainterPath capBorder;
            // The inset is half of the 0.5 border, so the stroke stays within the cap, and the
            // radius shrinks from 4 by the same 0.25 to stay concentric.
            capBorder.addRoundedRect(cap.adjusted(0.25, 0.25, -0.25, -0.25), 3.75, 3.75);
            painter.strokePath(capBorder, QPen(VLColor::vlNotebookEdge().resolve(appearance), 0.5));
            painter.setFont(keycapFont(m_language));
            painter.setPen(ink);
            painter.drawText(cap, Qt::AlignCenter | Qt::TextSingleLine, symbol);
            x += size.width();
        }
        if (!m_label.actionHint.isEmpty())
            drawWord(x + kShortcutSpacing, m_label.actionHint);
    }

    // Laid out backwards from the right edge, so this part keeps to the end however far the row is
    // stretched. With the edge at 188 and a word 60 wide, the word starts at 128 and the icon at
    // 128 - 5 - 12 = 111.
    const qreal helpWidth = metrics.horizontalAdvance(m_label.helpWord);
    const qreal helpX = content.right() - helpWidth;
    drawWord(helpX, m_label.helpWord);
    drawHelpIcon(painter,
        QRectF(helpX - kHelpSpacing - kIconSize, midY - kIconSize / 2, kIconSize, kIconSize), ink,
        m_language);

    // Drawn last so that nothing covers it. Half of the 1.5 pen is 0.75, which keeps the ring
    // inside the widget and takes the radius from 7 to 6.25.
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), 6.25, 6.25);
        painter.strokePath(ring, QPen(VLColor::vlPrimary().resolve(appearance, 0.65), 1.5));
    }
}

void HomeUsageTipsCarousel::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // Set before the repaint, because both the ink and the background tint depend on it.
    m_hovering = true;
    update();
}

void HomeUsageTipsCarousel::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

void HomeUsageTipsCarousel::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // The ink and the focus ring are chosen from hasFocus() while painting, so a focus change
    // needs only a repaint.
    update();
}

void HomeUsageTipsCarousel::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

} // namespace velmora
