#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/workbench/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace velmora {

LongSessionDocumentTitlebar::LongSessionDocumentTitlebar(
    std::function<AppLanguage()> language, QWidget* parent)
    : QWidget(parent), m_language(std::move(language))
{
    setObjectName(QStringLiteral("long-session-document-header"));
    setFixedHeight(52);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("document.back"));
    m_back->setIcon(QIcon(
        VLSymbols::pixmap(QStringLiteral("chevron.left"), VLColor::vlTextPrimary().resolve(this), 16, 2.0)));
    m_back->setAutoRaise(true);
    row->addWidget(m_back);
    m_title = new QToolButton(this);
    m_title->setObjectName(QStringLiteral("document.rename"));
    m_title->setAutoRaise(true);
    row->addWidget(m_title);
    row->addStretch(1);
    m_actions = new LongSessionHeaderActions(true, m_language, this);
    row->addWidget(m_actions);
    m_updateSlot = new QHBoxLayout;
    m_updateSlot->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_updateSlot);
    connect(m_back, &QToolButton::clicked, this, &LongSessionDocumentTitlebar::backRequested);
    connect(m_title, &QToolButton::clicked, this, &LongSessionDocumentTitlebar::renameRequested);
    refresh();
}

LongSessionDocumentTitlebar::~LongSessionDocumentTitlebar() = default;

void LongSessionDocumentTitlebar::setTitle(const QString& title)
{
    m_titleText = title;
    refresh();
}

void LongSessionDocumentTitlebar::setTitleAccessibleName(const QString& name)
{
    m_titleAccessibleName = name;
    m_title->setAccessibleName(name);
}

void LongSessionDocumentTitlebar::setDeleting(bool deleting)
{
    setEnabled(!deleting);
}

void LongSessionDocumentTitlebar::refresh()
{
    const AppLanguage language = m_language ? m_language() : AppLanguage::zhCN;
    const QString back = LongSessionFrameTexts::backToHome(language);
    m_back->setToolTip(back.toHtmlEscaped());
    m_back->setAccessibleName(back);
    m_back->setIcon(QIcon(
        VLSymbols::pixmap(QStringLiteral("chevron.left"), VLColor::vlTextPrimary().resolve(this), 16, 2.0)));
    // A tool button draws its text as it is, never as markup.
    m_title->setText(m_titleText);
    m_title->setToolTip(LongSessionFrameTexts::renameTooltip(m_titleText, language));
    m_title->setAccessibleName(m_titleAccessibleName.value_or(LongSessionFrameTexts::renameRecord(language)));
    m_actions->refresh();
}

void LongSessionDocumentTitlebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void LongSessionDocumentTitlebar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace velmora
