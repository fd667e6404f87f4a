/*
 * Builds the record-start form once and then redraws it from the stored choices. A pick goes to
 * the home actions, and refresh reads back the state, the view model's content language and the
 * folder selection. refresh runs on state and settings changes, on a refused start and on each
 * reopening. reopen also starts a detached thread that asks about computer audio and posts the
 * answer to the main thread, where showSystemAudio switches the audio row. A newer question or the
 * dialog's destruction makes a pending answer void.
 */
#include "VelmoraTrovik/workbench/home/LongSessionRecordStartDialog.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/home/LongSessionRecordFolderMenu.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <thread>

namespace velmora {

LongSessionRecordStartDialog::LongSessionRecordStartDialog(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    // Only these four pointers are asserted, and only in debug builds. The language provider is
    // called below without a check, so it must be set too; the tour and the audio question may be
    // missing.
    Q_ASSERT(
        m_dependencies.settings && m_dependencies.state && m_dependencies.screen && m_dependencies.actions);
    setObjectName(QStringLiteral("long-session-record-start"));
    const AppLanguage language = m_dependencies.language();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = LongSessionHomeWidgets::dialogHeader(QString(), language, this);
    column->addWidget(m_title);
    column->addSpacing(16);

    auto* card = new LongSessionHomeWidgets::SurfaceCard(12, this);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Where the record is saved.
    m_folderButton = new LongSessionHomeWidgets::FolderPickerButton(card);
    m_folderButton->setObjectName(QStringLiteral("long-session-record-folder"));
    m_folderMenu = new QMenu(m_folderButton);
    connect(m_folderMenu, &QMenu::aboutToShow, this, &LongSessionRecordStartDialog::rebuildFolderMenu);
    // The menu opens below the field without holding up the event loop.
    connect(m_folderButton, &QToolButton::clicked, this,
        [this] { m_folderMenu->popup(m_folderButton->mapToGlobal(QPoint(0, m_folderButton->height()))); });

    // The audio source: a menu where computer audio can be recorded, else
    // the microphone and why.
    auto* source = new QWidget(card);
    auto* sourceColumn = new QVBoxLayout(source);
    sourceColumn->setContentsMargins(0, 4, 0, 4);
    sourceColumn->setSpacing(4);
    // The picker and the microphone label share this column, and showSystemAudio lets one of them
    // show at a time. The picker's items are added in retranslate, since their names depend on the
    // language.
    m_sourcePicker = new QComboBox(source);
    m_sourcePicker->setObjectName(QStringLiteral("long-session-audio-source"));
    m_sourcePicker->hide();
    sourceColumn->addWidget(m_sourcePicker, 0, Qt::AlignRight);
    m_sourceMicrophone = new QLabel(source);
    m_sourceMicrophone->setTextFormat(Qt::PlainText);
    sourceColumn->addWidget(m_sourceMicrophone, 0, Qt::AlignRight);
    m_sourceNotice = new LongSessionHomeWidgets::ThemedLabel(VLColor::vlNotebookMetadata(), source);
    m_sourceNotice->setFont(VLFont::system(12, VLFontWeight::regular, language));
    m_sourceNotice->setObjectName(QStringLiteral("long-session-audio-source-notice"));
    m_sourceNotice->setTextFormat(Qt::PlainText);
    m_sourceNotice->setWordWrap(true);
    m_sourceNotice->setMinimumWidth(200);
    m_sourceNotice->setMaximumWidth(230);
    sourceColumn->addWidget(m_sourceNotice, 0, Qt::AlignRight);
    // activated fires for a user's choice only, not for setCurrentIndex, so refresh can move the
    // selection without writing it back to the actions. The item's data is the enum's integer,
    // stored by retranslate.
    connect(m_sourcePicker, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_dependencies.actions->setRecordingAudioSource(
            static_cast<LongSessionAudioSource>(m_sourcePicker->itemData(index).toInt()));
    });

    QList<VLSegmentedPicker::Option> purposes;
    for (const LongSessionPromptPurpose purpose :
        { LongSessionPromptPurpose::meeting, LongSessionPromptPurpose::personal })
        purposes.append({ toString(purpose), LongSessionHomeTexts::promptPurposeName(language, purpose) });
    m_purposePicker = new VLSegmentedPicker(
        purposes, LongSessionHomeTexts::viewpointType(language), m_dependencies.language, card);
    connect(m_purposePicker, &VLSegmentedPicker::valueChosen, this, [this](const QString& value) {
        m_dependencies.actions->setRecordingPurpose(
            longSessionPromptPurposeFromString(value).value_or(LongSessionPromptPurpose::meeting));
        refresh();
    });

    QList<VLSegmentedPicker::Option> languages;
    for (const LongSessionLanguage content : kAllLongSessionLanguages)
        languages.append({ toString(content), displayName(content, language) });
    m_languagePicker = new VLSegmentedPicker(
        languages, LongSessionHomeTexts::contentLanguage(language), m_dependencies.language, card);
    connect(m_languagePicker, &VLSegmentedPicker::valueChosen, this, [this](const QString& value) {
        // The value is the toString form of the language. refresh selects the segment by the view
        // model's recognitionLanguageRaw, so both must use the same spelling.
        m_dependencies.actions->setContentLanguage(value);
        refresh();
    });

    // The order is tied to retranslate: labels join m_rowLabels row by row and get their texts by
    // index, so index 0 is the folder and index 3 the content language. A new row needs its text
    // at the same place there.
    const std::pair<const char*, QWidget*> rowContents[] = { { "folder", m_folderButton },
        { "waveform", source }, { "text.bubble", m_purposePicker }, { "globe", m_languagePicker } };
    bool first = true;
    for (const auto& [symbol, content] : rowContents) {
        if (!first)
            rows->addWidget(LongSessionHomeWidgets::formRowDivider(card));
        first = false;
        QLabel* label = nullptr;
        rows->addWidget(
            LongSessionHomeWidgets::formRow(QString::fromLatin1(symbol), content, &label, language, card));
        m_rowLabels.append(label);
    }
    column->addWidget(card);
    column->addSpacing(16);

    // The start row: the start button at the trailing edge.
    auto* startRow = new QHBoxLayout;
    startRow->setContentsMargins(0, 0, 0, 0);
    startRow->addStretch(1);
    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("long-session-start-recording"));
    // Outside a QDialog the default flag does not bring Return here from the other controls;
    // keyPressEvent does that.
    m_start->setDefault(true);
    m_start->setMinimumWidth(112);
    m_start->setMinimumHeight(32);
    startRow->addWidget(m_start, 0, Qt::AlignBottom);
    column->addLayout(startRow);
    // The tour's card beside the start button: the speech-model step while
    // that shows, else the start step; its arrow on the leading edge.
    if (const std::shared_ptr<LongSessionCoachmarks> tour = m_dependencies.coachmarks.lock()) {
        for (const LongSessionCoachmark step :
            { LongSessionCoachmark::recordStart, LongSessionCoachmark::speechModelDownload })
            m_coachmarks.append(
                new LongSessionCoachmarkAnchor(*tour, step, m_start, VLCoachmarkCard::ArrowEdge::leading));
    }

    connect(m_start, &QPushButton::clicked, this, [this] {
        m_dependencies.actions->beginConfirmedRecording();
        refresh();
    });
    connect(m_dependencies.state, &LongSessionWorkbenchState::changed, this,
        &LongSessionRecordStartDialog::refresh);
    connect(m_dependencies.actions, &LongSessionHomeActions::startRefused, this,
        &LongSessionRecordStartDialog::refresh);
    // The interface language is switched through the settings.
    connect(m_dependencies.settings, &AppSettings::objectWillChange, this,
        &LongSessionRecordStartDialog::refresh, Qt::QueuedConnection);
    // The first pass always sets the texts, since m_textsLanguage is still empty. showSystemAudio
    // comes after every widget is made, because it calls refresh, which touches all the pickers.
    retranslate();
    showSystemAudio(false);
    refresh();
}

LongSessionRecordStartDialog::~LongSessionRecordStartDialog() = default;

QWidget* LongSessionRecordStartDialog::coachmarkCard() const
{
    // Both anchors point at the start button; the first whose card window exists and is visible
    // wins. The window can be null, hence the test ahead of isVisible.
    for (const LongSessionCoachmarkAnchor* anchor : m_coachmarks) {
        if (const QWidget* window = anchor->attachment()->cardWindow(); window && window->isVisible())
            return anchor->attachment()->card();
    }
    return nullptr;
}

void LongSessionRecordStartDialog::retranslate()
{
    const AppLanguage language = m_dependencies.language();
    // refresh calls this on each state change. Without the early return the audio picker would be
    // cleared and filled again every time.
    if (m_textsLanguage == language)
        return;
    m_textsLanguage = language;
    // The labels carry no values, so their order must match that of the options given in the
    // constructor: meeting, then personal.
    QStringList purposes;
    for (const LongSessionPromptPurpose purpose :
        { LongSessionPromptPurpose::meeting, LongSessionPromptPurpose::personal })
        purposes.append(LongSessionHomeTexts::promptPurposeName(language, purpose));
    m_purposePicker->setLabels(purposes, LongSessionHomeTexts::viewpointType(language));
    QStringList languages;
    for (const LongSessionLanguage content : kAllLongSessionLanguages)
        languages.append(displayName(content, language));
    m_languagePicker->setLabels(languages, LongSessionHomeTexts::contentLanguage(language));
    m_title->setText(LongSessionHomeTexts::dialogTitle(language));
    const QString labels[] = { LongSessionHomeTexts::saveTo(language),
        LongSessionHomeTexts::audioSource(language), LongSessionHomeTexts::viewpointType(language),
        LongSessionHomeTexts::contentLanguage(language) };
    for (int i = 0; i < m_rowLabels.size(); ++i)
        LongSessionHomeWidgets::setFormRowLabelText(m_rowLabels[i], labels[i], language);
    m_folderButton->setAccessibleName(labels[0]);
    m_sourcePicker->setAccessibleName(labels[1]);
    // Clearing drops the selection; refresh restores it from the state by item data. The list is
    // built as if computer audio were available, whatever the last answer was, because the picker
    // is hidden when it is not.
    m_sourcePicker->clear();
    for (const LongSessionAudioSource source : availableSources(true))
        m_sourcePicker->addItem(
            LongSessionHomeTexts::audioSourceName(language, source), static_cast<int>(source));
    m_sourcePicker->setToolTip(LongSessionHomeTexts::audioSourceHelp(language));
    m_sourceMicrophone->setText(
        LongSessionHomeTexts::audioSourceName(language, LongSessionAudioSource::microphone));
    m_sourceNotice->setText(LongSessionHomeTexts::computerAudioUnavailable(language));
    m_start->setText(LongSessionHomeTexts::startRecording(language));
}

void LongSessionRecordStartDialog::reopen()
{
    showSystemAudio(false);
    refresh();
    if (!m_dependencies.hasSystemAudio)
        return;
    m_hasSystemAudioAnswer = false;
    // The sound server is asked on a thread of its own: the answer blocks.
    m_probe = std::make_shared<int>(0);
    // m_probe holds the only strong reference, so assigning a new one expires the weak reference
    // of an earlier question. If the dialog is opened twice in quick succession, the first
    // thread's answer finds its generation expired and is dropped, even when it arrives last.
    std::weak_ptr<int> generation = m_probe;
    QPointer<LongSessionRecordStartDialog> self(this);
    std::thread([ask = m_dependencies.hasSystemAudio, generation, self] {
        // The thread touches no widget: it runs its own copy of the question and posts the result
        // to the application's thread. self and generation are tested there, where the dialog
        // lives, so neither can change between the test and the use.
        const bool available = ask();
        QMetaObject::invokeMethod(
            qApp,
            [generation, self, available] {
                if (!self || generation.expired())
                    return;
                TROVLOG_INFO(
                    Trovlog::general, "RecordStartDialog: system audio available=%d", int(available));
                // Set before showSystemAudio, so that a slot on systemAudioChecked already reads
                // hasSystemAudioAnswer as true.
                self->m_hasSystemAudioAnswer = true;
                self->showSystemAudio(available);
            },
            Qt::QueuedConnection);
    }).detach();
}

void LongSessionRecordStartDialog::showSystemAudio(bool available)
{
    // The actions learn of the availability before refresh reads the recording source from the
    // state, so the picker shows the source as it stands after this call.
    m_dependencies.actions->setSystemAudioAvailable(available);
    m_sourcePicker->setVisible(available);
    m_sourceMicrophone->setVisible(!available);
    m_sourceNotice->setVisible(!available);
    refresh();
    Q_EMIT systemAudioChecked(available);
}

void LongSessionRecordStartDialog::rebuildFolderMenu()
{
    const AppLanguage language = m_dependencies.language();
    rebuildRecordFolderMenu(*m_folderMenu, *m_dependencies.settings, *m_dependencies.actions,
        *m_dependencies.state, language, *this, [this] { refresh(); });
}

void LongSessionRecordStartDialog::refresh()
{
    // A change of the interface language reaches the dialog's texts at its
    // next redraw, and at the latest when it opens again.
    retranslate();
    const AppLanguage language = m_dependencies.language();
    const LongSessionWorkbenchState::Fields& fields = m_dependencies.state->fields();
    const QString selection = m_dependencies.actions->resolvedRecordFolderSelection();
    m_folderButton->setText(
        LongSessionFolderLabels::folderPickerTitle(*m_dependencies.settings, selection, language));
    m_folderButton->setAccessibleDescription(LongSessionFolderLabels::folderTitle(selection, language));
    // findData gives -1 for a source that is not in the list. The selection then stays as it was,
    // where setCurrentIndex(-1) would leave the field blank.
    const int sourceIndex = m_sourcePicker->findData(static_cast<int>(fields.recordingAudioSource));
    if (sourceIndex >= 0)
        m_sourcePicker->setCurrentIndex(sourceIndex);
    m_purposePicker->setCurrentValue(toString(fields.recordingConfirmationPurpose));
    m_languagePicker->setCurrentValue(m_dependencies.screen->recognitionLanguageRaw());
    for (LongSessionCoachmarkAnchor* anchor : m_coachmarks)
        anchor->refresh();
}

void LongSessionRecordStartDialog::keyPressEvent(QKeyEvent* event)
{
    // Return starts, as the default button does in a dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click goes through the clicked signal, so Return takes the same path as the mouse and
        // does nothing while the button is disabled.
        m_start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velmora
