/*
 * Carries out the model actions of the settings view: getting, cancelling, confirming and removing
 * models, then checking the stored selections. The SettingsView methods at the end check their
 * input and start a coroutine whose task they drop, so a result comes back only through the view's
 * fields and scheduleRebuild(). A removal goes from requestModelRemoval() through confirmRemoval()
 * to uninstallModel(), which splits into the Ollama coroutine and the synchronous local path.
 * Whisper preparations are told apart by m_whisperDownloadID, which must be set before the task
 * starts and still match when the task writes state.
 */
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/LocalASRSelectionHeal.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QCoro/QCoroTask>

namespace velmora {

// Tries the two typed alternatives first; what is left must be the QString, which is returned as
// it stands in every language. A further alternative in the variant needs its own branch here, or
// std::get throws.
QString SettingsModelRemovalTarget::name(AppLanguage language) const
{
    if (const auto* variant = std::get_if<QwenAsrModelVariant>(&model))
        return displayName(*variant, language);
    if (const auto* tier = std::get_if<WhisperModelTier>(&model))
        return displayName(*tier, language);
    return std::get<QString>(model);
}

// The tasks the model actions start. Each runs on the main thread from the
// call that starts it until its first suspension, and re-checks the view and
// the managers after every await.
class SettingsViewModelActions {
public:
    // The coroutines take their arguments by value: callers drop the task and return, so a
    // reference would dangle after the first suspension. QPointer turns null when its object is
    // destroyed, which is what the checks after each await rely on.
    static QCoro::Task<> prepareWhisper(
        QPointer<SettingsView> view, QUuid id, WhisperModelTier tier, SettingsViewServices::Models models);
    static QCoro::Task<> downloadQwen(
        QPointer<SettingsView> view, QPointer<QwenAsrModelManager> manager, QwenAsrModelVariant variant);
    static QCoro::Task<> confirmRemoval(QPointer<SettingsView> view, SettingsModelRemovalTarget target,
        SettingsViewServices::ConfirmationAlert alert);
    static QCoro::Task<> uninstallOllama(
        QPointer<SettingsView> view, QPointer<OllamaModelCatalog> catalog, QString name, QString baseURL);
    static QCoro::Task<> pullOllama(
        QPointer<SettingsView> view, QPointer<OllamaModelCatalog> catalog, QString name);

    // The plain functions never suspend, so a reference to the view is enough; the caller has to
    // make sure that it is alive.
    static void reportWhisperFailure(SettingsView& view, QUuid id, const Error& error);
    static void uninstallLocal(SettingsView& view, const SettingsModelRemovalTarget& target);
};

namespace {

LocalASRSelectionHeal::IsQwenInstalled qwenInstalled()
{
    // The service is asked at each call, not when the predicate is built, and a variant counts as
    // installed when there is a usable path for it.
    return [](QwenAsrModelVariant variant) { return QwenAsrService::firstUsablePath(variant).has_value(); };
}

LocalASRSelectionHeal::IsWhisperInstalled whisperInstalled(WhisperModelManager* manager)
{
    // A weak pointer keeps the predicate usable after the manager is gone. A null or destroyed
    // manager makes every tier count as missing.
    QPointer<WhisperModelManager> models(manager);
    return LocalASRSelectionHeal::whisperInstalledByState([models](WhisperModelTier tier) {
        return models ? models->installationState(tier) : WhisperModelIntegrity::State::missing;
    });
}

} // namespace

// Installs the runtime, then downloads the model, and asks after each wait whether this is still
// the preparation the view wants. Example: A is cancelled during the runtime install and B is
// started; A then finds B's id in the view, so it starts no download, reports nothing and leaves
// B's state in place.
QCoro::Task<> SettingsViewModelActions::prepareWhisper(
    QPointer<SettingsView> view, QUuid id, WhisperModelTier tier, SettingsViewServices::Models models)
{
    const QPointer<WhisperRuntimeManager> runtime(models.whisperRuntime);
    const QPointer<WhisperModelManager> manager(models.whisperModels);
    // False for a destroyed view, for an id that was reset by a cancel, and for the id of a later
    // preparation. The captured references point into the coroutine frame, so they stay valid
    // across the awaits.
    const auto isCurrent = [&] { return view && view->m_whisperDownloadID == id; };
    std::optional<Error> failure;

    if (runtime) {
        // The model needs no runtime to be downloaded: a runtime that cannot
        // be had here is the page's own note, and the download goes on.
        auto installing = runtime->installIfNeeded();
        (void)co_await std::move(installing);
    }
    if (isCurrent()) {
        // Read again here because the install above may have provided the binary. Without a
        // resolver the binary counts as unavailable.
        view->m_whisperBinaryAvailable
            = view->m_services.resolveWhisperBinary && view->m_services.resolveWhisperBinary();
        view->scheduleRebuild();
        // The manager may have been destroyed during the runtime install. In that case no download
        // and no failure follow, and the block at the end still returns the view to idle.
        if (manager) {
            auto downloading = manager->download(tier);
            Result<void> downloaded = co_await std::move(downloading);
            if (!downloaded)
                failure = downloaded.error();
        }
    }
    // Has to come before the id is cleared below: reportWhisperFailure() compares the id with the
    // view's and would drop the message otherwise.
    if (failure && view)
        reportWhisperFailure(*view, id, *failure);
    // Only the preparation that is still current goes back to idle; a
    // cancelled or superseded one leaves the newer state alone.
    if (isCurrent()) {
        // The tier has to go along with the id. startModelDownload() refuses to start while a tier
        // is set, so a leftover one would block further whisper downloads.
        view->m_whisperPreparingTier.reset();
        view->m_whisperDownloadID.reset();
        view->scheduleRebuild();
    }
}

// Turns a failed preparation into the message shown by the view. Typed errors supply their own
// text, and an error of another type gets the general "did not finish" message.
void SettingsViewModelActions::reportWhisperFailure(SettingsView& view, QUuid id, const Error& error)
{
    const auto* runtimeError = error.as<WhisperRuntimeError>();
    const auto* downloadError = error.as<WhisperModelDownloadError>();
    // A cancellation can arrive as the general error state or as the cancelled kind of either
    // typed error, so all three are checked. It is the outcome of a request and leaves no message.
    const bool cancelled = error.isCancelled()
        || (runtimeError && runtimeError->kind == WhisperRuntimeError::Kind::cancelled)
        || (downloadError && downloadError->kind == WhisperModelDownloadError::Kind::cancelled);
    if (cancelled || view.m_whisperDownloadID != id)
        return;
    // Takes the text in all three languages now, while the error is at hand, since the view keeps
    // the message and not the error.
    const auto inEveryLanguage = [](const auto& error) {
        return LocalizedMessage(LocalizedText { error.localizedMessage(AppLanguage::zhCN),
            error.localizedMessage(AppLanguage::zhTW), error.localizedMessage(AppLanguage::en) });
    };
    if (runtimeError)
        view.m_modelActionError = inEveryLanguage(*runtimeError);
    else if (downloadError)
        view.m_modelActionError = inEveryLanguage(*downloadError);
    else
        view.m_modelActionError = LocalizedMessage::of<&SettingsTexts::modelDownloadDidNotFinish>();
    view.scheduleRebuild();
}

// The manager must not be null on entry: it is used before the first suspension, and
// startQwenModelDownload() has checked it by then. Success and failure both end in a fresh
// readiness query.
QCoro::Task<> SettingsViewModelActions::downloadQwen(
    QPointer<SettingsView> view, QPointer<QwenAsrModelManager> manager, QwenAsrModelVariant variant)
{
    // A failure is the manager's to show: the row reads its interruption.
    auto downloading = manager->download(variant);
    (void)co_await std::move(downloading);
    if (!view)
        co_return;
    const auto& isReady = view->m_services.qwenAsrIsReady;
    // A missing readiness callback counts as not ready.
    view->m_qwenAsrReady = isReady && isReady();
    view->scheduleRebuild();
}

QCoro::Task<> SettingsViewModelActions::confirmRemoval(QPointer<SettingsView> view,
    SettingsModelRemovalTarget target, SettingsViewServices::ConfirmationAlert alert)
{
    // A copy of the callback, so that the call does not depend on the view's member while the
    // question is open. Without a callback nothing can be confirmed, and so nothing is removed.
    const auto confirm = view->m_services.confirmWindowModal;
    if (!confirm)
        co_return;
    auto asking = confirm(view.data(), std::move(alert));
    const bool confirmed = co_await std::move(asking);
    // The view may be destroyed while the question is open, so a yes alone is not enough.
    if (view && confirmed)
        view->uninstallModel(std::move(target));
}

// Removes through the catalog, then repairs the selections, then reads the list again. The base
// URL is fixed at the start, so the refresh asks the same server as the removal even if the
// setting changes in between.
QCoro::Task<> SettingsViewModelActions::uninstallOllama(
    QPointer<SettingsView> view, QPointer<OllamaModelCatalog> catalog, QString name, QString baseURL)
{
    auto removing = catalog->uninstall(name, baseURL);
    const std::expected<void, OllamaPullError> removed = co_await std::move(removing);
    if (!view || !catalog)
        co_return;
    // A failed removal leaves the list and the selections as they were and only sets the message.
    if (!removed) {
        view->m_modelActionError = LocalizedMessage::of<&SettingsTexts::uninstallFailed>();
        view->scheduleRebuild();
        co_return;
    }
    // The repair must not find the removed model in a list read before the
    // removal: a selection naming it would stay.
    catalog->forgetInstalledModel(name);
    view->reassignOllamaSelectionsIfNeeded(name);
    view->m_modelActionError.reset();
    view->scheduleRebuild();
    // Runs last because the repair above already works on the corrected list. The view is not
    // touched after this wait, so it needs no further check.
    auto refreshing = catalog->refresh(baseURL);
    co_await std::move(refreshing);
}

QCoro::Task<> SettingsViewModelActions::pullOllama(
    QPointer<SettingsView> view, QPointer<OllamaModelCatalog> catalog, QString name)
{
    // Read before the first suspension, where the view checked by the caller is still alive.
    const QString baseURL = view->m_settings.structureLocalHTTPBaseURL();
    // The catalog publishes progress and errors itself; both ends close alike.
    auto pulling = catalog->pull(name, baseURL);
    (void)co_await std::move(pulling);
    if (!view)
        co_return;
    // The field is emptied only if it still holds the pulled name. If it was changed to another
    // name during the download, that text stays.
    if (view->m_customOllamaModel == name) {
        view->m_customOllamaModel.clear();
        view->scheduleRebuild();
    }
    view->reassignOllamaSelectionsIfNeeded(name);
}

// Removes a whisper or qwen model synchronously, then checks the short and long selections that
// the removal may have affected.
void SettingsViewModelActions::uninstallLocal(SettingsView& view, const SettingsModelRemovalTarget& target)
{
    AppSettings& settings = view.m_settings;
    const SettingsViewServices::Models& models = view.m_services.models;
    const auto* tier = std::get_if<WhisperModelTier>(&target.model);
    const auto* variant = std::get_if<QwenAsrModelVariant>(&target.model);

    // Starts out as a failure, so a manager that is not there ends in the error branch below and
    // is not taken for a successful removal.
    Result<void> removed = std::unexpected(Error());
    bool checkShort = false;
    bool checkLong = false;
    if (tier) {
        if (models.whisperModels)
            removed = models.whisperModels->uninstall(*tier);
        // A stored tier that cannot be parsed counts as small. Removing small therefore triggers
        // the check for such a setting too.
        const auto stored = [](const QString& raw) {
            return whisperModelTierFromString(raw).value_or(WhisperModelTier::small);
        };
        // Either condition is enough: the removed tier is the stored one, or whisper is the engine
        // in use. With whisper in use, removing a tier other than the stored one still leads to a
        // check.
        checkShort = stored(settings.whisperModelTierStorage()) == *tier
            || settings.deliveryEngine() == DeliveryEngine::whisper;
        checkLong = stored(settings.longSessionWhisperModelTierStorage()) == *tier
            || settings.longSessionDeliveryEngine() == LongSessionEngine::whisper;
    } else if (variant) {
        if (models.qwenModels)
            removed = models.qwenModels->uninstall(*variant);
        checkShort = parseQwenAsrModelVariant(settings.qwenAsrModelVariantStorage()) == *variant
            || settings.deliveryEngine() == DeliveryEngine::qwen3Asr;
        checkLong = parseQwenAsrModelVariant(settings.longSessionQwenModelVariantStorage()) == *variant
            || settings.longSessionDeliveryEngine() == LongSessionEngine::qwen3Asr;
    }
    if (!removed) {
        // The managers' own descriptions are not shown for removals.
        view.m_modelActionError = LocalizedMessage::of<&SettingsTexts::uninstallFailed>();
        view.scheduleRebuild();
        return;
    }

    // The selections stay where they are; a missing model is only reported.
    const auto isWhisperInstalled = whisperInstalled(models.whisperModels);
    const auto isQwenInstalled = qwenInstalled();
    // Stays silent unless the check found a selection without its model. Whether a tier was
    // removed decides the wording.
    const auto log = [tier](const LocalASRSelectionHeal::Report& report) {
        if (!report.selectionMissing)
            return;
        if (tier)
            TROVLOG_INFO(Trovlog::general, "Settings: after whisper uninstall %{public}s", report.reason);
        else
            TROVLOG_INFO(Trovlog::general, "Settings: after qwen uninstall %{public}s", report.reason);
    };
    // Short and long are checked independently, so one removal can log twice.
    if (checkShort)
        log(LocalASRSelectionHeal::healMissingEnabledSelection(
            settings, isQwenInstalled, isWhisperInstalled));
    if (checkLong)
        log(LocalASRSelectionHeal::healMissingLongSessionSelection(
            settings, isQwenInstalled, isWhisperInstalled));
    // Reached only after a successful removal; it clears a message left by an earlier action.
    view.m_modelActionError.reset();
    view.scheduleRebuild();
}

// Only stores the text and schedules no rebuild. pullOllama() later compares it with the name it
// pulled.
void SettingsView::setCustomOllamaModel(const QString& name)
{
    m_customOllamaModel = name;
}

void SettingsView::startModelDownload(WhisperModelTier tier)
{
    // One preparation at a time.
    if (m_whisperPreparingTier || !m_services.models.whisperModels)
        return;
    const QUuid id = QUuid::createUuid();
    // Both fields are set before the task starts, because it runs at once up to its first
    // suspension and recognises itself by this id.
    m_whisperDownloadID = id;
    m_whisperPreparingTier = tier;
    m_modelActionError.reset();
    scheduleRebuild();
    (void)SettingsViewModelActions::prepareWhisper(this, id, tier, m_services.models);
}

void SettingsView::cancelWhisperPreparation()
{
    // The running task now counts as superseded: it neither reports nor clears.
    m_whisperDownloadID.reset();
    // Comes after the id reset, so that a task resumed by the cancellation already finds itself
    // out of date.
    if (m_services.models.whisperRuntime)
        m_services.models.whisperRuntime->cancelInstall();
    if (m_services.models.whisperModels)
        m_services.models.whisperModels->cancelDownload();
    // Cleared here because the superseded task will not do it, and startModelDownload() needs it
    // empty.
    m_whisperPreparingTier.reset();
    scheduleRebuild();
}

// Keeps no id or variant in the view, unlike the whisper path; repeated starts go on to the
// manager.
void SettingsView::startQwenModelDownload(QwenAsrModelVariant variant)
{
    if (!m_services.models.qwenModels)
        return;
    (void)SettingsViewModelActions::downloadQwen(this, m_services.models.qwenModels, variant);
}

// Only prepares the question, in the current app language. The removal itself waits for the answer
// in confirmRemoval().
void SettingsView::requestModelRemoval(ModelRemovalTarget target)
{
    const AppLanguage language = m_settings.appLanguage();
    SettingsViewServices::ConfirmationAlert alert;
    alert.language = language;
    alert.message = SettingsTexts::uninstallModelTitle(language);
    if (const auto* name = std::get_if<QString>(&target.model)) {
        const OllamaModelCatalog* catalog = m_services.models.ollamaCatalog;
        // The installed names that match the chosen one, for the message to mention. Without a
        // catalog the list is empty.
        const QStringList tags = catalog ? catalog->listing().matchedInstalledNames(*name) : QStringList();
        alert.informativeText = SettingsL10n::uninstallOllamaMessage(language, *name, tags);
    } else {
        alert.informativeText = SettingsL10n::uninstallModelPermanentMessage(language, target.name(language));
    }
    alert.cancelTitle = SettingsTexts::uninstallCancel(language);
    alert.confirmTitle = SettingsTexts::uninstallConfirm(language);
    (void)SettingsViewModelActions::confirmRemoval(this, std::move(target), std::move(alert));
}

// The step after the confirmation; calling it directly removes without asking. A QString target
// goes to the Ollama catalog, the other alternatives to the local managers.
void SettingsView::uninstallModel(ModelRemovalTarget target)
{
    if (const auto* name = std::get_if<QString>(&target.model)) {
        if (OllamaModelCatalog* catalog = m_services.models.ollamaCatalog)
            (void)SettingsViewModelActions::uninstallOllama(
                this, catalog, *name, m_settings.structureLocalHTTPBaseURL());
        return;
    }
    SettingsViewModelActions::uninstallLocal(*this, target);
}

void SettingsView::startOllamaModelPull(const QString& name)
{
    // Trimmed first, so a name made of spaces alone counts as empty and starts nothing.
    const QString model = name.trimmed();
    OllamaModelCatalog* catalog = m_services.models.ollamaCatalog;
    if (model.isEmpty() || !catalog)
        return;
    // A model the daemon's list confirms missing is unselected before its
    // download; once it is there the user picks it again.
    const bool confirmedMissing = catalog->listing().availability(model) == OllamaModelAvailability::missing;
    // The catalog's own name comparison is passed along, so the settings match names by the same
    // rule as the list.
    m_settings.clearConfirmedMissingLocalModelBeforeDownload(
        model, confirmedMissing, &OllamaModelListing::modelNamesMatch);
    (void)SettingsViewModelActions::pullOllama(this, catalog, model);
}

// The argument is ignored: the stored selections are checked against the catalog's list, whichever
// model the caller names.
void SettingsView::reassignOllamaSelectionsIfNeeded(const std::optional<QString>&)
{
    const OllamaModelCatalog* catalog = m_services.models.ollamaCatalog;
    if (!catalog)
        return;
    const OllamaModelListing& listing = catalog->listing();
    // Without a trustworthy list no selection is touched.
    if (!listing.hasCompletedFetch || listing.lastFetchFailed) {
        TROVLOG_INFO(
            Trovlog::general, "Settings: skip structure model reconciliation (catalog fetch failed)");
        return;
    }
    // A model without an installed name in the list counts as missing. The lambda holds a
    // reference to the list, which is fine as long as it is used within this call only.
    const StructureLocalModelHeal::Report report = m_settings.healMissingLocalStructureModels(
        [&listing](const QString& model) { return listing.installedName(model).has_value(); });
    if (report.shortChanged || report.longChanged)
        TROVLOG_INFO(Trovlog::general,
            "Settings: cleared missing structure selection short=%{bool}d long=%{bool}d", report.shortChanged,
            report.longChanged);
}

} // namespace velmora
