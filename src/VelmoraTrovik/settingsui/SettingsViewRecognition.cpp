// The recognition page: the engine menus of both scopes and the local models.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"
#include "VelmoraTrovik/settingsui/SettingsRecognitionChoices.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace Choices = SettingsRecognitionChoices;

namespace {

// Name of the dynamic property that ties a progress bar to the manager feeding it. modelRow writes
// "qwen" or "whisper" under it and recognitionModelsPublished reads it back, so both sides must
// keep the same spellings.
const QString kProgressSource = QStringLiteral("progressSource");
constexpr int kRecognitionMenuWidth = 264;
// Upper bound of the shared menu width. With kMenuChrome taken off, 376 pixels remain for the
// text; a longer choice is readable in full through the menu's tooltip.
constexpr int kWidestRecognitionMenu = 420;
// The menu's frame and arrow beside its text.
constexpr int kMenuChrome = 44;

// A model row: its divider lies over the bottom edge and takes no space.
class ModelRowSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints only the last pixel row. The colour is resolved on every paint rather than stored, so
    // a repaint is enough to pick up a changed one.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), VLColor::vlBorder().resolve(this));
    }
};

// Builds a wrapping note without a parent; it gets one when stackOf puts it in a layout. `top` is
// the only gap to the widget above, because stackOf leaves no spacing of its own.
SettingsText* noteText(
    const QString& text, const VLColor& ink, int top, const QString& name, AppLanguage language)
{
    auto* note = new SettingsText(text, 12, VLFontWeight::regular, ink, language);
    note->setObjectName(name);
    note->setWordWrap(true);
    note->setContentsMargins(0, top, 0, 0);
    // Lets the user select and copy an error or status sentence; a caller that wants plain text
    // switches this off again.
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return note;
}

// Stacks the children from top to bottom in list order. The layout is already installed on
// `content`, so addWidget makes each child belong to it; the returned widget has no parent yet and
// the caller has to place it.
QWidget* stackOf(const QList<QWidget*>& children)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* child : children)
        layout->addWidget(child);
    return content;
}

// The row frame around a computed state; `progress` and `action` serve the
// trailing control.
QWidget* modelRow(const QString& name, const Choices::RowState& state, const QString& size,
    AppLanguage language, std::optional<double> progress, const QString& progressSource,
    std::function<void()> action)
{
    auto* row = new ModelRowSurface;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    // The divider is painted inside the 9 pixels at the bottom, so it never touches the texts or
    // the button.
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // A narrow column wraps the title rather than pushing the row past it.
    auto* title = new SettingsWrappingText(state.title, 13,
        state.emphasised ? VLFontWeight::medium : VLFontWeight::regular, VLColor::vlTextPrimary(), language);
    title->setObjectName(QStringLiteral("settings.modelRowTitle"));
    titleLine->addWidget(title, 0, Qt::AlignVCenter);
    titleLine->addWidget(SettingsModelRowPieces::modelSizeBadge(size, language), 0, Qt::AlignVCenter);
    if (state.pill)
        titleLine->addWidget(SettingsModelRowPieces::statusPill(*state.pill, state.pillSuccess, language), 0,
            Qt::AlignVCenter);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    // No label is made without a status, so such a row stays as low as its title line and trailing
    // control allow.
    if (state.status) {
        auto* status = new SettingsText(*state.status, 12, VLFontWeight::regular,
            state.statusDanger ? VLColor::vlDanger() : VLColor::vlTextMuted(), language);
        status->setObjectName(QStringLiteral("settings.modelRowStatus"));
        status->setWordWrap(true);
        texts->addWidget(status);
    }
    layout->addLayout(texts, 1);

    using Trailing = Choices::RowState::Trailing;
    if (state.trailing == Trailing::progress) {
        // The manager's share is handed over only to a row that follows it. Another row in
        // progress gets nullopt, so it does not show a share that belongs to a different download.
        auto* chrome = new ModelDownloadProgressChrome(
            state.followsManagerProgress ? progress : std::nullopt, language);
        // A bar left without this property reads back as an empty source later and is then skipped
        // by the in-place updates.
        if (state.followsManagerProgress)
            chrome->setProperty(kProgressSource.toUtf8().constData(), progressSource);
        layout->addWidget(chrome, 0, Qt::AlignVCenter);
    }
    // A row in progress gets a button as well, next to its bar; the row functions bind that one to
    // cancelling. Only `nothing` leaves the row without a button, and `action` is then dropped.
    if (state.trailing != Trailing::nothing) {
        QWidget* button = SettingsBuilders::labelButton(
            state.buttonTitle, language, state.trailing == Trailing::uninstall, std::move(action));
        button->setObjectName(QStringLiteral("settings.modelRowButton"));
        button->setToolTip(state.buttonTitle);
        button->setEnabled(state.buttonEnabled);
        // Several rows can offer a download under the same button text, so the accessible name
        // adds the model: a button "Get" in the row "Small" is announced as "Get Small". The other
        // buttons keep their bare title.
        button->setAccessibleName(state.trailing == Trailing::download
                ? state.buttonTitle + QLatin1Char(' ') + state.title
                : state.buttonTitle);
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    return row;
}

// Turns an interruption into text for recognitionModelsShape. The failure's message is part of the
// key, so a second failure with another message counts as a change, while two equal ones do not.
QString interruptionKey(const std::optional<QwenAsrModelManager::DownloadInterruption>& interruption)
{
    if (!interruption)
        return QStringLiteral("-");
    return interruption->kind == QwenAsrModelManager::DownloadInterruption::Kind::failed
        ? QStringLiteral("failed:") + interruption->message
        : QStringLiteral("cancelled");
}

} // namespace

SettingsViewServices::Recognition SettingsViewServices::Recognition::standard()
{
    // The lambdas capture nothing, so the bound operations stay valid after `r` is copied or gone.
    // Each call asks the machine again; no answer is kept here.
    Recognition r;
    r.qwenModelInstalled
        = [](QwenAsrModelVariant variant) { return QwenAsrService::firstUsablePath(variant).has_value(); };
    r.qwenPythonFound = [] { return QwenAsrService::resolvePython().has_value(); };
    r.qwenSetupUnsupported = [] {
        // Tools that are already found settle the question, whatever the processor. The pinned
        // packages matter only when something would have to be set up.
        if (QwenAsrModelManager::resolveRuntimeTools())
            return false;
        const std::optional<QwenManagedRuntime::PlatformPins> pins
            = QwenManagedRuntime::pinsFor(QwenManagedRuntime::currentCpuArchitecture());
        // An architecture without pins and one with an incomplete set count the same: setup is
        // unsupported.
        return !pins || !pins->isComplete();
    };
    return r;
}

// Connects each manager that exists to the one handler. Call it once per view: a repeated call
// would add a second set of connections and run the handler twice per signal. With the view as
// context, the connections end when it is destroyed.
void SettingsView::observeRecognitionModels()
{
    const SettingsViewServices::Models& models = m_services.models;
    if (models.whisperModels)
        connect(models.whisperModels, &WhisperModelManager::publishedChanged, this,
            &SettingsView::recognitionModelsPublished);
    if (models.whisperRuntime)
        connect(models.whisperRuntime, &WhisperRuntimeManager::stateChanged, this,
            &SettingsView::recognitionModelsPublished);
    if (models.qwenModels)
        connect(models.qwenModels, &QwenAsrModelManager::publishedChanged, this,
            &SettingsView::recognitionModelsPublished);
}

// Handles every change the managers publish in one of two ways. A changed shape rebuilds the page;
// an unchanged one means that at most the shares moved, and the existing bars are updated in
// place, which leaves the widgets standing during a download.
void SettingsView::recognitionModelsPublished()
{
    // Nothing needs catching up later: recognitionCard reads the managers afresh and records a new
    // shape whenever the page is built.
    if (m_selectedSection != SettingsSection::recognition)
        return;
    // The recorded shape is not updated here but in recognitionCard, so it keeps describing the
    // widgets that are on screen until they are replaced.
    if (recognitionModelsShape() != m_recognitionModelsShape) {
        scheduleRebuild();
        return;
    }
    const SettingsViewServices::Models& models = m_services.models;
    // The search covers the whole view below this widget, so the property decides which bars
    // belong to which manager.
    for (auto* chrome : findChildren<ModelDownloadProgressChrome*>()) {
        const QString source = chrome->property(kProgressSource.toUtf8().constData()).toString();
        if (source == u"qwen" && models.qwenModels)
            chrome->setProgress(models.qwenModels->downloadProgress());
        else if (source == u"whisper" && models.whisperModels)
            chrome->setProgress(models.whisperModels->downloadProgress());
    }
}

// Condenses what the managers contribute to the page into one string, for comparison only. State
// that localModelsSection or a row starts to read from a manager belongs in here too, or its
// change will not rebuild the page. The view's own fields, such as m_modelActionError, are not
// covered: code that changes them has to schedule the rebuild itself, as chooseRecognition does.
QString SettingsView::recognitionModelsShape() const
{
    QStringList parts;
    const SettingsViewServices::Models& models = m_services.models;
    if (const WhisperModelManager* whisper = models.whisperModels) {
        // Of the download share only its presence is recorded. Going from 0.41 to 0.42 leaves "1"
        // as it is and moves just the bar; going from no share to 0.0 turns "0" into "1" and
        // rebuilds.
        parts << QString::number(whisper->isDownloading())
              << (whisper->downloadingTier() ? toString(*whisper->downloadingTier()) : QStringLiteral("-"))
              << QString::number(whisper->downloadProgress().has_value())
              << whisper->lastDownloadError().value_or(QStringLiteral("-"));
        // The text serves as a key and is never shown, so one fixed language will do.
        if (const auto notice = whisper->downloadNotice())
            parts << Choices::downloadNoticeText(*notice, AppLanguage::en);
        for (WhisperModelTier tier : kAllWhisperModelTiers) {
            // While a download runs its bar shows the share; the rows change
            // with it only once it ends.
            const auto kept = whisper->isDownloading() ? std::nullopt : whisper->keptShare(tier);
            // The kept share goes in as a percentage, so differences too small to change that
            // number do not cause a rebuild.
            parts << QString::number(int(whisper->installationState(tier)))
                  << QString::number(whisper->hasDigestMismatch(tier))
                  << (kept ? QString::number(SettingsModelRowPieces::progressPercent(*kept))
                           : QStringLiteral("-"));
        }
    }
    // The status text is shown as a note of its own, not in a bar, so each new text has to count
    // as a change of shape.
    if (const WhisperRuntimeManager* runtime = models.whisperRuntime)
        parts << QString::number(runtime->isInstalling()) << runtime->statusText()
              << runtime->lastError().value_or(QStringLiteral("-"));
    if (const QwenAsrModelManager* qwen = models.qwenModels) {
        parts << (qwen->downloadingVariant() ? toString(*qwen->downloadingVariant()) : QStringLiteral("-"))
              << QString::number(qwen->downloadProgress().has_value()) << qwen->statusText();
        // Every variant adds exactly one part, "-" when it has no interruption, so the position
        // tells which variant a change concerns.
        for (QwenAsrModelVariant variant : kAllQwenAsrModelVariants) {
            const auto& interruptions = qwen->downloadInterruptions();
            const auto found = interruptions.find(variant);
            parts << interruptionKey(found == interruptions.end()
                    ? std::nullopt
                    : std::optional<QwenAsrModelManager::DownloadInterruption>(found->second));
        }
    }
    // The separator keeps neighbouring parts apart: without it "1", "23" and "12", "3" would both
    // join to "123" and a change could go unnoticed.
    return parts.join(QChar(0x1f));
}

// Ready means usable weights and an interpreter together. An operation that is not bound counts as
// no.
bool SettingsView::isQwenRecognitionInstalled(QwenAsrModelVariant variant) const
{
    // Store screenshots show the default build as ready.
    if (m_isAppStoreCapturePreview && variant == QwenAsrModelVariant::full)
        return true;
    const SettingsViewServices::Recognition& r = m_services.recognition;
    // The weights are asked about first, so the search for an interpreter is skipped for a build
    // that is not on disk.
    return r.qwenModelInstalled && r.qwenModelInstalled(variant) && r.qwenPythonFound && r.qwenPythonFound();
}

// Combines the tier's state on disk with the view's stored answer about the binary; nothing is
// looked up on disk here. Without a manager no tier is ready.
bool SettingsView::isWhisperTierReady(WhisperModelTier tier) const
{
    const WhisperModelManager* whisper = m_services.models.whisperModels;
    return whisper && Choices::whisperReady(whisper->installationState(tier), m_whisperBinaryAvailable);
}

// The two questions are answered when they are asked, not when this is called. They hold `this`,
// so the result must not outlive the view.
Choices::Readiness SettingsView::recognitionReadiness() const
{
    return { [this](QwenAsrModelVariant variant) { return isQwenRecognitionInstalled(variant); },
        [this](WhisperModelTier tier) { return isWhisperTierReady(tier); } };
}

// Applies a menu choice. Whether it may be stored is decided in the write functions from the
// readiness at this moment, which may differ from the one the menu was built with.
void SettingsView::chooseRecognition(bool longScope, const QString& tag)
{
    const Choices::Readiness readiness = recognitionReadiness();
    const Choices::SelectionWrite outcome = longScope
        ? Choices::writeLongSelection(m_settings, tag, readiness)
        : Choices::writeShortSelection(m_settings, tag, readiness);
    switch (outcome) {
    case Choices::SelectionWrite::written:
        // A choice that went through also clears an error left by an earlier action, since the
        // page has one place for them.
        m_modelActionError.reset();
        break;
    case Choices::SelectionWrite::refused:
        // Kept as a message rather than finished text: localModelsSection asks for its words in
        // the language of the page it is building.
        m_modelActionError = LocalizedMessage::of<&SettingsTexts::downloadBeforeSelecting>();
        break;
    case Choices::SelectionWrite::ignored:
        // Leaves both the page and an error already shown as they are.
        return;
    }
    // Needed after a refusal too: the rebuild shows the error and creates the menus anew from the
    // settings, so the refused choice does not stay displayed.
    scheduleRebuild();
}

QWidget* SettingsView::recognitionCard()
{
    const AppLanguage language = m_settings.appLanguage();
    // Recorded along with building the rows, so recognitionModelsPublished compares later signals
    // with what this card was built from.
    m_recognitionModelsShape = recognitionModelsShape();
    QWidget* card = stackOf({ recognitionSelectionSection(language), localModelsSection(language) });
    card->setObjectName(QStringLiteral("settings.recognitionCard"));
    return card;
}

QWidget* SettingsView::recognitionSelectionSection(AppLanguage language)
{
    const Choices::Readiness readiness = recognitionReadiness();
    const auto picker = [&](bool longScope) {
        auto* menu = new SettingsSelectPicker(longScope ? Choices::longOptions(language, readiness)
                                                        : Choices::shortOptions(language, readiness),
            longScope ? Choices::longDisabledValues(m_settings, readiness)
                      : Choices::shortDisabledValues(m_settings, readiness),
            kRecognitionMenuWidth, language);
        menu->setObjectName(longScope ? QStringLiteral("settings.longRecognition")
                                      : QStringLiteral("settings.shortRecognition"));
        menu->setAccessibleName(longScope ? SettingsTexts::longRecordingAndImport(language)
                                          : SettingsTexts::shortRecording(language));
        // Set before the signal is connected, so the initial value cannot reach chooseRecognition
        // as if the user had picked it.
        menu->setCurrentValue(
            longScope ? Choices::longSelectionTag(m_settings) : Choices::shortSelectionTag(m_settings));
        // `longScope` is captured by value because the connection lives on long after this call of
        // `picker` has returned.
        connect(menu, &SettingsSelectPicker::valueChosen, this,
            [this, longScope](const QString& tag) { chooseRecognition(longScope, tag); });
        return menu;
    };
    SettingsSelectPicker* shortMenu = picker(false);
    SettingsSelectPicker* longMenu = picker(true);
    // Both menus share one width: the usual 264, wider (within bounds) when
    // a current choice would otherwise be cut in this font.
    int width = kRecognitionMenuWidth;
    // Takes the wider need of the two menus. A current text of 200 pixels needs 244 and leaves
    // 264; one of 300 raises both menus to 344; one of 400 would need 444 and is held at 420
    // below.
    for (SettingsSelectPicker* menu : { shortMenu, longMenu }) {
        menu->setToolTip(menu->currentText());
        width = std::max(width, menu->fontMetrics().horizontalAdvance(menu->currentText()) + kMenuChrome);
    }
    width = std::min(width, kWidestRecognitionMenu);
    shortMenu->setPreferredWidth(width);
    longMenu->setPreferredWidth(width);
    QList<QWidget*> rows {
        SettingsBuilders::settingRow(SettingsTexts::shortRecording(language), std::nullopt,
            VLColor::vlTextPrimary(), true, std::nullopt, shortMenu, language),
        SettingsBuilders::settingRow(SettingsTexts::longRecordingAndImport(language), std::nullopt,
            VLColor::vlTextPrimary(), false, std::nullopt, longMenu, language),
    };
    // The hint appears as soon as one scope has a choice that is still to be downloaded; the text
    // is told which of the two it is.
    const Choices::PendingDownloads pending = Choices::pendingDownloads(m_settings, readiness);
    if (pending.shortMissing || pending.longMissing) {
        SettingsText* hint = noteText(
            SettingsL10n::recognitionPendingDownloadHint(language, pending.shortMissing, pending.longMissing),
            VLColor::vlTextSecondary(), 8, QStringLiteral("settings.recognitionPendingHint"), language);
        // Undoes the mouse selection that noteText turns on for every note.
        hint->setTextInteractionFlags(Qt::NoTextInteraction);
        rows.append(hint);
    }
    return SettingsBuilders::cardSection(QString(), std::nullopt, stackOf(rows), language);
}

// Puts the model rows first and the notes below them. The rows do not depend on the managers:
// where one is null, its models are still listed with default inputs.
QWidget* SettingsView::localModelsSection(AppLanguage language)
{
    const SettingsViewServices::Models& models = m_services.models;
    QList<QWidget*> children;
    for (QwenAsrModelVariant variant : kAllQwenAsrModelVariants)
        children.append(qwenModelRow(variant, language));
    // Whisper is the engine that runs here: its rows show in every language.
    for (WhisperModelTier tier : kAllWhisperModelTiers)
        children.append(whisperModelRow(tier, language));

    const WhisperRuntimeManager* runtime = models.whisperRuntime;
    const bool installing = runtime && runtime->isInstalling();
    // Until the check has run, a false m_whisperBinaryAvailable is not an answer yet, so the note
    // waits for m_whisperBinaryChecked. During an installation the note gives way to the runtime's
    // status.
    if (m_whisperBinaryChecked && !m_whisperBinaryAvailable && !installing)
        children.append(
            noteText(TrovikError::of(TrovikError::Kind::recognitionRuntimeNotInstalled).description(language),
                VLColor::vlTextSecondary(), 6, QStringLiteral("settings.whisperRuntimeMissing"), language));
    // `installing` is true only with a runtime present, so the pointer needs no further test here.
    if (installing && !runtime->statusText().isEmpty())
        children.append(noteText(runtime->statusText(), VLColor::vlTextMuted(), 4,
            QStringLiteral("settings.whisperRuntimeStatus"), language));
    // A failed preparation reports the manager's own error as the action's
    // error too; the same sentence is shown once.
    const auto repeatsActionError = [this, language](const std::optional<QString>& text) {
        // Compares the finished sentences, so only an exact match in the page's language is taken
        // as a repeat. An empty `text` never matches.
        return m_modelActionError && text == m_modelActionError->text(language);
    };
    // An error from an earlier attempt stays hidden while a new download is running.
    if (const WhisperModelManager* whisper = models.whisperModels; whisper && whisper->lastDownloadError()
        && !whisper->isDownloading() && !repeatsActionError(whisper->lastDownloadError()))
        children.append(noteText(*whisper->lastDownloadError(), VLColor::vlDanger(), 4,
            QStringLiteral("settings.whisperDownloadError"), language));
    // Without whisper.cpp the note above says what to do; the managed
    // runtime's own failure would say the same once more.
    const bool runtimeNoteShown = m_whisperBinaryChecked && !m_whisperBinaryAvailable;
    if (runtime && runtime->lastError() && !installing && !runtimeNoteShown
        && !repeatsActionError(runtime->lastError()))
        children.append(noteText(*runtime->lastError(), VLColor::vlDanger(), 4,
            QStringLiteral("settings.whisperRuntimeError"), language));
    // Comes last and without further conditions, which is why the two error notes above step back
    // when they would say the same. A refused menu choice is reported here as well.
    if (m_modelActionError)
        children.append(noteText(m_modelActionError->text(language), VLColor::vlDanger(), 6,
            QStringLiteral("settings.modelActionError"), language));
    QWidget* section = SettingsBuilders::cardSection(
        SettingsTexts::localModels(language), std::nullopt, stackOf(children), language);
    section->setObjectName(QStringLiteral("settings.localModels"));
    return section;
}

// Gathers the inputs, lets qwenRowState decide what the row shows, and then picks the action that
// fits the trailing control. Inputs that affect the display go through `in`, so the decision stays
// in that one function.
QWidget* SettingsView::qwenModelRow(QwenAsrModelVariant variant, AppLanguage language)
{
    QwenAsrModelManager* qwen = m_services.models.qwenModels;
    Choices::QwenRowInputs in;
    in.variant = variant;
    in.use = Choices::scopeUse(m_settings, variant);
    in.installed = isQwenRecognitionInstalled(variant);
    in.setupUnsupported
        = m_services.recognition.qwenSetupUnsupported && m_services.recognition.qwenSetupUnsupported();
    std::optional<double> progress;
    if (qwen) {
        in.downloadingVariant = qwen->downloadingVariant();
        in.statusText = qwen->statusText();
        // This is the manager's single share, not one per variant, so each Qwen row receives the
        // same number; modelRow uses it only where the state says the row follows it.
        progress = qwen->downloadProgress();
        if (const auto found = qwen->downloadInterruptions().find(variant);
            found != qwen->downloadInterruptions().end())
            in.interruption = found->second;
    }
    const Choices::RowState state = Choices::qwenRowState(in, language);
    // Turns null when the manager is destroyed, so a cancel button still on screen then does
    // nothing instead of calling a dead object.
    QPointer<QwenAsrModelManager> manager(qwen);
    std::function<void()> action;
    switch (state.trailing) {
    case Choices::RowState::Trailing::progress:
        action = [manager] {
            if (manager)
                manager->cancelDownload();
        };
        break;
    case Choices::RowState::Trailing::uninstall:
        // The variant is captured by value, since the button is pressed long after this function
        // has returned.
        action = [this, variant] { requestModelRemoval(ModelRemovalTarget::qwen(variant)); };
        break;
    case Choices::RowState::Trailing::download:
        action = [this, variant] { startQwenModelDownload(variant); };
        break;
    case Choices::RowState::Trailing::nothing:
        // `action` stays empty, which is fine because modelRow makes no button for this case.
        break;
    }
    return modelRow(QStringLiteral("settings.modelRow.qwen.") + toString(variant), state,
        downloadSizeText(variant), language, progress, QStringLiteral("qwen"), std::move(action));
}

// The Whisper counterpart of qwenModelRow. It also takes in state held by the view itself: whether
// the binary is available and which tier is being prepared.
QWidget* SettingsView::whisperModelRow(WhisperModelTier tier, AppLanguage language)
{
    const WhisperModelManager* whisper = m_services.models.whisperModels;
    Choices::WhisperRowInputs in;
    in.tier = tier;
    in.use = Choices::scopeUse(m_settings, tier);
    in.binaryAvailable = m_whisperBinaryAvailable;
    in.preparingTier = m_whisperPreparingTier;
    std::optional<double> progress;
    // Without a manager these inputs keep their defaults and `progress` stays empty; the row is
    // built all the same.
    if (whisper) {
        in.state = whisper->installationState(tier);
        in.isDownloading = whisper->isDownloading();
        in.downloadingTier = whisper->downloadingTier();
        in.digestMismatch = whisper->hasDigestMismatch(tier);
        in.keptShare = whisper->keptShare(tier);
        in.notice = whisper->downloadNotice();
        progress = whisper->downloadProgress();
    }
    const Choices::RowState state = Choices::whisperRowState(in, language);
    std::function<void()> action;
    switch (state.trailing) {
    case Choices::RowState::Trailing::progress:
        // Cancelling goes through the view, not straight to the manager as in the Qwen row,
        // because the preparation is tracked in the view's m_whisperPreparingTier.
        action = [this] { cancelWhisperPreparation(); };
        break;
    case Choices::RowState::Trailing::uninstall:
        action = [this, tier] { requestModelRemoval(ModelRemovalTarget::whisper(tier)); };
        break;
    case Choices::RowState::Trailing::download:
        action = [this, tier] { startModelDownload(tier); };
        break;
    case Choices::RowState::Trailing::nothing:
        break;
    }
    // The source name has to match the one recognitionModelsPublished compares with, or the bar
    // would stand still between rebuilds.
    return modelRow(QStringLiteral("settings.modelRow.whisper.") + toString(tier), state,
        downloadSizeText(tier), language, progress, QStringLiteral("whisper"), std::move(action));
}

} // namespace velmora
