/*
 * Stacks a live-session banner over a body that holds the calendar card and the history list. The
 * constructor makes the lasting widgets once; arrange() then moves the calendar and list into a
 * fresh card and layout each time the width crosses the side-by-side limit. Live state comes from
 * the environment's screen: its statusChanged signal runs refresh(), which rewrites the banner.
 * The calendar and list have to exist before the first arrange(), which gives them their parents.
 */
#include "VelmoraTrovik/workbench/history/LongSessionHistoryPage.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/document/LongSessionLiveTranscribingChip.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryCalendar.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

namespace velmora {

namespace {

// The live banner's danger-tinted rounded fill.
class Banner final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = VLColor::vlDanger().resolve(this);
        // Scales the colour's own alpha instead of replacing it: an opaque danger colour ends at
        // 0.1, one at 0.5 ends at 0.05.
        fill.setAlphaF(fill.alphaF() * 0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

// The environment is kept by reference and read again on each refresh, so it must outlive the
// page.
LongSessionHistoryPage::LongSessionHistoryPage(LongSessionHistoryEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(environment)
{
    setObjectName(QStringLiteral("history.page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_banner = new Banner(this);
    m_banner->setObjectName(QStringLiteral("history.liveBanner"));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(12, 8, 12, 8);
    banner->setSpacing(10);
    m_chip = new LongSessionLiveTranscribingChip(m_env.screen, m_env.language, m_banner);
    banner->addWidget(m_chip);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setTextFormat(Qt::PlainText);
    banner->addWidget(m_bannerText, 1);
    m_back = new QPushButton(m_banner);
    m_back->setObjectName(QStringLiteral("history.liveBanner.back"));
    connect(m_back, &QPushButton::clicked, this, &LongSessionHistoryPage::backToTranscriptRequested);
    banner->addWidget(m_back);
    column->addWidget(m_banner);
    m_body = new QWidget(this);
    column->addWidget(m_body, 1);
    // The calendar and the list get no parent here; arrange() below hands them to the card and the
    // body, and from then on Qt's parent ownership deletes them.
    m_calendar = new LongSessionHistoryCalendar(m_env);
    m_list = new LongSessionHistoryListPane(m_env, true, HistoryListContext::history);
    connect(&m_env.screen, &LongSessionViewModel::statusChanged, this, &LongSessionHistoryPage::refresh);
    // Starts stacked, since the final width is not known yet; resizeEvent() changes to the
    // side-by-side form once the page is wide enough.
    arrange(false);
    refresh();
}

LongSessionHistoryPage::~LongSessionHistoryPage() = default;

void LongSessionHistoryPage::arrange(bool beside)
{
    // Resizing within the same form costs nothing. m_arranged lets the first call through, as
    // m_beside starts out false and would already equal the argument.
    if (m_arranged && beside == m_beside)
        return;
    m_arranged = true;
    m_beside = beside;
    // The surface card's corners follow the layout: 14 beside, 12 stacked.
    QWidget* card = new LongSessionHomeWidgets::SurfaceCard(beside ? 14 : 12, m_body);
    card->setObjectName(QStringLiteral("history.calendarCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    // The calendar has to leave the old card before that card is scheduled for deletion, or it
    // would be destroyed along with it.
    m_calendar->setParent(card);
    cardLayout->addWidget(m_calendar);
    m_list->setParent(m_body);
    // A widget takes a new layout only once the old one is gone. Deleting a layout does not delete
    // the widgets it placed.
    delete m_body->layout();
    // There is no card on the first call. Later ones run inside a resize event, so the old card is
    // deleted only when control is back in the event loop.
    if (m_calendarCard)
        m_calendarCard->deleteLater();
    m_calendarCard = card;
    QBoxLayout* layout = beside ? static_cast<QBoxLayout*>(new QHBoxLayout(m_body))
                                : static_cast<QBoxLayout*>(new QVBoxLayout(m_body));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(beside ? 12 : 10);
    if (beside) {
        card->setFixedWidth(252);
        layout->addWidget(card, 0, Qt::AlignTop);
    } else {
        card->setMinimumWidth(0);
        card->setMaximumWidth(QWIDGETSIZE_MAX);
        layout->addWidget(card);
    }
    layout->addWidget(m_list, 1);
    m_calendar->setStacked(!beside);
    m_list->setCompact(!beside);
    // setParent() hides a widget, and a child added to a visible parent starts hidden, so all
    // three are shown explicitly.
    card->show();
    m_calendar->show();
    m_list->show();
}

void LongSessionHistoryPage::refresh()
{
    const AppLanguage language = m_env.interfaceLanguage();
    const LongSessionViewModel& screen = m_env.screen;
    m_banner->setVisible(screen.isLiveActive());
    const LongSessionPhase phase = screen.phase();
    // Every phase other than recording and paused gets the processing text, also while the banner
    // is hidden.
    m_bannerText->setText(phase == LongSessionPhase::recording ? LongSessionHistoryTexts::bannerRecording(language)
            : phase == LongSessionPhase::paused                ? LongSessionHistoryTexts::bannerPaused(language)
                                                               : LongSessionHistoryTexts::bannerProcessing(language));
    m_bannerText->setFont(VLFont::system(12, VLFontWeight::regular, language));
    QPalette palette = m_bannerText->palette();
    // The resolved colour is stored in the palette as a fixed value, so it changes only with the
    // next refresh.
    palette.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(this));
    m_bannerText->setPalette(palette);
    m_back->setText(LongSessionHistoryTexts::backToTranscript(language));
    m_chip->refresh();
}

void LongSessionHistoryPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Takes the new width from the event: 720 gives the side-by-side form, 719 the stacked one.
    arrange(LongSessionHistoryRules::isBesideLayout(event->size().width()));
}

} // namespace velmora
