/*
 * Builds the title bar as one row and keeps its texts, fonts and colours current. The title and
 * its accessible name are stored in fields, and refresh() rebuilds what depends on language or
 * palette from them; a new title, showing the bar and a palette change all lead there. Clicks on
 * the back and title buttons are passed on as signals, so the bar itself neither navigates nor
 * renames.
 */
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace velmora {

namespace {

// The title as one line from the leading edge, cut at the tail with an
// ellipsis when the bar is narrow; the button keeps the whole title as its
// text and is clickable over all the width it is given.
class TitleSlotButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

    // A width of 0 keeps a long title from widening the bar; the row's stretch gives the button
    // its real width. The height is the font's plus 8, so a 17 pixel font asks for 25.
    QSize sizeHint() const override { return { 0, fontMetrics().height() + 8 }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Worked out from the current width at each paint, so resizing cuts the title anew while
    // text() stays whole.
    QString shownText() const { return fontMetrics().elidedText(text(), Qt::ElideRight, width()); }

protected:
    // Draws the text alone, without the style's button frame. As no mnemonic flag is passed, an
    // "&" in a title appears as written.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }
};

} // namespace

LongSessionDocumentTitlebar::LongSessionDocumentTitlebar(
    std::function<AppLanguage()> language, QWidget* parent)
    : QWidget(parent), m_language(std::move(language))
{
    setObjectName(QStringLiteral("long-session-document-header"));
    setFixedHeight(52);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_back = addDocumentBackButton(row, QStringLiteral("document.back"), this);
    m_title = new TitleSlotButton(this);
    m_title->setObjectName(QStringLiteral("document.rename"));
    m_title->setCursor(Qt::PointingHandCursor);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch of 1 hands the title all the width the other items leave.
    row->addWidget(m_title, 1);
    m_actions = new LongSessionHeaderActions(true, m_language, this);
    row->addWidget(m_actions);
    // Starts out empty; the control is placed in it through updateControlSlot().
    m_updateSlot = new QHBoxLayout;
    m_updateSlot->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_updateSlot);
    connect(m_back, &QToolButton::clicked, this, &LongSessionDocumentTitlebar::backRequested);
    connect(m_title, &QToolButton::clicked, this, &LongSessionDocumentTitlebar::renameRequested);
    // Must come last, because refresh() uses the back button, the title button and the actions.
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
    // Applied at once without a full refresh; the stored copy lets refresh() set the same name
    // again.
    m_title->setAccessibleName(name);
}

void LongSessionDocumentTitlebar::setDeleting(bool deleting)
{
    // Disabling the bar disables its child widgets too, the back button included.
    setEnabled(!deleting);
}

void LongSessionDocumentTitlebar::refresh()
{
    // Without a language provider the texts fall back to zhCN.
    const AppLanguage language = m_language ? m_language() : AppLanguage::zhCN;
    const QString back = LongSessionFrameTexts::backToHome(language);
    // Qt may take tooltip text for rich text, so it is escaped; the accessible name is read out
    // literally and stays unescaped.
    m_back->setToolTip(back.toHtmlEscaped());
    m_back->setAccessibleName(back);
    setDocumentBackIcon(m_back);
    // The title is drawn as it is, never as markup.
    m_title->setText(m_titleText);
    m_title->setFont(VLFont::system(14, VLFontWeight::semibold, language));
    QPalette titlePalette = m_title->palette();
    // The colour is resolved for this widget but set on the button's palette only. Setting it on
    // the bar would raise another PaletteChange here and call refresh() again.
    titlePalette.setColor(QPalette::ButtonText, VLColor::vlTextSecondary().resolve(this));
    m_title->setPalette(titlePalette);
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
