/*
 * Builds a page with a back button and title in a top row, over a centred spinner and label, and
 * reports a press of the button through backRequested. The constructor lays the widgets out;
 * refresh() fills in their texts, fonts and colours, and runs again when the widget is shown or
 * its palette changes. A language change alone triggers nothing here, so it needs a call to
 * refresh().
 */
#include "VelmoraTrovik/workbench/LongSessionOpeningPlaceholder.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

LongSessionOpeningPlaceholder::LongSessionOpeningPlaceholder(
    std::function<AppLanguage()> language, QWidget* parent)
    : QWidget(parent), m_language(std::move(language))
{
    setObjectName(QStringLiteral("workbench.opening"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    top->setMinimumHeight(48);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(4, 7, 4, 7);
    row->setSpacing(8);
    m_back = new QToolButton(top);
    m_back->setObjectName(QStringLiteral("opening.back"));
    m_back->setAutoRaise(true);
    m_back->setFixedSize(30, 30);
    row->addWidget(m_back);
    m_title = new QLabel(top);
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title);
    row->addStretch(1);
    column->addWidget(top);

    m_centre = new QWidget(this);
    m_centre->setObjectName(QStringLiteral("opening.centre"));
    auto* centre = new QVBoxLayout(m_centre);
    centre->setSpacing(10);
    // Equal stretches above and below keep the spinner and its text in the vertical middle.
    centre->addStretch(1);
    m_spinner = new VLSpinner(20, m_centre);
    centre->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_centreText = new QLabel(m_centre);
    m_centreText->setTextFormat(Qt::PlainText);
    centre->addWidget(m_centreText, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    column->addWidget(m_centre, 1);

    connect(m_back, &QToolButton::clicked, this, &LongSessionOpeningPlaceholder::backRequested);
    refresh();
}

LongSessionOpeningPlaceholder::~LongSessionOpeningPlaceholder() = default;

void LongSessionOpeningPlaceholder::refresh()
{
    // An empty provider is allowed and falls back to zhCN.
    const AppLanguage language = m_language ? m_language() : AppLanguage::zhCN;
    const QString back = LongSessionFrameTexts::backToHome(language);
    // A tooltip may take its text for rich text, so the string is escaped there; the accessible
    // name takes it as it is.
    m_back->setToolTip(back.toHtmlEscaped());
    m_back->setAccessibleName(back);
    // The colour is baked into the pixmap, so the icon has to be made again when the appearance
    // changes.
    m_back->setIcon(QIcon(
        VLSymbols::pixmap(QStringLiteral("chevron.left"), VLColor::vlTextPrimary().resolve(this), 12, 2.0)));
    const QString opening = LongSessionFrameTexts::openingRecording(language);
    m_title->setText(opening);
    m_title->setFont(VLFont::system(15, VLFontWeight::medium, language));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, VLColor::vlTextPrimary().resolve(this));
    m_title->setPalette(titlePalette);
    m_centreText->setText(opening);
    m_centreText->setFont(VLFont::system(13, VLFontWeight::regular, language));
    QPalette textPalette = m_centreText->palette();
    textPalette.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(this));
    m_centreText->setPalette(textPalette);
    m_centre->setAccessibleName(opening);
}

void LongSessionOpeningPlaceholder::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Colours resolved in the constructor may predate the widget's place in its window, so they
    // are resolved again on show.
    refresh();
}

void LongSessionOpeningPlaceholder::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // This does not loop: refresh() sets palettes on the child labels, not on this widget.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace velmora
