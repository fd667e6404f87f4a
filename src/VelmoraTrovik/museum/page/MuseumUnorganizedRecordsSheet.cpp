/*
 * Shows the records still waiting for extraction in a window-modal dialog, with progress, stop and
 * extract-all controls above a lazily filled list. setInputs is the way in for data: it notes
 * whether anything the rows display has changed, stores the inputs and calls rebuild, which
 * updates the header and, if needed, hands the column a new set of rows. The column then calls
 * bindRow, which creates a row widget or reuses a spare one and binds it to the record at that
 * index. Clicks go out through m_actions, and the dialog itself does not change its inputs.
 */
#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"

#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/museum/page/MuseumOriginalRecordSheet.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"

#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Dynamic property holding the record id of a row. It is rewritten on each bind along with the
// object name, so a reused row does not keep the id of its former record.
const char* kSourceProperty = "museumSourceID";

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    // QLabel guesses by default whether a text is rich text. Record titles are arbitrary text, so
    // plain format is forced to show any markup in them literally.
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, color);
    made->setPalette(palette);
    return made;
}

// One record's row: its title and facts, then a badge while it is
// extracted or else "Extract", then "Read source". A row is bound again to
// another record as the list scrolls: the badge or the button is made for
// what the record shows now.
class UnorganizedRow final : public QWidget {
public:
    // Builds only the parts that stay the same for any record. The texts are empty and m_state is
    // null until the first bind, so a row has to be bound before it is shown.
    UnorganizedRow(const MuseumViewContext& context, QWidget* parent) : QWidget(parent), m_context(context)
    {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        m_line = new QHBoxLayout;
        m_line->setContentsMargins(4, 10, 10, 10);
        m_line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_title = label(QString(), MuseumViewKit::font(m_context, 14, VLFontWeight::medium),
            MuseumViewKit::primary(m_context), this);
        m_title->setObjectName(QStringLiteral("museum.unorganized.title"));
        texts->addWidget(m_title);
        m_meta
            = label(QString(), MuseumViewKit::font(m_context, 11), MuseumViewKit::secondary(m_context), this);
        m_meta->setObjectName(QStringLiteral("museum.unorganized.meta"));
        texts->addWidget(m_meta);
        m_line->addLayout(texts, 1);
        m_line->addSpacing(8);
        m_open
            = new QPushButton(MuseumL10n::format(MuseumL10n::Key::jumpToOriginal, m_context.language), this);
        m_open->setObjectName(QStringLiteral("museum.unorganized.open"));
        m_open->setAutoDefault(false);
        m_line->addWidget(m_open);
        outer->addLayout(m_line);
        auto* divider = new QWidget(this);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette linePalette = divider->palette();
        linePalette.setColor(QPalette::Window, MuseumViewKit::primary(m_context, 0.1));
        divider->setPalette(linePalette);
        outer->addWidget(divider);
    }

    // The click is connected by bindRow and not here, because the row does not know the sheet's
    // callbacks.
    QPushButton* openButton() const { return m_open; }
    const MuseumSource& source() const { return m_source; }

    // Shows `source`: its texts, and the badge or "Extract" as the run
    // stands; `extract` and `open` act on the record shown at the click.
    void bind(const MuseumSource& source, const MuseumUnorganizedRecordsSheet::Inputs& inputs,
        MuseumReadingDates& dates, const std::function<void(const MuseumSource&)>& extract)
    {
        const AppLanguage language = m_context.language;
        // The row keeps its own copy of the record. The click handlers read this member when they
        // run, which is how a reused row reports the record it shows now.
        m_source = source;
        setObjectName(QStringLiteral("museum.unorganized.row.") + source.id);
        setProperty(kSourceProperty, source.id);
        m_title->setText(MuseumOriginalRecordSheet::displayTitle(source, language));
        // A record without a folder is listed under the localized default folder name, so the line
        // of facts does not begin with a bare separator.
        const QString folder = source.folder.isEmpty()
            ? MuseumL10n::format(MuseumL10n::Key::defaultFolder, language)
            : source.folder;
        m_meta->setText(folder + QStringLiteral(" · ")
            + dates.formattedShortDate(source.date, false, language) + QStringLiteral(" · ")
            + MuseumUnorganizedRecordsSheet::lengthText(source.text, language));
        // What stands before "Read source" follows the record's state.
        delete m_state;
        // Deleting a widget also takes it out of its layout, so the line is back to its fixed
        // parts before the new badge or button goes in.
        m_state = nullptr;
        if (inputs.extractingIDs.contains(source.id)) {
            auto* badge = new MuseumRoundedBox(10, MuseumViewKit::accent(m_context, 0.08), {}, 0, this);
            badge->setObjectName(QStringLiteral("museum.unorganized.badge"));
            auto* badgeLine = new QHBoxLayout(badge);
            badgeLine->setContentsMargins(8, 4, 8, 4);
            badgeLine->setSpacing(6);
            badgeLine->addWidget(new VLSpinner(12, badge));
            // Without a stage of its own or an active one, the badge consists of the spinner
            // alone.
            if (const std::optional<MuseumMessage> stage
                = MuseumUnorganizedRecordsSheet::badgeStage(inputs, source.id)) {
                auto* stageLabel = label(stage->text(language), MuseumViewKit::font(m_context, 11),
                    MuseumViewKit::accent(m_context), badge);
                stageLabel->setObjectName(QStringLiteral("museum.unorganized.stage"));
                badgeLine->addWidget(stageLabel);
            }
            m_state = badge;
        } else {
            auto* button
                = new QPushButton(MuseumL10n::format(MuseumL10n::Key::extractSingle, language), this);
            button->setObjectName(QStringLiteral("museum.unorganized.extract"));
            button->setAutoDefault(false);
            // While a run is on, records outside it keep their button but cannot start a second
            // extraction from here.
            button->setEnabled(!inputs.isExtracting);
            // The callback is captured by value, because the parameter is a reference that need
            // not outlive this call. The record is not captured but read from m_source at the
            // click.
            QObject::connect(button, &QPushButton::clicked, this, [this, extract] {
                if (extract)
                    extract(m_source);
            });
            m_state = button;
        }
        // The fixed parts are the texts at 0, the spacing at 1 and the open button at 2. Inserting
        // at 2 puts the state widget before the button, which moves to 3 and returns to 2 when the
        // next bind deletes the state widget.
        m_line->insertWidget(m_line->indexOf(m_open), m_state);
        // Tab goes from the row's state to "Read source".
        if (m_state->focusPolicy() != Qt::NoFocus)
            QWidget::setTabOrder(m_state, m_open);
        // A child created under a parent that is already visible starts out hidden. Without this
        // call a row bound again on screen would not show its new badge or button right away.
        m_state->show();
    }

private:
    MuseumViewContext m_context;
    MuseumSource m_source;
    QHBoxLayout* m_line = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_meta = nullptr;
    QPushButton* m_open = nullptr;
    QWidget* m_state = nullptr;
};

} // namespace

MuseumUnorganizedRecordsSheet::MuseumUnorganizedRecordsSheet(
    const MuseumViewContext& context, Clock& clock, MuseumReadingDates& dates, Actions actions, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_clock(clock)
    , m_dates(dates)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.unorganized-sheet"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself when closed, and the done button counts as closing since it calls
    // reject. Code that holds a pointer to the sheet must not use it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(540, 380);
    setMaximumWidth(740);
    resize(620, 500);
    setFont(MuseumViewKit::font(context, 13));
    const AppLanguage language = context.language;
    auto text = [language](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(label(text(MuseumL10n::Key::unorganizedQueueTitle),
        MuseumViewKit::font(context, 17, VLFontWeight::semibold), MuseumViewKit::primary(context), this));
    header->addStretch(1);
    m_stop = new QPushButton(text(MuseumL10n::Key::extractStop), this);
    m_stop->setObjectName(QStringLiteral("museum.unorganized.stop"));
    // Push buttons in a QDialog are auto-default unless told otherwise, which lets the Enter key
    // press one. It is turned off for the header buttons and for those in the rows, so Enter does
    // not start or stop an extraction by accident.
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_actions.onStop)
            m_actions.onStop();
    });
    header->addWidget(m_stop);
    m_extractAll = new QPushButton(this);
    m_extractAll->setObjectName(QStringLiteral("museum.unorganized.extract-all"));
    m_extractAll->setAutoDefault(false);
    connect(m_extractAll, &QPushButton::clicked, this, [this] {
        if (m_actions.onExtractAll)
            m_actions.onExtractAll();
    });
    header->addWidget(m_extractAll);
    m_done = new QPushButton(text(MuseumL10n::Key::done), this);
    m_done->setObjectName(QStringLiteral("museum.unorganized.done"));
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_done);
    column->addLayout(header);
    // The extraction's progress has a line of its own under the title, so
    // that a long title and a long stage both show whole.
    m_running = label(QString(), MuseumViewKit::font(context, 11), MuseumViewKit::secondary(context), this);
    m_running->setObjectName(QStringLiteral("museum.unorganized.running"));
    m_running->setWordWrap(true);
    column->addWidget(m_running);

    auto* subtitle = label(text(MuseumL10n::Key::unorganizedQueueSubtitle), MuseumViewKit::font(context, 12),
        MuseumViewKit::secondary(context), this);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    m_status = label(QString(), MuseumViewKit::font(context, 11), MuseumViewKit::secondary(context), this);
    m_status->setObjectName(QStringLiteral("museum.unorganized.status"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);

    const MuseumRowList list = MuseumRowList::make(this, m_clock, {});
    m_scroll = list.scroll;
    // The column asks for rows by index, and bindRow uses that index directly on m_inputs.sources.
    // The rows given to setRows must therefore match the sources in number and order.
    m_column = new VLLazyColumn(*m_scroll,
        VLLazyColumn::Delegate {
            [this](VLLazyColumn&, int index, QWidget* spare) { return bindRow(index, spare); },
            [](int) { return 62; },
        },
        VLLazyColumn::Look {
            list.rows->contentsMargins().left() + list.rows->contentsMargins().right(), 12, true },
        list.page);
    m_column->setObjectName(QStringLiteral("museum.unorganized.rows"));
    m_column->setAccessibleName(text(MuseumL10n::Key::unorganizedQueueTitle));
    list.rows->insertWidget(0, m_column);
    column->addWidget(m_scroll, 1);
    // Shares the place of the list: both have stretch 1, and rebuild shows exactly one of them,
    // depending on whether there are sources.
    m_empty = label(text(MuseumL10n::Key::allOrganized), MuseumViewKit::font(context, 13),
        MuseumViewKit::secondary(context), this);
    m_empty->setObjectName(QStringLiteral("museum.unorganized.empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    column->addWidget(m_empty, 1);
    // No inputs have arrived yet, so the source list is empty and this first pass shows the empty
    // text in place of the list until setInputs is called.
    rebuild();
}

MuseumUnorganizedRecordsSheet::~MuseumUnorganizedRecordsSheet() = default;

QString MuseumUnorganizedRecordsSheet::formattedLength(qsizetype characters, AppLanguage language)
{
    return MuseumL10n::recordLengthCount(characters, language);
}

QString MuseumUnorganizedRecordsSheet::lengthText(const QString& text, AppLanguage language)
{
    // The length comes from Graphemes::count rather than QString::size(), which counts UTF-16
    // units and would give 2 for a single emoji outside the basic plane.
    return MuseumL10n::format(
        MuseumL10n::Key::extractRecordLengthApprox, language, { formattedLength(Graphemes::count(text), language) });
}

std::optional<MuseumMessage> MuseumUnorganizedRecordsSheet::badgeStage(const Inputs& inputs, const QString& sourceID)
{
    // An entry for the record itself wins over the stage of the whole run. If only record A has an
    // entry, A shows that one and any other record being extracted shows the active stage, or none
    // if there is no active stage.
    const auto own = inputs.stageBySourceID.find(sourceID);
    if (own != inputs.stageBySourceID.end())
        return own->second;
    return inputs.activeStageMessage;
}

void MuseumUnorganizedRecordsSheet::setInputs(Inputs inputs)
{
    // Compares the fields that a row displays, and has to do so before m_inputs is replaced.
    // Progress counts and the status message are left out because only the header area uses them:
    // going from 3 of 8 to 4 of 8 rewrites one label and binds no rows. A field newly read by bind
    // must be added here, or rows on screen would keep showing its old value.
    if (inputs.sources != m_inputs.sources || inputs.isExtracting != m_inputs.isExtracting
        || inputs.extractingIDs != m_inputs.extractingIDs
        || inputs.stageBySourceID != m_inputs.stageBySourceID
        || inputs.activeStageMessage != m_inputs.activeStageMessage)
        m_rowsMade = false;
    m_inputs = std::move(inputs);
    rebuild();
}

QWidget* MuseumUnorganizedRecordsSheet::row(const QString& sourceID) const
{
    // The lookup uses the same 0 and record id that rebuild puts into each row description, so the
    // two places have to change together.
    return m_column->widgetFor(0, sourceID);
}

QStringList MuseumUnorganizedRecordsSheet::rowIDs() const
{
    // Taken from the inputs and not from the widgets, so records scrolled out of view are listed
    // too, in display order.
    QStringList ids;
    for (const MuseumSource& source : m_inputs.sources)
        ids.push_back(source.id);
    return ids;
}

QWidget* MuseumUnorganizedRecordsSheet::bindRow(int index, QWidget* spare)
{
    // The cast relies on this function being what supplies the column's row widgets, so a spare
    // one is an UnorganizedRow. The class has no Q_OBJECT, which rules out qobject_cast.
    auto* row = static_cast<UnorganizedRow*>(spare);
    if (!row) {
        row = new UnorganizedRow(m_context, m_column);
        // Connected only when the row is created. Doing it on each bind would add another
        // connection every time, and one click would then open the record several times.
        connect(row->openButton(), &QPushButton::clicked, this, [this, row] {
            if (m_actions.onOpen)
                m_actions.onOpen(row->source());
        });
    }
    row->bind(m_inputs.sources[index], m_inputs, m_dates, m_actions.onExtractSingle);
    return row;
}

void MuseumUnorganizedRecordsSheet::rebuild()
{
    const AppLanguage language = m_context.language;
    const QString done = QString::number(m_inputs.completedCount);
    const QString total = QString::number(m_inputs.totalCount);
    // The progress line and the stop button appear and vanish together. The extract-all button is
    // their opposite, but it also needs at least one source, so an idle sheet with an empty list
    // shows neither.
    m_running->setVisible(m_inputs.isExtracting);
    m_stop->setVisible(m_inputs.isExtracting);
    if (m_inputs.isExtracting) {
        m_running->setText(m_inputs.activeStageMessage
                ? MuseumL10n::format(MuseumL10n::Key::extractRunningWithStage, language,
                      { done, total, m_inputs.activeStageMessage->text(language) })
                : MuseumL10n::format(MuseumL10n::Key::extractRunning, language, { done, total }));
    }
    m_extractAll->setVisible(!m_inputs.isExtracting && !m_inputs.sources.isEmpty());
    m_extractAll->setText(
        MuseumL10n::format(MuseumL10n::Key::extractAll, language, { QString::number(m_inputs.sources.size()) }));
    // The status does not depend on a run, so the result of a finished one can stay on view.
    // Without a message the label is hidden and its old text does not matter.
    m_status->setVisible(m_inputs.statusMessage.has_value());
    if (m_inputs.statusMessage)
        m_status->setText(m_inputs.statusMessage->text(language));

    if (!m_rowsMade) {
        // Stays set until setInputs finds a change that rows display, so calls that only move the
        // progress skip the list altogether.
        m_rowsMade = true;
        // m_inputs already holds the new sources at this point. That order matters, because
        // binding a row reads its record from m_inputs by index.
        std::vector<VLLazyColumn::Row> rows;
        rows.reserve(m_inputs.sources.size());
        for (const MuseumSource& source : m_inputs.sources)
            rows.push_back(VLLazyColumn::Row { 0, source.id, 0 });
        // The rows that keep their widgets show their record as it is now.
        m_column->setRows(std::move(rows), true);
    }
    m_scroll->setVisible(!m_inputs.sources.isEmpty());
    m_empty->setVisible(m_inputs.sources.isEmpty());
}

} // namespace velmora
