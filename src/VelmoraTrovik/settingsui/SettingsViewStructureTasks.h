#pragma once

// The text cleanup page's asynchronous tasks: API key commits and loads, the
// reset after pending key work, the short provider choice and the cloud
// privacy question. Only the page's own sources include this.

#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraTrovik/settings/CloudApiKeyStore.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace velmora {

// The tasks of the page. Each runs on the main thread from the call that
// starts it until its first suspension and re-checks the view after every
// await; the keyring is only touched on worker threads.
class SettingsViewStructureTasks {
public:
    struct CommitOutcome {
        bool superseded = false;
        bool wrote = false;
        CloudApiKeyStore::SaveOutcome saved = CloudApiKeyStore::SaveOutcome::saved;
    };

    static QCoro::Task<> commit(QPointer<SettingsView> view, bool longScope);

    static QCoro::Task<> loadDrafts(QPointer<SettingsView> view, bool shortKey, bool longKey, bool seed);

    // A reset while keyring work is under way: every key save issued before
    // it is made older than the reset, so that one not yet written drops
    // itself, and one being written is waited for; then the reset runs.
    static QCoro::Task<> resetAfterKeyWork(QPointer<SettingsView> view, bool clearAPIKey);

    // The short-dictation provider changes once its key draft is stored.
    static QCoro::Task<> applyShortProvider(QPointer<SettingsView> view, QString value);

    static QCoro::Task<> askCloudPrivacy(QPointer<SettingsView> view);
};

} // namespace velmora
