/*
 * Lays out a fixed-height header, with a title on the left and a width menu on the right, over a
 * content area that takes the remaining height. refresh() reads the language and the appearance
 * again and rewrites the title and the menu; it runs at construction, on each show and on a
 * palette change. paintEvent() draws just the header's tint and its bottom line, so the rest of
 * the panel shows what lies behind it.
 */
#include "VelmoraTrovik/workbench/LongSessionSidePanel.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplitMenu.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmora {

LongSessionSidePanel::LongSessionSidePanel(AppSettings& settings, LongSessionWorkbenchState& state,
    std::function<AppLanguage()> language, QWidget* parent)
    : QWidget(parent), m_language(std::move(language))
{
    setObjectName(QStringLiteral("workbench.sidePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("workbench.sidePanel.header"));
    m_header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(14, 4, 14, 4);
    row->setSpacing(6);
    m_title = new QLabel(m_header);
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title);
    row->addStretch(1);
    // The menu gets m_language, not the constructor's parameter, which is empty after the move in
    // the initialiser list.
    m_menu = new LongSessionWorkspaceSplitMenu(settings, state, m_language, m_header);
    row->addWidget(m_menu);
    column->addWidget(m_header);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("workbench.sidePanel.content"));
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content, 1);
    refresh();
}

LongSessionSidePanel::~LongSessionSidePanel() = default;

void LongSessionSidePanel::refresh()
{
    const AppLanguage language = m_language ? m_language() : AppLanguage::zhCN;
    m_title->setText(LongSessionFrameTexts::insights(language));
    m_title->setFont(VLFont::system(14, VLFontWeight::semibold, language));
    // The label's palette is copied and only its text colour replaced, so its other roles stay as
    // they were.
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText,
        VLColor::vlTextPrimary().resolve(VLAppKitTheme::effectiveAppearance(this), 0.92));
    m_title->setPalette(palette);
    m_menu->rebuild();
    update();
}

void LongSessionSidePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    // The header keeps to the panel's rounded top corners.
    QPainterPath panel;
    // The path rounds all four corners, but only the header band is filled below, so just the top
    // two matter.
    panel.addRoundedRect(rect(), 14, 14);
    painter.setClipPath(panel);
    const QRectF header(0, 0, width(), kHeaderHeight);
    painter.fillRect(header, VLColor::vlLongSessionPanelHeader().resolve(appearance));
    // The line fills the last half point of the header, from 51.5 to 52, and so takes no room from
    // the content.
    painter.fillRect(
        QRectF(0, kHeaderHeight - 0.5, width(), 0.5), VLColor::vlTextPrimary().resolve(appearance, 0.08));
}

void LongSessionSidePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// The palette that refresh() sets goes to the title label, not to this widget, so it does not
// bring this handler round again.
void LongSessionSidePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace velmora
