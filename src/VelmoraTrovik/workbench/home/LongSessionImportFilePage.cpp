/*
 * Lays out the import page and keeps it in step with the screen state, the view state and the
 * settings. A choice made in the picker or the folder menu goes to the home actions, and refresh()
 * then reads the result back instead of trusting the control. The start button saves the folder
 * choice before it hands the staged file on to the drop handling. Signals from the collaborators
 * lead to the same refresh(), so the page has one path for updating its contents.
 */
#include "VelmoraTrovik/workbench/home/LongSessionImportFilePage.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/home/LongSessionImportDropZone.h"
#include "VelmoraTrovik/workbench/home/LongSessionRecordFolderMenu.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

LongSessionImportStartButton::LongSessionImportStartButton(QWidget* parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("long-session-import-start"));
    setMinimumWidth(112);
    setCursor(Qt::PointingHandCursor);
}

// Depends on the enabled state alone, which the page's refresh() ties to a staged file.
QColor LongSessionImportStartButton::tint() const
{
    return isEnabled() ? VLColor::vlPrimary().resolve(this) : VLColor::vlControlTrack().resolve(this);
}

// Adds 36 to the text width for the side margins, with 112 as the floor: a 60 wide text gives 112,
// a 100 wide one 136.
QSize LongSessionImportStartButton::sizeHint() const
{
    const int text = fontMetrics().horizontalAdvance(this->text());
    return { std::max(112, text + 36), 32 };
}

// Replaces the style's drawing completely, so the pressed, disabled and focused looks all have to
// be produced here.
void LongSessionImportStartButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity stays on the painter, so it dims the fill, the label and the focus ring alike.
    if (isDown())
        painter.setOpacity(0.72);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QColor label = isEnabled() ? VLColor::vlTextOnAccent().resolve(this) : VLColor::vlTextSecondary().resolve(this);
    painter.setPen(label);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus() && isEnabled()) {
        QColor ring = VLColor::vlPrimary().resolve(this);
        ring.setAlphaF(0.45f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // Moved in by 1, half of the pen's width of 2, so that the ring is not clipped at the
        // edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

// Builds the widgets once, from top to bottom; later changes go through refresh(), which rewrites
// texts and states without creating widgets again.
LongSessionImportFilePage::LongSessionImportFilePage(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    Q_ASSERT(m_dependencies.settings && m_dependencies.state && m_dependencies.screen && m_dependencies.commands
        && m_dependencies.actions && m_dependencies.drop);
    setObjectName(QStringLiteral("workbench.importPage"));
    const AppLanguage lang = language();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = LongSessionHomeWidgets::dialogHeader(LongSessionImportTexts::pageTitle(lang), lang, this);
    column->addWidget(m_title);
    column->addSpacing(16);

    // The braces fill the zone's Dependencies by position, so this order must match the order of
    // the fields there.
    m_zone = new LongSessionImportDropZone(
        { m_dependencies.state, m_dependencies.screen, m_dependencies.commands, m_dependencies.drop,
            m_dependencies.language },
        this);
    column->addWidget(m_zone);
    column->addSpacing(12);

    auto* card = new LongSessionHomeWidgets::SurfaceCard(12, this);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    QList<VLSegmentedPicker::Option> languages;
    // Each option pairs a value from toString(), which is what valueChosen hands back, with a name
    // shown in the interface language. refresh() renames them in this same order.
    for (const LongSessionLanguage content : kAllLongSessionLanguages)
        languages.append({ toString(content), displayName(content, lang) });
    m_languagePicker = new VLSegmentedPicker(
        languages, LongSessionHomeTexts::contentLanguage(lang), m_dependencies.language, card);
    connect(m_languagePicker, &VLSegmentedPicker::valueChosen, this, [this](const QString& value) {
        m_dependencies.actions->setContentLanguage(value);
        refresh();
    });
    m_folderButton = new LongSessionHomeWidgets::FolderPickerButton(card);
    m_folderButton->setObjectName(QStringLiteral("long-session-import-record-folder"));
    // setMenu() does not take ownership; the button deletes the menu because it is its parent.
    m_folderMenu = new QMenu(m_folderButton);
    m_folderButton->setMenu(m_folderMenu);
    // The button has no action of its own: pressing it opens the menu at once.
    m_folderButton->setPopupMode(QToolButton::InstantPopup);
    // The menu is filled each time it is about to open, so it shows the folders, the selection and
    // the language of that moment.
    connect(m_folderMenu, &QMenu::aboutToShow, this, [this] {
        rebuildRecordFolderMenu(*m_folderMenu, *m_dependencies.settings, *m_dependencies.actions,
            *m_dependencies.state, language(), *this, [this] { refresh(); });
    });
    // The order matters beyond the layout: refresh() pairs the labels by index, content language
    // first and folder second.
    const std::pair<const char*, QWidget*> rowContents[] = { { "globe", m_languagePicker }, { "folder", m_folderButton } };
    bool first = true;
    for (const auto& [symbol, content] : rowContents) {
        // Puts a divider between rows and none above the first; two rows get one.
        if (!first)
            rows->addWidget(LongSessionHomeWidgets::formRowDivider(card));
        first = false;
        QLabel* label = nullptr;
        rows->addWidget(LongSessionHomeWidgets::formRow(QString::fromLatin1(symbol), content, &label, lang, card));
        m_rowLabels.append(label);
    }
    column->addWidget(card);

    // The error line, 10 below the form.
    m_errorRow = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 10, 0, 0);
    errorLayout->setSpacing(6);
    m_errorIcon = new QLabel(m_errorRow);
    m_errorIcon->setFixedSize(14, 14);
    errorLayout->addWidget(m_errorIcon, 0, Qt::AlignTop);
    m_error = new LongSessionHomeWidgets::ThemedLabel(VLColor::vlDanger(), m_errorRow);
    m_error->setObjectName(QStringLiteral("long-session-import-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    errorLayout->addWidget(m_error, 1);
    column->addWidget(m_errorRow);
    column->addSpacing(16);

    auto* startRow = new QHBoxLayout;
    startRow->addStretch(1);
    m_start = new LongSessionImportStartButton(this);
    m_start->setDefault(true);
    startRow->addWidget(m_start);
    column->addLayout(startRow);
    // The folder is stored before the import begins, so that the import can already find it. With
    // no staged file or during a live session the stored choice stays untouched, while
    // beginPendingImport() is called either way.
    connect(m_start, &QPushButton::clicked, this, [this] {
        // The import is filed under the folder the page shows.
        if (m_dependencies.screen->pendingImportURL() && !m_dependencies.screen->isLiveActive())
            m_dependencies.actions->storeResolvedRecordFolder();
        m_dependencies.drop->beginPendingImport();
    });

    // Any of these signals redraws the whole page. The settings connection below is queued, so its
    // refresh() runs from the event loop after the code that changed the setting has returned.
    connect(m_dependencies.state, &LongSessionWorkbenchState::changed, this, &LongSessionImportFilePage::refresh);
    for (auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::fileProgressChanged,
             &LongSessionViewModel::historyChanged })
        connect(m_dependencies.screen, signal, this, &LongSessionImportFilePage::refresh);
    // The interface language is switched through the settings.
    if (m_dependencies.settings)
        connect(m_dependencies.settings, &AppSettings::objectWillChange, this, &LongSessionImportFilePage::refresh,
            Qt::QueuedConnection);
    // The picker was just built with names in this language; recording it spares the first
    // refresh() from setting them again.
    m_textsLanguage = lang;
    refresh();
}

LongSessionImportFilePage::~LongSessionImportFilePage() = default;

// Called without a check, so the page needs a provider, whereas the drop zone falls back to a
// fixed language.
AppLanguage LongSessionImportFilePage::language() const
{
    return m_dependencies.language();
}

// Reads everything anew and writes it into the existing widgets. It can run at any time after
// construction, also when nothing has changed.
void LongSessionImportFilePage::refresh()
{
    const AppLanguage lang = language();
    const LongSessionViewModel& screen = *m_dependencies.screen;
    m_title->setText(LongSessionImportTexts::pageTitle(lang));
    const QString labels[] = { LongSessionHomeTexts::contentLanguage(lang), LongSessionHomeTexts::saveTo(lang) };
    // The array must hold at least as many texts as there are form rows, since the row index
    // selects the text.
    for (int i = 0; i < m_rowLabels.size(); ++i)
        LongSessionHomeWidgets::setFormRowLabelText(m_rowLabels[i], labels[i], lang);
    // Picker names depend only on the interface language, so they are replaced just when it
    // changes and not on every progress signal.
    if (m_textsLanguage != lang) {
        m_textsLanguage = lang;
        QStringList languages;
        for (const LongSessionLanguage content : kAllLongSessionLanguages)
            languages.append(displayName(content, lang));
        m_languagePicker->setLabels(languages, labels[0]);
    }
    // Shows what the screen reports, even if that differs from what was last clicked.
    m_languagePicker->setCurrentValue(screen.recognitionLanguageRaw());
    const QString selection = m_dependencies.actions->resolvedRecordFolderSelection();
    m_folderButton->setText(
        LongSessionFolderLabels::folderPickerTitle(*m_dependencies.settings, selection, lang));
    m_folderButton->setAccessibleName(labels[1]);
    m_folderButton->setAccessibleDescription(LongSessionFolderLabels::folderTitle(selection, lang));

    const std::optional<QString> error = screen.errorMessage();
    // A missing error and an empty one are treated alike: both hide the line.
    const bool showsError = error && !error->isEmpty();
    // A hidden row takes no room in the layout, so its 10 pixel top margin goes away with it.
    m_errorRow->setVisible(showsError);
    if (showsError) {
        m_error->setFont(VLFont::system(13, VLFontWeight::regular, lang));
        m_error->setText(*error);
        m_errorIcon->setPixmap(VLSymbols::pixmap(QStringLiteral("exclamationmark.circle"),
            VLColor::vlDanger().resolve(this), 14, devicePixelRatioF()));
    }

    const bool staged = screen.pendingImportURL().has_value();
    m_start->setText(LongSessionImportTexts::start(lang));
    m_start->setFont(VLFont::system(13, VLFontWeight::semibold, lang));
    m_start->setEnabled(staged);
    // The tooltip of a disabled button tells the user that a file is needed first.
    m_start->setToolTip(staged ? LongSessionImportTexts::start(lang) : LongSessionImportTexts::startNeedsFile(lang));
    m_start->update();
}

// Gets the keys that the focused child has left unhandled. Both Return and the keypad's Enter are
// consumed here even while the button is disabled, so they do not travel on to a parent widget.
void LongSessionImportFilePage::keyPressEvent(QKeyEvent* event)
{
    // Return starts, as the default button does in a dialog; nothing while
    // no file is staged.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_start->isEnabled())
            m_start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velmora
