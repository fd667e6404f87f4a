/*
 * Shows the records waiting in the shared workbench state and moves them to the folder picked
 * there. The card keeps no copy of what is pending: refresh reads the state fields and rewrites
 * each text, the picker writes the chosen folder back into those fields, and confirmMove takes its
 * items and destination from them. The move itself is a coroutine whose answer returns through a
 * callback, which either sets the failure flag or clears the pending items. Clearing those items
 * is also how dismiss closes the card, since the owner shows it only while they are set. Two flags
 * guard the loop: m_filling keeps picker rebuilds from writing to the state, and m_moving keeps a
 * running move single.
 */
#include "VelmoraTrovik/workbench/history/LongSessionMoveToFolderDialog.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace velmora {

namespace {

// The text format is fixed to plain because Qt labels otherwise detect rich text, and a record
// title or folder name holding tags would be rendered as markup. An empty name leaves the object
// name unset.
QLabel* plainLabel(QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Changes two roles on a copy of the widget's own palette, so its other colours stay. Labels draw
// with WindowText and buttons with ButtonText, which lets one helper serve both kinds.
void ink(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// The location box: raised, rounded, with a faint edge.
class LocationBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor edge = VLColor::vlNotebookEdge().resolve(this);
        // Scales the alpha the colour already has instead of replacing it: an opaque edge is drawn
        // at 0.76, one at 0.5 alpha at 0.38.
        edge.setAlphaF(edge.alphaF() * 0.76);
        painter.setPen(QPen(edge, 0.5));
        painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
        // A 0.5 pen reaches 0.25 to each side of its path, so the inset of 0.25 puts the outer
        // side of the stroke exactly on the widget's bounds. Without it the outer half of the edge
        // would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    }
};

// Runs the move and reports its answer to the card, if it is still there.
QCoro::Task<> runMove(LongSessionCommands* commands, QList<LongSessionTranscriptStore::HistoryItem> items,
    QString destination, std::function<void(bool)> done)
{
    // The items, the destination and the callback are by-value parameters, so they live in the
    // coroutine frame across the suspension and the caller's locals may be gone by then. The
    // commands pointer is only borrowed and must stay valid until the answer comes.
    const bool moved = co_await commands->moveHistoricalSessionsAsync(std::move(items), destination, std::nullopt);
    done(moved);
}

} // namespace

// Builds the widget tree once and leaves nearly all text, fonts and colours to refresh, so a
// change of language or state needs no rebuild. The refresh at the end touches almost every
// member, so each must have been created before it.
LongSessionMoveToFolderDialog::LongSessionMoveToFolderDialog(LongSessionHistoryEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(environment)
{
    setObjectName(QStringLiteral("history.moveDialog"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(0);
    m_heading = plainLabel(this, QStringLiteral("history.moveDialog.heading"));
    // Room on the right for the close button, which floats over this corner outside the layout.
    m_heading->setContentsMargins(0, 0, 36, 0);
    column->addWidget(m_heading);
    m_message = plainLabel(this, QStringLiteral("history.moveDialog.message"));
    m_message->setWordWrap(true);
    m_message->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_message);
    column->addSpacing(16);
    auto* box = new LocationBox(this);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(0);
    // Builds one line of the box, a fixed 140 px caption on the left and the value pushed right by
    // the stretch. The caption pointer is passed by reference because the lambda creates the label
    // and stores it in the member refresh later fills. The value widget is reparented to the line,
    // which then owns it.
    const auto row = [box](QLabel*& label, QWidget* value) {
        auto* line = new QWidget(box);
        line->setMinimumHeight(46);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(14, 0, 14, 0);
        layout->setSpacing(12);
        label = plainLabel(line);
        label->setFixedWidth(140);
        layout->addWidget(label);
        layout->addStretch(1);
        value->setParent(line);
        layout->addWidget(value);
        return line;
    };
    // Created without a parent, since the row lambda gives it one right below.
    m_current = plainLabel(nullptr, QStringLiteral("history.moveDialog.current"));
    m_currentRow = row(m_currentLabel, m_current);
    boxColumn->addWidget(m_currentRow);
    m_divider = new QWidget(box);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(42, 0, 0, 0);
    dividerRow->addWidget(m_divider);
    boxColumn->addLayout(dividerRow);
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("history.moveDialog.picker"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index changes made by fillPicker are not choices of the user and must not reach the
        // state. A negative index means that no item is current.
        if (m_filling || index < 0)
            return;
        // The folder comes from the item's data, because the visible title may carry a check mark
        // or be the default folder's label.
        const QString folder = m_picker->itemData(index).toString();
        m_env.state.update([&](LongSessionWorkbenchState::Fields& f) { f.moveDestinationFolder = folder; });
    });
    boxColumn->addWidget(row(m_moveToLabel, m_picker));
    column->addWidget(box);
    m_failure = plainLabel(this, QStringLiteral("history.moveDialog.failure"));
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(0, 12, 0, 0);
    column->addWidget(m_failure);
    column->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("history.moveDialog.cancel"));
    m_cancel->setFlat(true);
    connect(m_cancel, &QPushButton::clicked, this, &LongSessionMoveToFolderDialog::dismiss);
    buttons->addWidget(m_cancel);
    buttons->addSpacing(8);
    m_move = new QPushButton(this);
    m_move->setObjectName(QStringLiteral("history.moveDialog.move"));
    m_move->setDefault(true);
    m_move->setFixedHeight(30);
    connect(m_move, &QPushButton::clicked, this, &LongSessionMoveToFolderDialog::confirmMove);
    buttons->addWidget(m_move);
    column->addLayout(buttons);
    // Not added to a layout: resizeEvent places it and keeps it on top.
    auto* close = new LongSessionHomeWidgets::CloseButton(this);
    close->setObjectName(QStringLiteral("history.moveDialog.close"));
    connect(close, &QToolButton::clicked, this, &LongSessionMoveToFolderDialog::dismiss);
    m_close = close;
    // Two sources feed the card: the workbench state holds the pending items, destination and
    // failure flag, while the screen's status decides whether Move is available.
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this, &LongSessionMoveToFolderDialog::refresh);
    connect(&m_env.screen, &LongSessionViewModel::statusChanged, this, &LongSessionMoveToFolderDialog::refresh);
    refresh();
}

LongSessionMoveToFolderDialog::~LongSessionMoveToFolderDialog() = default;

// Rebuilds the picker only when something it displays has changed, then selects the destination
// held in the state.
void LongSessionMoveToFolderDialog::fillPicker(AppLanguage language)
{
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    const bool showsDefault = LongSessionSettings(m_env.settings.defaults()).showsDefaultRecordFolder();
    // The default folder, a divider, then the named folders.
    QStringList folders;
    if (showsDefault)
        folders.append(QString());
    folders += f.recordFolderNames;
    // The language and the destination belong to the signature because both alter the item titles.
    // With the default shown, folders A and B and destination A, it reads: empty, A, B, the
    // language, A. Picking B changes the last entry, so the check mark moves.
    const QStringList signature = folders + QStringList { toString(language), f.moveDestinationFolder };
    if (signature == m_pickerFolders)
        return;
    m_pickerFolders = signature;
    // Clearing and adding items changes the current index: the first item added to an empty combo
    // box becomes current by itself. Unguarded, that would write the first folder over the user's
    // destination in the middle of the loop that is reading it.
    m_filling = true;
    m_picker->clear();
    for (const QString& folder : std::as_const(folders)) {
        const QString title = LongSessionFolderLabels::folderPickerTitle(m_env.settings, folder, language);
        // The check mark is part of the title only; the data stays the bare folder name, with an
        // empty string for the default folder.
        m_picker->addItem(folder == f.moveDestinationFolder ? QStringLiteral("✓ ") + title : title, folder);
        if (folder.isEmpty() && !f.recordFolderNames.isEmpty())
            m_picker->insertSeparator(m_picker->count());
    }
    // Looked up by data because the separator takes an index too: with the default at 0 and the
    // separator at 1, the first named folder is at 2. A destination that is not listed gives -1,
    // which leaves no item selected.
    const int index = m_picker->findData(f.moveDestinationFolder);
    m_picker->setCurrentIndex(index);
    m_filling = false;
    m_picker->setAccessibleName(LongSessionHistoryTexts::moveTo(language));
    // States the destination without the check mark, and gives the default folder words in place
    // of its empty name.
    m_picker->setAccessibleDescription(f.moveDestinationFolder.isEmpty()
            ? LongSessionHistoryTexts::defaultFolderTab(language)
            : f.moveDestinationFolder);
}

void LongSessionMoveToFolderDialog::refresh()
{
    const AppLanguage language = m_env.interfaceLanguage();
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    // Also reached after dismiss or a finished move has cleared the items. The widgets then keep
    // their last contents until new items arrive.
    if (!f.pendingMoveItems)
        return;
    const QList<LongSessionTranscriptStore::HistoryItem>& items = *f.pendingMoveItems;
    const bool single = items.size() == 1;
    // Both stay unset for several records, which share neither one title nor one location; the
    // message then works from the count alone.
    std::optional<QString> title;
    std::optional<QString> current;
    if (single) {
        title = LongSessionTranscriptStore::resolvedHistoryDisplayTitle(
            items.first().manifest, language, std::nullopt, m_env.screen.calendar());
        current = m_env.screen.history().historyFolderName(items.first().directory);
    }
    m_heading->setText(LongSessionHistoryTexts::moveHeading(language));
    m_heading->setFont(VLFont::system(17, VLFontWeight::semibold, language));
    ink(m_heading, VLColor::vlTextPrimary().resolve(this));
    m_message->setText(LongSessionL10n::moveToRecordFolderMessage(language, title, items.size()));
    m_message->setFont(VLFont::system(13, VLFontWeight::regular, language));
    ink(m_message, VLColor::vlTextSecondary().resolve(this));
    m_currentRow->setVisible(single);
    m_divider->setVisible(single);
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, VLColor::vlNotebookEdge().resolve(this));
    m_divider->setPalette(divider);
    if (single) {
        // A record in no folder is in the default one.
        QString folder = current.value_or(QString());
        // A missing folder name and the untracked marker both end up as the empty string, the same
        // value the picker uses for the default folder.
        if (folder == LongSessionRecordArchive::untrackedFolderMarker())
            folder.clear();
        m_current->setText(LongSessionFolderLabels::folderPickerTitle(m_env.settings, folder, language));
        m_current->setFont(VLFont::system(13, VLFontWeight::regular, language));
        ink(m_current, VLColor::vlTextSecondary().resolve(this));
    }
    for (const auto& [label, text] : { std::pair { m_currentLabel, QStringLiteral("📁  ") + LongSessionHistoryTexts::currentLocation(language) },
             std::pair { m_moveToLabel, QStringLiteral("➜  ") + LongSessionHistoryTexts::moveTo(language) } }) {
        label->setText(text);
        label->setFont(VLFont::system(13, VLFontWeight::regular, language));
        ink(label, VLColor::vlTextPrimary().resolve(this));
    }
    fillPicker(language);
    m_failure->setVisible(f.moveFailed);
    m_failure->setText(LongSessionHistoryTexts::moveFailed(language));
    m_failure->setFont(VLFont::system(12, VLFontWeight::regular, language));
    ink(m_failure, QColor(0xE5, 0x48, 0x4D));
    m_cancel->setText(LongSessionHistoryTexts::cancel(language));
    m_cancel->setFont(VLFont::system(13, VLFontWeight::regular, language));
    m_move->setText(LongSessionL10n::moveToRecordFolderAction(language, items.size()));
    m_move->setFont(VLFont::system(13, VLFontWeight::medium, language));
    // Depends on the live state alone, so a refresh during a move can set it again. What keeps a
    // second move out is the m_moving test in confirmMove, not this button.
    m_move->setEnabled(!m_env.screen.isLiveActive());
    // The member is declared as a plain QToolButton, and the cast holds because the constructor
    // stores a CloseButton in it. Another button type there would make this call undefined.
    static_cast<LongSessionHomeWidgets::CloseButton*>(m_close)->setLabel(LongSessionHistoryTexts::cancel(language));
}

void LongSessionMoveToFolderDialog::dismiss()
{
    // The coordinator answers first.
    if (m_moving)
        return;
    m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.pendingMoveItems.reset(); });
}

// Starts the move and returns at once; the callback finishes the work later. Both the button and
// the Return key come here, so the conditions are tested here and not left to the button's enabled
// state.
void LongSessionMoveToFolderDialog::confirmMove()
{
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    // One move at a time: a second press while the first runs would move
    // the same records again.
    if (m_moving || !f.pendingMoveItems || !m_env.commands || m_env.screen.isLiveActive())
        return;
    // Both values are copied because f refers to the live fields, which the updates below and any
    // change during the move can alter.
    const QString destination = f.moveDestinationFolder;
    const QList<LongSessionTranscriptStore::HistoryItem> items = *f.pendingMoveItems;
    m_env.state.update([](LongSessionWorkbenchState::Fields& fields) { fields.moveCompletedToast.reset(); });
    m_moving = true;
    // Disabled after the toast update above, because a refresh set off by that update would enable
    // Move again.
    m_move->setEnabled(false);
    m_cancel->setEnabled(false);
    m_close->setEnabled(false);
    // The card can be destroyed while the move runs. The callback tests this pointer before it
    // uses the environment, which the card only refers to and does not own.
    QPointer<LongSessionMoveToFolderDialog> self(this);
    LongSessionHistoryEnvironment* env = &m_env;
    (void)runMove(m_env.commands, items, destination, [self, env, destination](bool moved) {
        if (self) {
            // Cleared before refresh, so the card is open to input again whatever the answer was.
            self->m_moving = false;
            self->m_cancel->setEnabled(true);
            self->m_close->setEnabled(true);
            self->refresh();
        }
        if (!self)
            return;
        if (!moved) {
            // The pending items stay set, so the card remains open with the failure text and the
            // same move can be tried again.
            env->state.update([](LongSessionWorkbenchState::Fields& f) { f.moveFailed = true; });
            return;
        }
        const LocalizedMessage toast
            = LocalizedMessage::of<&LongSessionL10n::moveToRecordFolderDone>(destination);
        // One update closes the card, ends selecting and sets the toast together, so observers do
        // not meet a half-finished mix of these fields.
        env->state.update([&](LongSessionWorkbenchState::Fields& f) {
            f.moveFailed = false;
            f.pendingMoveItems.reset();
            f.isHistorySelecting = false;
            f.selectedHistoryIDs.clear();
            f.moveCompletedToast = toast;
        });
        // 2.4 s later the toast goes, unless another move's toast replaced it.
        const auto clear = [state = QPointer(&env->state), toast] {
            if (state && state->fields().moveCompletedToast == toast)
                state->update([](LongSessionWorkbenchState::Fields& f) { f.moveCompletedToast.reset(); });
        };
        // The environment's clock is used when there is one, with a Qt timer as the fallback. Both
        // get the state object as context, and the closure holds it weakly as well.
        if (env->clock)
            env->clock->callAfter(std::chrono::milliseconds(2400), &env->state, clear);
        else
            QTimer::singleShot(2400, &env->state, clear);
    });
}

void LongSessionMoveToFolderDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key skips the button, so confirmMove's own tests are what stop it during a move or a
        // live session.
        confirmMove();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LongSessionMoveToFolderDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize hint = m_close->sizeHint();
    // Keeps 12 px from the top and right edges: in a card 400 wide, a button 24 wide starts at x =
    // 364. It is raised because it overlaps the area of the heading.
    m_close->setGeometry(width() - hint.width() - 12, 12, hint.width(), hint.height());
    m_close->raise();
}

void LongSessionMoveToFolderDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor edge = VLColor::vlNotebookEdge().resolve(this);
    edge.setAlphaF(edge.alphaF() * 0.88);
    painter.setPen(QPen(edge, 0.5));
    painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
    // Same quarter-pixel inset as the location box, so the half-pixel edge lies within the card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
}

} // namespace velmora
