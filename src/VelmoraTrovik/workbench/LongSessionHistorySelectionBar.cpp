/*
 * Draws a dark rounded bar with a selection count and two buttons, kept in step with the shared
 * workbench state. The selection lives in that state, not in the widget: refresh() reads it again
 * at each changed signal, and the cancel button writes back to it. The move button looks up the
 * selected IDs among the browsed records and passes the matches to a callback. The state is held
 * by reference and must outlive the bar. The language and record callbacks must be callable, while
 * isLiveActive and beginMove may be empty.
 */
#include "VelmoraTrovik/workbench/LongSessionHistorySelectionBar.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace velmora {

LongSessionHistorySelectionBar::LongSessionHistorySelectionBar(
    LongSessionWorkbenchState& state, Sources sources, QWidget* parent)
    : QWidget(parent), m_state(state), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("workbench.history.selectionBar"));
    setFixedHeight(44);
    setMaximumWidth(420);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    row->addWidget(m_count);
    row->addStretch(1);
    m_cancel = new QPushButton(this);
    m_cancel->setFlat(true);
    row->addWidget(m_cancel);
    m_move = new QPushButton(this);
    m_move->setFixedHeight(28);
    // The button owns this effect. refresh() casts graphicsEffect() back to this type without a
    // check, so it must be set before the first refresh() and not be swapped for another kind.
    m_move->setGraphicsEffect(new QGraphicsOpacityEffect(m_move));
    row->addWidget(m_move);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_state.update([](LongSessionWorkbenchState::Fields& f) {
            f.isHistorySelecting = false;
            f.selectedHistoryIDs.clear();
        });
    });
    connect(m_move, &QPushButton::clicked, this, [this] {
        QList<LongSessionHistoryRow> chosen;
        const QSet<QUuid>& selected = m_state.fields().selectedHistoryIDs;
        // Walking the browsed list rather than the ID set gives the list's order and drops IDs
        // that are not in it. The result can be shorter than the count shown: of 3 selected with
        // one copied folder, 2 are handed on.
        for (const LongSessionHistoryRow& item : m_sources.browsingHistoryItems()) {
            // A copied folder's state names the original's record file: it
            // is never moved through it.
            if (selected.contains(item.id) && !item.copiedFolder)
                chosen.append(item);
        }
        if (m_sources.beginMove)
            m_sources.beginMove(chosen);
    });
    connect(&m_state, &LongSessionWorkbenchState::changed, this, &LongSessionHistorySelectionBar::refresh);
    refresh();
}

LongSessionHistorySelectionBar::~LongSessionHistorySelectionBar() = default;

// The live flag is read only here, so a change in it that comes without the state's changed signal
// needs a call to refresh().
void LongSessionHistorySelectionBar::refresh()
{
    const AppLanguage language = m_sources.language();
    const qsizetype count = m_state.fields().selectedHistoryIDs.size();
    m_count->setText(LongSessionFrameTexts::selectedCount(count, language));
    m_count->setFont(VLFont::system(13, VLFontWeight::medium, language));
    m_cancel->setText(LongSessionFrameTexts::cancel(language));
    m_move->setText(LongSessionFrameTexts::moveToFolder(language));
    // The bar is black in either appearance: its texts are white, and the
    // move button's label is dark on its white fill.
    QPalette countColours = m_count->palette();
    countColours.setColor(QPalette::WindowText, Qt::white);
    m_count->setPalette(countColours);
    QColor dimmedWhite(Qt::white);
    dimmedWhite.setAlphaF(0.78f);
    QPalette cancelColours = m_cancel->palette();
    cancelColours.setColor(QPalette::ButtonText, dimmedWhite);
    cancelColours.setColor(QPalette::WindowText, dimmedWhite);
    m_cancel->setPalette(cancelColours);
    m_cancel->setFont(VLFont::system(13, VLFontWeight::regular, language));
    QPalette moveColours = m_move->palette();
    moveColours.setColor(QPalette::ButtonText, VLColor::vlTextPrimary().resolve(VLAppearance::light));
    moveColours.setColor(QPalette::Button, Qt::white);
    m_move->setPalette(moveColours);
    // Font and text must both be set before the width below is measured from them; a label 60 wide
    // gives a button of 84.
    m_move->setFont(VLFont::system(13, VLFontWeight::medium, language));
    // 12 points either side of its label.
    m_move->setFixedWidth(QFontMetrics(m_move->font()).horizontalAdvance(m_move->text()) + 24);
    const bool live = m_sources.isLiveActive && m_sources.isLiveActive();
    m_move->setEnabled(count > 0 && !live);
    // Dimming follows the count alone: a live session disables the button but leaves this opacity
    // at 1.0.
    static_cast<QGraphicsOpacityEffect*>(m_move->graphicsEffect())->setOpacity(count > 0 ? 1.0 : 0.45);
}

void LongSessionHistorySelectionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.92f));
}

} // namespace velmora
