// The text cleanup page's tasks: each runs on the main thread from the call
// that starts it until its first suspension and re-checks the view after
// every await; the keyring is only touched on worker threads.
#include "VelmoraTrovik/settingsui/SettingsViewStructureTasks.h"

#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionAutoCleanPolicy.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// How long a keyring that answers at all takes at most, before the card says
// that it has not.
constexpr int kKeyringAnswerGraceMs = 1500;

} // namespace

QCoro::Task<> SettingsViewStructureTasks::commit(QPointer<SettingsView> view, bool longScope)
{
    if (!view)
        co_return;
    AppSettings* settings = &view->m_settings;
    const QString draft = longScope ? view->m_longStructureAPIKeyDraft : view->m_structureAPIKeyDraft;
    bool& dirty = longScope ? view->m_longStructureAPIKeyDraftEdited : view->m_structureAPIKeyDraftEdited;
    // A failed write is tried again even when the draft equals what the
    // session holds: only the keyring's answer clears the warning.
    const bool retry = longScope ? view->m_longStructureAPIKeySaveFailed : view->m_structureAPIKeySaveFailed;
    // A draft nobody typed into holds what the keyring gave, or nothing
    // when it has not answered: there is nothing to store, and the keyring
    // is not asked.
    if (!dirty && !retry)
        co_return;
    dirty = false;
    const std::shared_ptr<SettingsView::StructureKeyWork> keys = view->m_structureKeyWork;
    const int scope = longScope ? 1 : 0;
    const quint64 ticket = ++keys->issued[scope];
    ++view->m_runningStructureKeyWork;
    ++view->m_keyCommitsRunning[scope];
    keys->begin();
    auto work = [settings, draft, longScope, retry, keys, scope, ticket] {
        CommitOutcome outcome;
        // The view went before the job started: nothing is touched.
        outcome.superseded = true;
        if (!keys->enter())
            return outcome;
        const auto ending = qScopeGuard([&keys] { keys->end(); });
        std::lock_guard lock(keys->mutex);
        // A newer draft of the scope is already in the keyring.
        if (ticket < keys->written[scope] || keys->gone.isCancelled())
            return outcome;
        outcome.superseded = false;
        keys->written[scope] = ticket;
        const std::optional<QString> stored = longScope
            ? settings->longSessionStructureCloudAPIKeyStorage(keys->gone)
            : settings->structureCloudAPIKeyStorage(keys->gone);
        // The view went while the keyring was asked: the view's own
        // leaving stores the draft.
        if (!stored) {
            outcome.superseded = true;
            return outcome;
        }
        // Compared exactly as typed; canonically equivalent texts are equal.
        const bool same = stored->normalized(QString::NormalizationForm_C)
            == draft.normalized(QString::NormalizationForm_C);
        if (same && !retry)
            return outcome;
        outcome.wrote = true;
        outcome.saved = longScope ? settings->setLongSessionStructureCloudAPIKeyStorage(draft, keys->gone)
                                  : settings->setStructureCloudAPIKeyStorage(draft, keys->gone);
        return outcome;
    };
    const CommitOutcome outcome = co_await runBlocking(std::move(work));
    if (!view)
        co_return;
    --view->m_runningStructureKeyWork;
    --view->m_keyCommitsRunning[scope];
    if (outcome.superseded)
        co_return;
    const bool failed = outcome.wrote && outcome.saved == CloudApiKeyStore::SaveOutcome::keptForSession;
    if (failed)
        TROVLOG_INFO(Trovlog::general, "Settings: %{public}s API key kept for this session only",
            longScope ? "long-session" : "short-dictation");
    if (longScope) {
        if (view->m_longStructureAPIKeySaveFailed != failed) {
            view->m_longStructureAPIKeySaveFailed = failed;
            view->scheduleRebuild();
        }
    } else {
        view->setStructureAPIKeySaveFailed(failed);
    }
    if (outcome.wrote)
        Q_EMIT settings->objectWillChange();
}

QCoro::Task<> SettingsViewStructureTasks::loadDrafts(
    QPointer<SettingsView> view, bool shortKey, bool longKey, bool seed)
{
    if (!view)
        co_return;
    AppSettings* settings = &view->m_settings;
    const std::shared_ptr<SettingsView::StructureKeyWork> keys = view->m_structureKeyWork;
    ++view->m_runningStructureKeyWork;
    keys->begin();
    using Load = SettingsView::KeyDraftLoad;
    const bool wanted[2] = { shortKey, longKey };
    for (int scope = 0; scope < 2; ++scope) {
        if (wanted[scope]) {
            view->m_keyDraftLoad[scope] = Load::loading;
            view->m_keyDraftLoadSlow[scope] = false;
        }
    }
    // A keyring that has not answered in a moment is said on the card.
    QTimer::singleShot(kKeyringAnswerGraceMs, view.data(), [view, shortKey, longKey] {
        const bool wantedNow[2] = { shortKey, longKey };
        for (int scope = 0; scope < 2; ++scope) {
            if (wantedNow[scope] && view->m_keyDraftLoad[scope] == Load::loading
                && !view->m_keyDraftLoadSlow[scope]) {
                view->m_keyDraftLoadSlow[scope] = true;
                view->scheduleRebuild();
            }
        }
    });
    struct Drafts {
        std::optional<QString> shortKey;
        std::optional<QString> longKey;
    };
    auto work = [settings, shortKey, longKey, seed, keys] {
        Drafts drafts;
        // The view went before the job started: nothing is touched.
        if (!keys->enter())
            return drafts;
        const auto ending = qScopeGuard([&keys] { keys->end(); });
        std::lock_guard lock(keys->mutex);
        // Seeding copies the short-dictation key, so it reads the keyring too.
        if (seed)
            settings->ensureLongSessionCloudConnectionSeeded(keys->gone);
        if (shortKey)
            drafts.shortKey = settings->structureCloudAPIKeyStorage(keys->gone);
        if (longKey)
            drafts.longKey = settings->longSessionStructureCloudAPIKeyStorage(keys->gone);
        return drafts;
    };
    const Drafts drafts = co_await runBlocking(std::move(work));
    if (!view)
        co_return;
    --view->m_runningStructureKeyWork;
    for (int scope = 0; scope < 2; ++scope) {
        if (wanted[scope] && view->m_keyDraftLoad[scope] == Load::loading)
            view->m_keyDraftLoad[scope] = Load::loaded;
    }
    // What the user typed meanwhile wins over a late answer.
    if (drafts.shortKey && !view->m_structureAPIKeyDraftEdited)
        view->m_structureAPIKeyDraft = *drafts.shortKey;
    if (drafts.longKey && !view->m_longStructureAPIKeyDraftEdited)
        view->m_longStructureAPIKeyDraft = *drafts.longKey;
    view->scheduleRebuild();
}

QCoro::Task<> SettingsViewStructureTasks::resetAfterKeyWork(QPointer<SettingsView> view, bool clearAPIKey)
{
    if (!view)
        co_return;
    const std::shared_ptr<SettingsView::StructureKeyWork> keys = view->m_structureKeyWork;
    const quint64 shortTicket = ++keys->issued[0];
    const quint64 longTicket = ++keys->issued[1];
    ++view->m_runningStructureKeyWork;
    keys->begin();
    auto work = [keys, shortTicket, longTicket] {
        if (!keys->enter())
            return;
        const auto ending = qScopeGuard([&keys] { keys->end(); });
        std::lock_guard lock(keys->mutex);
        keys->written[0] = std::max(keys->written[0], shortTicket);
        keys->written[1] = std::max(keys->written[1], longTicket);
    };
    co_await runBlocking(std::move(work));
    if (!view)
        co_return;
    --view->m_runningStructureKeyWork;
    view->applyReset(clearAPIKey);
}

QCoro::Task<> SettingsViewStructureTasks::applyShortProvider(QPointer<SettingsView> view, QString value)
{
    if (!view)
        co_return;
    ++view->m_runningStructureKeyWork;
    auto committing = view->commitStructureAPIKeyDraftIfNeeded();
    co_await std::move(committing);
    if (!view)
        co_return;
    --view->m_runningStructureKeyWork;
    view->applyProviderChoice(false, value);
}

QCoro::Task<> SettingsViewStructureTasks::askCloudPrivacy(QPointer<SettingsView> view)
{
    if (!view || !view->m_pendingCloudPrivacyConfirm || !view->m_services.confirmWindowModal)
        co_return;
    const SettingsView::CloudPrivacyConfirmTarget target = *view->m_pendingCloudPrivacyConfirm;
    const AppLanguage lang = view->m_settings.appLanguage();
    const QString baseURL = target == SettingsView::CloudPrivacyConfirmTarget::longRecording
        ? view->m_settings.longSessionStructureCloudBaseURL()
        : view->m_settings.structureCloudBaseURL();
    const std::optional<QString> host = CloudHTTPEndpointPolicy::hostForEcho(baseURL);

    SettingsViewServices::ConfirmationAlert alert;
    alert.language = lang;
    alert.message = SettingsTexts::cloudPrivacyAlertTitle(lang);
    alert.cancelTitle = SettingsTexts::cancel(lang);
    if (host) {
        // The host is confirmed in its ASCII form; an internationalised
        // name is shown beside it as it reads, so a look-alike shows.
        QString shown = *host;
        const QString readable = QUrl::fromAce(host->toLatin1());
        if (!readable.isEmpty() && readable != *host)
            shown += QStringLiteral(" (") + readable + QLatin1Char(')');
        alert.informativeText = SettingsL10n::structureCloudPrivacyConfirmMessage(lang, shown);
        alert.confirmTitle = SettingsTexts::confirmAndEnable(lang);
    } else {
        // Nothing to confirm: only the cancel button.
        alert.informativeText = SettingsTexts::cloudPrivacyAlertNoHost(lang);
    }
    view->m_cloudPrivacyAlertShown = true;
    auto asking = view->m_services.confirmWindowModal(view.data(), std::move(alert));
    const bool confirmed = co_await std::move(asking);
    if (!view)
        co_return;
    view->m_cloudPrivacyAlertShown = false;
    view->m_pendingCloudPrivacyConfirm.reset();
    // Only a host seen when the alert was built can be confirmed; the
    // acknowledgement itself reads the URL again.
    if (confirmed && host)
        view->acknowledgeCloudPrivacy(target);
    view->scheduleRebuild();
}

} // namespace velmora
