/*
 * Paints a live session's state as a capsule with an indicator, a title and a character count, and
 * keeps no copy of that state. The view model's signals lead to refresh, which updates the
 * tooltip, the accessible texts, the spinner timer and the size, then asks for a repaint. The
 * indicator, derived from the session's phase, picks both the drawn mark and the title. sizeHint
 * and paintEvent use the same paddings and fonts, so a change to one has to be made in the other.
 */
#include "VelmoraTrovik/workbench/document/LongSessionLiveTranscribingChip.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace velmora {

namespace {

constexpr int kIndicator = 10;
constexpr int kSpacing = 5;
constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 3;

} // namespace

// The view model is held by reference and read on each refresh and paint, so it must outlive the
// chip. The closing refresh sets the texts but starts no timer, since the widget is not visible
// yet; showEvent refreshes again for that.
LongSessionLiveTranscribingChip::LongSessionLiveTranscribingChip(
    const LongSessionViewModel& screen, LanguageProvider language, QWidget* parent)
    : QWidget(parent), m_screen(screen), m_language(std::move(language))
{
    setObjectName(QStringLiteral("long-session-live-chip"));
    m_spin = new QTimer(this);
    // Twelve frames of 80 ms make one turn of the spinner in 960 ms.
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_spinFrame = (m_spinFrame + 1) % 12;
        update();
    });
    for (auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::metricsChanged })
        connect(&m_screen, signal, this, &LongSessionLiveTranscribingChip::refresh);
    connect(&m_screen, &LongSessionViewModel::transcriptChanged, this, &LongSessionLiveTranscribingChip::refresh);
    refresh();
}

AppLanguage LongSessionLiveTranscribingChip::language() const
{
    return m_language();
}

LongSessionLiveTranscribingChip::Indicator LongSessionLiveTranscribingChip::indicator() const
{
    switch (m_screen.phase()) {
    case LongSessionPhase::recording:
        return Indicator::redDot;
    case LongSessionPhase::draining:
        return Indicator::spinner;
    // Every phase other than recording and draining shows as paused, both in the mark and, through
    // title, in the words.
    default:
        return Indicator::pauseSymbol;
    }
}

QString LongSessionLiveTranscribingChip::title() const
{
    const AppLanguage lang = language();
    switch (indicator()) {
    case Indicator::redDot:
        return LongSessionImportTexts::chipRecording(lang);
    case Indicator::spinner:
        return LongSessionImportTexts::chipDraining(lang);
    case Indicator::pauseSymbol:
        break;
    }
    return LongSessionImportTexts::chipPaused(lang);
}

QString LongSessionLiveTranscribingChip::countText() const
{
    return LongSessionL10n::charCount(language(), m_screen.rawCharCount());
}

QFont LongSessionLiveTranscribingChip::titleFont() const
{
    return VLFont::system(12, VLFontWeight::semibold, language());
}

QFont LongSessionLiveTranscribingChip::countFont() const
{
    return VLFont::system(11, VLFontWeight::regular, language());
}

void LongSessionLiveTranscribingChip::refresh()
{
    const AppLanguage lang = language();
    const QString tooltip = m_screen.phase() == LongSessionPhase::paused ? LongSessionImportTexts::chipTooltipPaused(lang)
                                                                         : LongSessionImportTexts::chipTooltip(lang);
    setToolTip(tooltip);
    setAccessibleName(title() + QStringLiteral(" ") + countText());
    setAccessibleDescription(tooltip);
    // The timer runs just while a moving spinner can be seen. With reduced motion the spinner is
    // still drawn, but stays on its current frame.
    const bool spins = indicator() == Indicator::spinner && isVisible()
        && !VLAppKitTheme::accessibility(this).reduceMotion;
    // Starting a running timer would begin its 80 ms anew, so signals that come faster than that
    // would hold the spinner still.
    if (spins && !m_spin->isActive())
        m_spin->start();
    else if (!spins)
        m_spin->stop();
    updateGeometry();
    // Standing alone, the chip keeps the size of what it says.
    if (!parentWidget() || !parentWidget()->layout())
        resize(sizeHint());
    update();
}

// Must match the steps of paintEvent: besides the two texts, the width takes 16 for padding, 10
// for the mark and 10 for the two gaps, 36 together. Rounding up keeps fractional text widths from
// being cut.
QSize LongSessionLiveTranscribingChip::sizeHint() const
{
    const QFontMetricsF title(titleFont());
    const QFontMetricsF count(countFont());
    const qreal width = 2 * kHorizontalPadding + kIndicator + 2 * kSpacing + title.horizontalAdvance(this->title())
        + count.horizontalAdvance(countText());
    const qreal height = 2 * kVerticalPadding + std::max<qreal>({ title.height(), count.height(), kIndicator });
    return { int(std::ceil(width)), int(std::ceil(height)) };
}

void LongSessionLiveTranscribingChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = VLColor::vlPrimaryText().resolve(this);
    // Scales the colour's own alpha rather than replacing it, so a text colour of alpha 0.5 fills
    // at 0.07.
    fill.setAlphaF(fill.alphaF() * 0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF capsule = rect();
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    qreal x = kHorizontalPadding;
    const qreal middle = capsule.center().y();
    const QRectF mark(x, middle - kIndicator / 2.0, kIndicator, kIndicator);
    switch (indicator()) {
    case Indicator::redDot:
        painter.setBrush(VLColor::vlDanger().resolve(this));
        painter.drawEllipse(mark.center(), 3, 3);
        break;
    case Indicator::spinner: {
        const QColor ink = VLColor::vlTextSecondary().resolve(this);
        for (int i = 0; i < 12; ++i) {
            QColor spoke = ink;
            // The spoke at the current frame is the faintest and the one just before it the
            // strongest: at frame 0, spoke 0 has 0.15 and spoke 11 has 1.0. Adding 12 keeps the
            // remainder from going negative.
            spoke.setAlphaF(float(0.15 + 0.85 * ((i + 12 - m_spinFrame) % 12) / 11.0));
            painter.setPen(QPen(spoke, 1.2, Qt::SolidLine, Qt::RoundCap));
            const qreal angle = i * M_PI / 6;
            const QPointF centre = mark.center();
            painter.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * 2.2,
                centre + QPointF(std::cos(angle), std::sin(angle)) * 4.6);
        }
        painter.setPen(Qt::NoPen);
        break;
    }
    case Indicator::pauseSymbol: {
        const QPixmap symbol = VLSymbols::pixmap(
            QStringLiteral("pause.fill"), VLColor::vlTextPrimary().resolve(this), kIndicator, devicePixelRatioF());
        painter.drawPixmap(mark, symbol, symbol.rect());
        break;
    }
    }
    x += kIndicator + kSpacing;
    painter.setFont(titleFont());
    painter.setPen(VLColor::vlTextPrimary().resolve(this));
    const QString heading = title();
    const qreal titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(heading);
    // The extra pixel leaves room for rounding in the measured width, so the title's end is not
    // clipped.
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, heading);
    x += titleWidth + kSpacing;
    painter.setFont(countFont());
    painter.setPen(VLColor::vlTextSecondary().resolve(this));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, countText());
}

void LongSessionLiveTranscribingChip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are resolved while painting, so a repaint is enough to take up a new palette.
    if (event->type() == QEvent::PaletteChange)
        update();
}

void LongSessionLiveTranscribingChip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spinner that was due while the chip was hidden starts here, as refresh now finds the chip
    // visible.
    refresh();
}

void LongSessionLiveTranscribingChip::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

} // namespace velmora
