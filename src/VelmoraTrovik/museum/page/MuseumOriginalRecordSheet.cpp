/*
 * Builds the complete sheet in the constructor, from heading to text, out of a copy of the record
 * and the given context. The callbacks in the actions decide which buttons exist, and that choice
 * stays fixed for the life of the sheet. The two static functions produce the heading strings and
 * can be used without a sheet. After construction only setExtracting changes what is shown, by
 * swapping two widgets.
 */
#include "VelmoraTrovik/museum/page/MuseumOriginalRecordSheet.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/core/AppLanguageLocale.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace velmora {

QString MuseumOriginalRecordSheet::displayTitle(const MuseumSource& source, AppLanguage language)
{
    // A default title is looked up for the language on each call and the stored title is ignored,
    // so the same record can be headed differently in two languages.
    if (!source.usesDefaultTitle)
        return source.title;
    return MuseumL10n::defaultRecordTitle(language);
}

QString MuseumOriginalRecordSheet::metaLine(
    const MuseumSource& source, AppLanguage language, MuseumReadingDates& dates)
{
    // The date is formatted even when there is no folder, since both results end with it.
    const QString date = dates.formattedShortDate(source.date, false, language);
    if (source.folder.isEmpty())
        return date;
    return source.folder + QStringLiteral("  ·  ") + date;
}

MuseumOriginalRecordSheet::MuseumOriginalRecordSheet(const MuseumSource& source, bool isExtracting,
    Actions actions, const MuseumViewContext& context, MuseumReadingDates& dates, Clock& clock, QWidget* parent)
    : QDialog(parent)
    , m_source(source)
    , m_context(context)
{
    setObjectName(QStringLiteral("museum.original-record"));
    setWindowModality(Qt::WindowModal);
    // Width stays within 560 to 820, while height has a minimum of 440 and no limit set here. The
    // opening size of 660 × 580 from sizeHint lies inside these bounds.
    setMinimumSize(560, 440);
    setMaximumWidth(820);
    const AppLanguage language = context.language;
    setWindowTitle(displayTitle(source, language));
    setLocale(localeOf(language));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // Colours are resolved once from the context, so an open sheet keeps the appearance it was
    // built with.
    palette.setColor(QPalette::Window, VLColor::vlBgSurface().resolve(context.appearance));
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new QLabel(displayTitle(source, language), this);
    m_title->setObjectName(QStringLiteral("museum.original-record.title"));
    // A QLabel guesses the format by default, so a title or folder containing markup would be
    // rendered as rich text. Plain text shows it as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(MuseumViewKit::font(context, 17, VLFontWeight::semibold));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, MuseumViewKit::primary(context));
    m_title->setPalette(titlePalette);
    m_meta = new QLabel(metaLine(source, language, dates), this);
    m_meta->setObjectName(QStringLiteral("museum.original-record.meta"));
    m_meta->setTextFormat(Qt::PlainText);
    m_meta->setFont(MuseumViewKit::font(context, 11));
    QPalette metaPalette = m_meta->palette();
    metaPalette.setColor(QPalette::WindowText, MuseumViewKit::secondary(context));
    m_meta->setPalette(metaPalette);
    titles->addWidget(m_title);
    titles->addWidget(m_meta);
    // The stretch of 1 gives the titles all spare width, which keeps the buttons at the trailing
    // edge.
    header->addLayout(titles, 1);

    // The spinner and the button are created together or not at all. setExtracting depends on
    // this, because it tests only the button before using both.
    if (actions.onExtract) {
        m_spinner = new VLSpinner(14, this);
        header->addWidget(m_spinner, 0, Qt::AlignTop);
        m_extract = new QPushButton(MuseumL10n::format(MuseumL10n::Key::extractSingle, language), this);
        m_extract->setObjectName(QStringLiteral("museum.original-record.extract"));
        m_extract->setDefault(false);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
        // press one of them. It is switched off for each button of the sheet.
        m_extract->setAutoDefault(false);
        // The lambda keeps its own copy of the callback, because the actions parameter is gone
        // once the constructor returns. A click does not show the spinner by itself; that takes a
        // call to setExtracting.
        connect(m_extract, &QPushButton::clicked, this, [onExtract = actions.onExtract] { onExtract(); });
        header->addWidget(m_extract, 0, Qt::AlignTop);
    }
    if (actions.onOpenFile) {
        m_openFile = new QPushButton(MuseumL10n::format(MuseumL10n::Key::openFile, language), this);
        m_openFile->setObjectName(QStringLiteral("museum.original-record.open-file"));
        m_openFile->setAutoDefault(false);
        connect(m_openFile, &QPushButton::clicked, this, [onOpen = actions.onOpenFile] { onOpen(); });
        header->addWidget(m_openFile, 0, Qt::AlignTop);
    }
    m_done = new QPushButton(MuseumL10n::format(MuseumL10n::Key::done, language), this);
    m_done->setObjectName(QStringLiteral("museum.original-record.done"));
    m_done->setAutoDefault(false);
    // Ends in reject, the same path Escape takes, so both give the dialog the same result.
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_done, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addWidget(line);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("museum.original-record.text"));
    m_text->setReadOnly(true);
    // Must follow setReadOnly, which resets the interaction flags to mouse selection alone. In the
    // other order, selecting with the keyboard would be lost.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(MuseumViewKit::font(context, 14));
    m_text->document()->setDocumentMargin(4);
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::Base, VLColor::vlBgSurface().resolve(context.appearance));
    textPalette.setColor(QPalette::Text, MuseumViewKit::primary(context));
    m_text->setPalette(textPalette);
    m_text->setPlainText(source.text);
    // 6 points between lines, set on the whole document at once.
    QTextCursor cursor(m_text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(spacing);
    m_text->moveCursor(QTextCursor::Start);
    auto* indicator = new VLFloatingScrollIndicator(m_text->viewport(), clock);
    indicator->setTrailingInset(2);
    column->addWidget(m_text, 1);

    // Needs the button and spinner to exist already. Without this call both would appear side by
    // side when the sheet opens.
    setExtracting(isExtracting);
    resize(sizeHint());
}

void MuseumOriginalRecordSheet::setExtracting(bool extracting)
{
    // Without an extract callback there is nothing to swap, so the call is harmless on such a
    // sheet.
    if (!m_extract)
        return;
    m_extract->setVisible(!extracting);
    m_spinner->setVisible(extracting);
}

} // namespace velmora
