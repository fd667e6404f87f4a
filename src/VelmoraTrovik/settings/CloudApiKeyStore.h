#pragma once

#include <QString>

#include <map>
#include <mutex>

namespace velmora {

class CredentialStore;
class UserDefaults;

// The cloud API keys, kept in a credential store (the keyring) and never in
// the preferences. The application builds one and hands it to every settings
// object it makes, so that a key that could only be kept in memory is seen
// by all of them.
//
// Earlier builds wrote the keys into the preferences under the same names:
// such a value is read when the keyring has no item, moved into the keyring
// and then removed from the preferences. When no keyring answers, a written
// key lives in memory until the process ends and the caller is told so.
// Secrets never reach a log.
//
// Every member is safe to call from any thread; calls into the credential
// store are serialised.
class CloudApiKeyStore {
public:
    enum class SaveOutcome {
        saved, // the keyring holds the new value (or no longer holds one)
        keptForSession, // no keyring took it: the value lasts until the process ends
    };

    // `backend` may be null (no keyring) and must outlive this object.
    explicit CloudApiKeyStore(CredentialStore* backend = nullptr);

    // The key stored under `name`, unchanged; empty when there is none.
    QString read(const QString& name, UserDefaults& defaults);
    // Stores `value`; the empty string removes the key everywhere.
    SaveOutcome write(const QString& name, const QString& value, UserDefaults& defaults);

private:
    std::mutex m_mutex;
    CredentialStore* const m_backend;
    // Values written while no keyring took them; the empty string marks a
    // key cleared in this session whose keyring item could not be removed.
    std::map<QString, QString> m_sessionOnly;
};

} // namespace velmora
