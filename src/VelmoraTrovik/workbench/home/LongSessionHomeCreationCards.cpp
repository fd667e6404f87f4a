/*
 * Lays out and paints the row of three cards that start a recording, a note or an import, and
 * passes their clicks on as the row's signals. The row turns its width and language into compact
 * and tight flags, hands these to the cards and places them side by side. A running recorder can
 * take the record card's slot, and it then shares that card's geometry. Inside a card, pointer,
 * window and enabled changes meet in one hover switch that drives the border easing and the
 * strip's frame timer. Painting computes the header geometry anew each time from the current
 * width, text and flags, so a repaint is enough after these change.
 */
#include "VelmoraTrovik/workbench/home/LongSessionHomeCreationCards.h"


#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/panel/HomeNoteWritingAnimation.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"

#include <QDateTime>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

namespace {

// The height adds up from the parts inside a card: 12 above, a 36 tile, 12 between, a 24 strip and
// 12 below. The row's size hints write 96 out themselves, so a change here must be made there too.
constexpr qreal kRowHeight = 96;
// The 24 subtracted in forWidth is two of these gaps written out, so the two must change together.
constexpr qreal kGap = 12;
// Full bar heights, left to right. The tallest, 28, reaches 2 beyond the 24 high strip above and
// below at the top of its swing, which still lies inside the card.
constexpr std::array<qreal, 20> kRecordBars { 8, 14, 22, 12, 26, 16, 9, 20, 28, 15, 23, 10, 18, 25, 13, 8, 17,
    24, 12, 7 };

// Scales the colour's own alpha instead of replacing it, so a theme colour that is already
// translucent stays so: 0.5 scaled by 0.6 gives 0.3.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// `from` moved towards `to` by `t` (0 to 1), alpha included.
QColor mixed(const QColor& from, const QColor& to, qreal t)
{
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

double secondsNow()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// The 28 shares are 11 + 11 + 6. At width 640 the unit is 22, so record and note get 242 and
// import 132: import is compact and tight, and record is compact if the language is English. The
// cards first reach their roomy forms at different widths: record at about 686, import untightened
// at about 771 and with its chevron at about 1051.
LongSessionHomeCardLayout LongSessionHomeCardLayout::forWidth(qreal width, AppLanguage language)
{
    LongSessionHomeCardLayout layout;
    layout.unit = std::max<qreal>(0, (width - 24) / 28);
    layout.recordCompact = language == AppLanguage::en && 11 * layout.unit < 260;
    layout.importCompact = 6 * layout.unit < 220;
    layout.importTight = 6 * layout.unit < 160;
    return layout;
}

// The timer and the easing only ask for repaints; paintEvent reads the clock and m_hoverProgress
// itself. The note card also takes focus on a click, while the others take it by Tab alone.
LongSessionHomeCreationCard::LongSessionHomeCreationCard(
    Kind kind, std::function<AppLanguage()> language, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_language(std::move(language))
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(static_cast<int>(kRowHeight));
    setFocusPolicy(kind == Kind::note ? Qt::StrongFocus : Qt::TabFocus);
    m_frames = new QTimer(this);
    m_frames->setInterval(33);
    // update has several overloads, so the one without arguments must be picked by name for the
    // connection to compile.
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_hoverEase = new QVariantAnimation(this);
    m_hoverEase->setDuration(140);
    m_hoverEase->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverEase, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverProgress = value.toReal();
        update();
    });
    if (kind == Kind::note)
        setObjectName(QStringLiteral("create-manual-note"));
    retranslate();
}

// The button text is also the title that header() measures and paints, so it must be set before
// the accessible name is copied from it. Without a language provider the texts fall back to zhCN.
void LongSessionHomeCreationCard::retranslate()
{
    const AppLanguage language = m_language ? m_language() : AppLanguage::zhCN;
    switch (m_kind) {
    case Kind::record:
        setText(LongSessionHomeTexts::recordCardTitle(language));
        setAccessibleDescription(LongSessionHomeTexts::recordCardHint(language));
        break;
    case Kind::note:
        setText(LongSessionHomeTexts::noteCardTitle(language));
        setAccessibleDescription(LongSessionHomeTexts::noteCardHint(language));
        setToolTip(LongSessionHomeTexts::noteCardHint(language));
        break;
    case Kind::import:
        setText(LongSessionHomeTexts::importCardTitle(language));
        setAccessibleDescription(LongSessionHomeTexts::importCardHint(language));
        break;
    }
    setAccessibleName(text());
    update();
}

// Stores the flags for the next paint; no geometry is kept that would need updating. The early
// return spares a repaint on each step of a window resize that crosses no threshold.
void LongSessionHomeCreationCard::setCompact(bool compact, bool tight)
{
    if (compact == m_compact && tight == m_tight)
        return;
    m_compact = compact;
    m_tight = tight;
    update();
}

// The note card ignores the compact flag because its title can be shortened to make room, which
// the other two titles are not.
bool LongSessionHomeCreationCard::showsChevron() const
{
    return m_kind == Kind::note || !m_compact;
}

bool LongSessionHomeCreationCard::stripAnimates() const
{
    return m_hovered && isEnabled() && !VLAppKitTheme::accessibility(this).reduceMotion;
}

// Takes the strip in as a child, so it must not be null. Mouse events pass through it, so that a
// click on the strip still presses the card. It gets its place in resizeEvent, so a strip set
// after the last resize stays unplaced until the next one.
void LongSessionHomeCreationCard::setStrip(QWidget* strip)
{
    m_strip = strip;
    m_strip->setParent(this);
    m_strip->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The one place where hover changes. m_hovered must be set before stripAnimates is asked, since
// that reads it; otherwise the frame timer would follow the previous state.
void LongSessionHomeCreationCard::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_hoverEase->stop();
    const qreal target = hovered ? 1 : 0;
    // The easing starts from the progress reached so far, so a pointer that leaves halfway, say at
    // 0.6, fades back from 0.6 without a jump to 1. A hidden card has nothing to show and takes
    // the target at once.
    if (VLAppKitTheme::accessibility(this).reduceMotion || !isVisible()) {
        m_hoverProgress = target;
    } else {
        m_hoverEase->setStartValue(m_hoverProgress);
        m_hoverEase->setEndValue(target);
        m_hoverEase->start();
    }
    // The record and import strips are painted by the card and need its timer for frames. The note
    // card's strip is a widget of its own, so its card never runs the timer.
    if (m_kind != Kind::note && stripAnimates())
        m_frames->start();
    else
        m_frames->stop();
    if (auto* writing = qobject_cast<HomeNoteWritingAnimation*>(m_strip))
        writing->setActive(hovered || hasFocus());
    update();
}

void LongSessionHomeCreationCard::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void LongSessionHomeCreationCard::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

// A card can be hidden under the pointer, as the record card is when a recorder takes its slot.
// Clearing the hover here stops the frame timer and keeps the card from coming back highlighted.
void LongSessionHomeCreationCard::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    setHovered(false);
}

void LongSessionHomeCreationCard::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // A card that cannot be used is drawn faded.
        if (isEnabled()) {
            // The widget owns its effect, so setting null deletes the one made when the card was
            // disabled.
            setGraphicsEffect(nullptr);
        } else {
            // The effect covers the card together with its child strip, so the note writing fades
            // as well.
            auto* faded = new QGraphicsOpacityEffect(this);
            faded->setOpacity(0.48);
            setGraphicsEffect(faded);
            setHovered(false);
        }
    }
    // Ends the hover when the window loses activation, even if the pointer still rests on the
    // card. It starts again with the next enter event.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        setHovered(false);
}

void LongSessionHomeCreationCard::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (m_strip) {
        const int padding = 14;
        // The same rectangle that paintEvent uses for the painted strips, so the three cards line
        // up. In a 96 high card it starts at 60, which is 12 below the tile.
        m_strip->setGeometry(padding, height() - 12 - 24, std::max(0, width() - 2 * padding), 24);
    }
}

// Draws bars that swell in a wave while animating and stand at about a third of their height
// otherwise. The switch between the two is immediate; the hover easing does not reach it.
void LongSessionHomeCreationCard::paintRecordSignal(QPainter& painter, const QRectF& area, double t) const
{
    const QColor wave = VLColor::vlWave().resolve(this);
    const bool expanded = stripAnimates();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < static_cast<int>(kRecordBars.size()); ++i) {
        const qreal x = area.left() + 5.5 * i;
        // Keeps the last 6 of the strip free for the dot, which is 5 wide. All 20 bars need 107,
        // so a narrow card drops bars from the right instead of squeezing them.
        if (x + 2.5 > area.right() - 6)
            break;
        // p runs from 0 to 1 and back in about two seconds. Each bar lags its left neighbour by
        // 0.55 radians, which makes the crest travel to the right.
        const double p = 0.5 * std::sin(3.2 * t - 0.55 * i) + 0.5;
        // The lower limits keep short bars visible: at rest a bar of 28 shows 8.4, while one of 7
        // would show 2.1 and is held at 2.5.
        const qreal h = expanded ? std::max(kRecordBars[i] * (0.45 + 0.55 * p), 3.0)
                                 : std::max(kRecordBars[i] * 0.3, 2.5);
        painter.setBrush(withAlpha(wave, expanded ? 0.65 + 0.3 * p : 0.62));
        painter.drawRoundedRect(QRectF(x, area.center().y() - h / 2, 2.5, h), 1.25, 1.25);
    }
    const double dot = expanded ? 0.45 + 0.3 * (0.5 * std::sin(3.2 * t) + 0.5) : 0.45;
    painter.setBrush(withAlpha(wave, dot));
    painter.drawEllipse(QRectF(area.right() - 5, area.center().y() - 2.5, 5, 5));
}

// Draws three dashes that swell and shift one after another while animating. At rest p is 0 and
// they lie still at their base widths.
void LongSessionHomeCreationCard::paintImportSignal(QPainter& painter, const QRectF& area, double t) const
{
    const QColor ink = VLColor::vlNotebookMetadata().resolve(this);
    const bool advancing = stripAnimates();
    // Dashes and gaps take 120 at rest and up to 132 in motion, so 145 leaves some room. Below
    // that the horizontal measures shrink together: a tight card 132 wide has a strip of 112 and a
    // scale of about 0.77. The heights are not scaled.
    const qreal scale = std::clamp<qreal>(area.width() / 145, 0, 1);
    constexpr std::array<qreal, 3> widths { 52, 34, 20 };
    qreal x = 0;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // The negative half of the sine is cut to 0, so each dash rests for half of its cycle
        // before it swells again.
        const double p = advancing ? std::max(std::sin(4 * t - 1.05 * i), 0.0) : 0.0;
        const qreal w = widths[i] * (1 + 0.35 * p);
        const qreal h = 4 * (1 + 0.5 * p);
        painter.setBrush(withAlpha(ink, 0.28 + 0.06 * i + 0.3 * p));
        const QRectF bar(area.left() + (x + 5 * p) * scale, area.center().y() - h / 2, w * scale, h);
        painter.drawRoundedRect(bar, 2, 2);
        x += widths[i] + 7;
    }
}

// Shared by painting and chevronRect, so the reported disc is the one drawn. Positions run from
// the left edge to the title and from the right edge to the chevron, and the title gets what lies
// between.
LongSessionHomeCreationCard::Header LongSessionHomeCreationCard::header() const
{
    const AppLanguage language = m_language ? m_language() : AppLanguage::zhCN;
    const bool tight = m_kind == Kind::import && m_tight;
    Header h;
    h.padding = tight ? 10 : 14;
    const qreal tile = tight ? 28 : 36;
    const qreal top = 12;
    h.tile = QRectF(h.padding, top, tile, tile);
    const qreal spacing = tight ? 6 : 10;
    const qreal chevron = showsChevron() ? 24 : 0;
    h.titleLeft = h.tile.right() + spacing;
    const qreal spacerMin = m_kind == Kind::record ? 8 : (m_kind == Kind::note || tight ? 4 : 8);
    // For a note card 242 wide the title starts at 60 and ends at 242 - 14 - 24 - 4 = 200, which
    // leaves it 140. Without a chevron the minimum space falls away too.
    const qreal titleRight = width() - h.padding - chevron - (chevron > 0 ? spacerMin : 0);
    h.font = VLFont::system(tight ? 13 : 15, VLFontWeight::medium, language);
    const QFontMetrics metrics(h.font);
    h.titleRect = QRectF(h.titleLeft, top, std::max<qreal>(0, titleRight - h.titleLeft), tile);
    // The record and import titles keep their width; the note title is cut.
    h.title = m_kind == Kind::note
        ? metrics.elidedText(text(), Qt::ElideRight, static_cast<int>(h.titleRect.width()))
        : text();
    // A record card 260 wide would put the disc at 222, but a title 190 wide that starts at 60
    // moves it to 60 + 190 + 8 = 258, where the card's edge cuts it. A shortened note title fits
    // its room and so does not move the disc.
    if (showsChevron()) {
        // A kept title wider than its room pushes the chevron on.
        const qreal left = std::max(width() - h.padding - 24, h.titleLeft + metrics.horizontalAdvance(h.title) + spacerMin);
        h.chevron = QRectF(left, h.tile.center().y() - 12, 24, 24);
    }
    return h;
}

QRectF LongSessionHomeCreationCard::chevronRect() const
{
    return header().chevron;
}

void LongSessionHomeCreationCard::paintEvent(QPaintEvent*)
{
    if (width() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset keeps the border's stroke inside the widget, where it would otherwise
    // be cut at the edges.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool tight = m_kind == Kind::import && m_tight;
    const Header h = header();
    const qreal hover = m_hoverProgress;
    // The surface and its border.
    QColor accent;
    QColor iconFill;
    QColor iconInk;
    QString symbol;
    QBrush surface;
    QPen border;
    const QColor raised = VLColor::vlNotebookPageRaised().resolve(this);
    switch (m_kind) {
    case Kind::record: {
        accent = VLColor::vlRecordAccent().resolve(this);
        iconFill = VLColor::vlRecordIcon().resolve(this);
        iconInk = accent;
        symbol = QStringLiteral("mic.fill");
        QLinearGradient gradient(card.topLeft(), card.bottomRight());
        gradient.setColorAt(0, VLColor::vlRecordTint().resolve(this));
        gradient.setColorAt(1, raised);
        surface = gradient;
        // Hover raises the border's alpha from 0.12 to 0.45; halfway through the easing it is
        // 0.285.
        border = QPen(withAlpha(accent, 0.12 + (0.45 - 0.12) * hover), 0.5);
        break;
    }
    case Kind::note: {
        accent = VLColor::vlPrimaryText().resolve(this);
        iconFill = VLColor::vlImportIcon().resolve(this);
        iconInk = accent;
        symbol = QStringLiteral("pencil");
        QLinearGradient gradient(card.topLeft(), card.bottomRight());
        gradient.setColorAt(0, VLColor::vlImportTint().resolve(this));
        gradient.setColorAt(1, raised);
        surface = gradient;
        border = QPen(withAlpha(accent, 0.12 + (0.45 - 0.12) * hover), 0.5);
        break;
    }
    case Kind::import:
        accent = VLColor::vlTextSecondary().resolve(this);
        iconFill = VLColor::vlNotebookWell().resolve(this);
        iconInk = accent;
        symbol = QStringLiteral("doc.badge.plus");
        surface = raised;
        border = QPen(mixed(VLColor::vlNotebookEdge().resolve(this),
                          withAlpha(VLColor::vlNotebookMetadata().resolve(this), 0.55), hover),
            0.75);
        break;
    }
    painter.setPen(border);
    painter.setBrush(surface);
    painter.drawRoundedRect(card, 14, 14);
    if (hasFocus() && m_kind == Kind::note) {
        painter.setPen(QPen(withAlpha(accent, 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), 13, 13);
    }
    // The header row: icon tile, title, spacer, chevron.
    const qreal padding = h.padding;
    const QRectF tileRect = h.tile;
    painter.setPen(Qt::NoPen);
    painter.setBrush(iconFill);
    painter.drawRoundedRect(tileRect, m_kind == Kind::import ? 8.5 : 9, m_kind == Kind::import ? 8.5 : 9);
    const int glyph = m_kind == Kind::import ? (tight ? 14 : 16) : 17;
    const qreal dpr = devicePixelRatioF();
    const QPixmap icon = VLSymbols::pixmap(symbol, iconInk, glyph, dpr);
    painter.drawPixmap(
        QPointF(tileRect.center().x() - glyph / 2.0, tileRect.center().y() - glyph / 2.0), icon);
    // What leaves the card is cut at its rounded edge.
    QPainterPath inside;
    inside.addRoundedRect(card, 14, 14);
    painter.save();
    // The clip is needed because a kept title and a pushed chevron can run past the card. It is
    // lifted again by the restore before the strip is painted.
    painter.setClipPath(inside);
    painter.setFont(h.font);
    painter.setPen(VLColor::vlTextPrimary().resolve(this));
    // The rectangle is as wide as the text plus 2, not as wide as titleRect, because drawText
    // would cut a kept title at the narrower room. The font must be set before, since the
    // painter's metrics measure with it.
    painter.drawText(QRectF(h.titleRect.left(), h.titleRect.top(),
                         painter.fontMetrics().horizontalAdvance(h.title) + 2, h.titleRect.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, h.title);
    if (!h.chevron.isEmpty()) {
        const qreal opacity = m_kind == Kind::import ? 1.0 : 0.7 + 0.3 * hover;
        painter.setOpacity(opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(iconFill);
        painter.drawEllipse(h.chevron);
        const int size = m_kind == Kind::import ? 9 : 10;
        painter.drawPixmap(QPointF(h.chevron.center().x() - size / 2.0, h.chevron.center().y() - size / 2.0),
            VLSymbols::pixmap(QStringLiteral("chevron.right"), accent, size, dpr));
        painter.setOpacity(1);
    }
    painter.restore();
    // The strip.
    const QRectF strip(padding, height() - 12 - 24, std::max<qreal>(0, width() - 2 * padding), 24);
    // The motion is a function of the time and not of a frame count, so a late timer tick skips
    // ahead instead of slowing the wave.
    const double t = secondsNow();
    if (m_kind == Kind::record)
        paintRecordSignal(painter, strip, t);
    else if (m_kind == Kind::import)
        paintImportSignal(painter, QRectF(strip.left(), strip.center().y() - 11, strip.width(), 22), t);
}

// Builds the cards before anything that attaches to them, and calls relayout last because it uses
// all three.
LongSessionHomeCreationCards::LongSessionHomeCreationCards(
    Dependencies dependencies, std::optional<QString> folder, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)), m_folder(std::move(folder))
{
    setFixedHeight(static_cast<int>(kRowHeight));
    m_record = new LongSessionHomeCreationCard(
        LongSessionHomeCreationCard::Kind::record, m_dependencies.language, this);
    m_note = new LongSessionHomeCreationCard(
        LongSessionHomeCreationCard::Kind::note, m_dependencies.language, this);
    m_import = new LongSessionHomeCreationCard(
        LongSessionHomeCreationCard::Kind::import, m_dependencies.language, this);
    // On the dashboard the record and import cards carry the tour's cards,
    // their arrows on the top edge.
    if (const std::shared_ptr<LongSessionCoachmarks> tour = m_dependencies.coachmarks.lock(); tour && !m_folder) {
        // The tour is looked up this one time. If it is already gone, or a folder is given, the
        // cards get no anchors for the life of the row.
        new LongSessionCoachmarkAnchor(
            *tour, LongSessionCoachmark::longRecording, m_record, VLCoachmarkCard::ArrowEdge::top);
        new LongSessionCoachmarkAnchor(
            *tour, LongSessionCoachmark::importAudio, m_import, VLCoachmarkCard::ArrowEdge::top);
    }
    // The writing animation takes both objects by reference, so it is made when both are given;
    // otherwise the note card has no strip.
    if (m_dependencies.systemAppearance && m_dependencies.clock) {
        m_writing = new HomeNoteWritingAnimation(
            *m_dependencies.systemAppearance, false, std::nullopt, *m_dependencies.clock);
        m_writing->setAccessibleName(QString());
        m_note->setStrip(m_writing);
    }
    connect(m_record, &QAbstractButton::clicked, this, &LongSessionHomeCreationCards::recordPressed);
    connect(m_note, &QAbstractButton::clicked, this, &LongSessionHomeCreationCards::notePressed);
    connect(m_import, &QAbstractButton::clicked, this, &LongSessionHomeCreationCards::importPressed);
    relayout();
}

LongSessionHomeCardLayout LongSessionHomeCreationCards::cardLayout() const
{
    return LongSessionHomeCardLayout::forWidth(
        width(), m_dependencies.language ? m_dependencies.language() : AppLanguage::zhCN);
}

void LongSessionHomeCreationCards::setCanCreateManualNote(bool can)
{
    m_note->setEnabled(can);
}

// Swaps the content of the record slot. The previous recorder is deleted once control is back in
// the event loop, so a caller must not keep using it after passing another one or null. Passing
// the current one again changes nothing.
void LongSessionHomeCreationCards::setActiveRecorder(QWidget* recorder)
{
    if (recorder == m_recorder)
        return;
    if (m_recorder)
        m_recorder->deleteLater();
    m_recorder = recorder;
    if (m_recorder) {
        // Changing the parent hides a widget, so it has to be shown again explicitly.
        m_recorder->setParent(this);
        m_recorder->show();
    }
    m_record->setVisible(!m_recorder);
    relayout();
}

void LongSessionHomeCreationCards::setImportEnabled(bool enabled)
{
    m_import->setEnabled(enabled);
}

// The layout is worked out again because the record card's compact form depends on the language as
// well as the width.
void LongSessionHomeCreationCards::retranslate()
{
    for (LongSessionHomeCreationCard* card : { m_record, m_note, m_import })
        card->retranslate();
    relayout();
}

void LongSessionHomeCreationCards::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Passes the flags on first, then sets the geometry. The recorder gets the same rectangle as the
// hidden record card, so either can take the slot without moving its neighbours.
void LongSessionHomeCreationCards::relayout()
{
    const LongSessionHomeCardLayout layout = cardLayout();
    m_record->setCompact(layout.recordCompact, false);
    m_import->setCompact(layout.importCompact, layout.importTight);
    const int h = static_cast<int>(kRowHeight);
    const int record = static_cast<int>(std::floor(layout.recordWidth()));
    const int note = static_cast<int>(std::floor(layout.noteWidth()));
    // Import takes the rest, so the pixels lost by rounding down do not leave a gap at the right.
    // At width 700 the exact widths are about 265.6, 265.6 and 144.9; record and note become 265
    // and import 146, which ends exactly at 700.
    const int import = std::max(0, width() - record - note - 2 * static_cast<int>(kGap));
    m_record->setGeometry(0, 0, record, h);
    if (m_recorder)
        m_recorder->setGeometry(0, 0, record, h);
    m_note->setGeometry(record + static_cast<int>(kGap), 0, note, h);
    m_import->setGeometry(record + note + 2 * static_cast<int>(kGap), 0, layout.unit > 0 ? import : 0, h);
}

} // namespace velmora
