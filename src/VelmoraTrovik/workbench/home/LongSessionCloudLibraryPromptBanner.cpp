/*
 * Draws the home card that offers to turn records sync on and passes its two buttons' clicks to
 * the sync controller. A click changes the controller, and refresh() then reads visibility, texts,
 * the busy state and the notice back from it. The same refresh() runs on the controller's
 * stateChanged signal, so changes made elsewhere reach the card by the same path. Colours can also
 * be renewed alone, because a palette or style change needs new style sheets but no new reading of
 * the controller.
 */
#include "VelmoraTrovik/workbench/home/LongSessionCloudLibraryPromptBanner.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Alpha goes out on the 0 to 255 scale that Qt style sheets accept, not the 0 to 1 of web CSS:
// opaque black becomes "rgba(0, 0, 0, 255)".
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

// The last two flags are alternatives, so a press of the enable button keeps the offer up even
// when no library is reported as detected. With the first three flags false, detected = false and
// initiated = true still gives true; any one of the first three being true hides the card.
bool LongSessionCloudLibraryPromptBanner::isOffered(bool isAppStoreCapturePreview, bool isEnabled,
    bool prefersSyncEnabled, bool hasDetectedExistingCloudLibrary, bool didInitiateEnableFromHomePrompt)
{
    return !isAppStoreCapturePreview && !isEnabled && !prefersSyncEnabled
        && (hasDetectedExistingCloudLibrary || didInitiateEnableFromHomePrompt);
}

// A true result also promises that the optional holds text, which refresh() relies on when it
// dereferences the notice. An empty string counts as no notice, so no blank line is left under the
// row.
bool LongSessionCloudLibraryPromptBanner::showsNotice(
    bool isBusy, bool didInitiateEnableFromHomePrompt, const std::optional<QString>& notice)
{
    return !isBusy && didInitiateEnableFromHomePrompt && notice && !notice->isEmpty();
}

LongSessionCloudLibraryPromptBanner::LongSessionCloudLibraryPromptBanner(RecordsSyncController& sync,
    bool isAppStoreCapturePreview, std::function<AppLanguage()> language, QWidget* parent)
    : QWidget(parent), m_sync(sync), m_isAppStoreCapturePreview(isAppStoreCapturePreview),
      m_language(std::move(language))
{
    setObjectName(QStringLiteral("home.cloudLibraryPrompt"));
    setAccessibleName(QStringLiteral("home.cloudLibraryPrompt"));
    // The bottom margin comes to 22: 10 inside the card and the 12 that paintEvent() leaves clear.
    // The two places must change together, or the content no longer sits evenly in the painted
    // card.
    auto* outer = new QVBoxLayout(this);
    // 14 across and 10 down inside the card, 12 below it.
    outer->setContentsMargins(14, 10, 14, 10 + 12);
    outer->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(16, 16);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addSpacing(8);

    // Spinner and text share one container, so a single setVisible() swaps them against the two
    // buttons.
    m_busy = new QWidget(this);
    auto* busy = new QHBoxLayout(m_busy);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(6);
    m_spinner = new VLSpinner(12, m_busy);
    m_busyText = new QLabel(m_busy);
    m_busyText->setTextFormat(Qt::PlainText);
    busy->addWidget(m_spinner, 0, Qt::AlignVCenter);
    busy->addWidget(m_busyText, 0, Qt::AlignVCenter);
    row->addWidget(m_busy, 0, Qt::AlignVCenter);

    m_dismiss = new QPushButton(this);
    m_dismiss->setObjectName(QStringLiteral("home.cloudLibraryPrompt.dismiss"));
    m_dismiss->setFlat(true);
    m_dismiss->setFixedHeight(28);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    m_dismiss->setAutoDefault(false);
    m_enable = new QPushButton(this);
    m_enable->setObjectName(QStringLiteral("home.cloudLibraryPrompt.enable"));
    m_enable->setFixedHeight(28);
    m_enable->setCursor(Qt::PointingHandCursor);
    m_enable->setAutoDefault(false);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    row->addWidget(m_enable, 0, Qt::AlignVCenter);
    outer->addLayout(row);

    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    outer->addWidget(m_notice);

    // The flag is set before enable(), so a stateChanged sent from within that call already finds
    // the switch marked as started here. Set afterwards, a notice arriving in that call would be
    // held back by showsNotice().
    connect(m_enable, &QPushButton::clicked, this, [this] {
        m_sync.setDidInitiateEnableFromHomePrompt(true);
        m_sync.enable();
        refresh();
    });
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        m_sync.dismissCloudLibraryPrompt();
        refresh();
    });
    connect(&m_sync, &RecordsSyncController::stateChanged, this, &LongSessionCloudLibraryPromptBanner::refresh);
    // The signal reports only later changes, so the state at construction has to be read once
    // here.
    refresh();
}

LongSessionCloudLibraryPromptBanner::~LongSessionCloudLibraryPromptBanner() = default;

void LongSessionCloudLibraryPromptBanner::refresh()
{
    const bool offered = isOffered(m_isAppStoreCapturePreview, m_sync.isEnabled(), m_sync.prefersSyncEnabled(),
        m_sync.hasDetectedExistingCloudLibrary(), m_sync.didInitiateEnableFromHomePrompt());
    setVisible(offered);
    // A hidden card skips the texts and colours; they are set again in full when the offer
    // returns. The spinner is stopped first, since the busy branch below is not reached.
    if (!offered) {
        m_spinner->setAnimating(false);
        return;
    }
    const AppLanguage language = m_language ? m_language() : AppLanguage::zhCN;
    m_message->setText(WorkbenchTexts::cloudLibraryFound(language));
    m_message->setFont(VLFont::system(13, VLFontWeight::regular, language));
    m_dismiss->setText(WorkbenchTexts::notNow(language));
    m_dismiss->setFont(VLFont::system(13, VLFontWeight::regular, language));
    m_enable->setText(WorkbenchTexts::turnOnSync(language));
    m_enable->setFont(VLFont::system(13, VLFontWeight::medium, language));
    m_busyText->setText(WorkbenchTexts::syncing(language));
    m_busyText->setFont(VLFont::system(12, VLFontWeight::regular, language));
    const bool busy = m_sync.isBusy();
    m_busy->setVisible(busy);
    m_spinner->setAnimating(busy);
    m_dismiss->setVisible(!busy);
    m_enable->setVisible(!busy);
    // Decided once and used for both visibility and text: the optional is dereferenced only when
    // showsNotice() has found a value in it, and otherwise the old text is cleared.
    const bool notice = showsNotice(busy, m_sync.didInitiateEnableFromHomePrompt(), m_sync.notice());
    m_notice->setVisible(notice);
    m_notice->setText(notice ? *m_sync.notice() : QString());
    m_notice->setFont(VLFont::system(12, VLFontWeight::regular, language));
    applyColors();
}

// The style sheets go to the child widgets, not to the banner, so setting them sends the banner
// itself no StyleChange and changeEvent() does not call back into this method.
void LongSessionCloudLibraryPromptBanner::applyColors()
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const QColor primary = VLColor::vlTextPrimary().resolve(appearance);
    const QColor secondary = VLColor::vlTextSecondary().resolve(appearance);
    // The icon is a pixmap in a fixed colour and does not follow the palette, so it is drawn again
    // for each appearance and at the screen's pixel ratio.
    m_symbol->setPixmap(VLSymbols::pixmap(QStringLiteral("icloud"), secondary, 16, devicePixelRatioF()));
    m_message->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(primary)));
    m_busyText->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(secondary)));
    // The notice stands 23 in, under the message rather than the symbol.
    m_notice->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; padding-left: 23px;").arg(rgba(secondary)));
    m_dismiss->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 6px; }")
            .arg(rgba(secondary)));
    m_enable->setStyleSheet(QStringLiteral(
        "QPushButton { color: %1; background: %2; border: none; border-radius: 7px; padding: 0 12px; }")
                                .arg(rgba(VLColor::vlTextOnAccent().resolve(appearance)),
                                    rgba(VLColor::vlPrimary().resolve(appearance))));
}

void LongSessionCloudLibraryPromptBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A row beside buttons gives its wrapping message no height for its
    // width: the message asks for the lines it needs at the width it got.
    const int needed = m_message->heightForWidth(m_message->width());
    // heightForWidth() gives -1 when a widget has no such height, hence the test above zero.
    // Setting the minimum only when it differs ends the cycle of new height, new layout and new
    // resize. The minimum also shrinks again once a wider row needs fewer lines.
    if (needed > 0 && needed != m_message->minimumHeight())
        m_message->setMinimumHeight(needed);
}

void LongSessionCloudLibraryPromptBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}

void LongSessionCloudLibraryPromptBanner::paintEvent(QPaintEvent*)
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    QPainter painter(this);
    // The 0.25 inset is half of the 0.5 pen, which keeps the whole stroke inside the widget. At a
    // height of 72 the card runs from 0.25 to 59.75 and its stroke ends at 60, with 12 left below.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The card, with the 12 points below it left clear.
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -12.25);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    painter.fillPath(path, VLColor::vlNotebookPageRaised().resolve(appearance));
    painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(appearance), 0.5));
    painter.drawPath(path);
}

} // namespace velmora
