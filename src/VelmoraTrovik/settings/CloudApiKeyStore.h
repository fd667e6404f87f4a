#pragma once

#include "VelmoraBase/core/Error.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace velmora {

class CredentialStore;
class UserDefaults;

// The cloud API keys, kept in a credential store (the keyring) and never in
// the preferences. The application builds one and hands it to every settings
// object it makes, so that a key that could only be kept in memory is seen
// by all of them.
//
// Earlier builds (and hand-edited settings) hold the keys in the preferences
// under the same names: such a value is read when the keyring has no item,
// moved into the keyring and removed from the preferences only after the
// keyring confirmed the write. When no keyring takes it, the value is used
// from memory for the session, the file is left to the user, and
// `ClearTextNotice` is called once per key so the user learns it is stored
// in clear text. When no keyring answers, a written key lives in memory until
// the process ends and the caller is told so. Secrets never reach a log.
//
// Every member is safe to call from any thread; calls into the credential
// store are serialised.
class CloudApiKeyStore {
public:
    enum class SaveOutcome {
        saved, // the keyring holds the new value (or no longer holds one)
        keptForSession, // no keyring took it: the value lasts until the process ends
    };

    // Called with the key's name and the settings file's path, on the
    // thread that read the key.
    using ClearTextNotice = std::function<void(const QString& name, const QString& settingsFile)>;

    // `backend` may be null (no keyring) and must outlive this object.
    explicit CloudApiKeyStore(CredentialStore* backend = nullptr, ClearTextNotice clearTextNotice = {});

    // The key stored under `name`, unchanged; empty when there is none.
    QString read(const QString& name, UserDefaults& defaults);
    // Stores `value`; the empty string removes the key everywhere.
    SaveOutcome write(const QString& name, const QString& value, UserDefaults& defaults);
    // Why the last read of `name` found no key: the keyring did not answer
    // it (locked, refused or absent); none once a read or a write went
    // through. What needs the key says so rather than asking for one.
    std::optional<Error> readFailure(const QString& name);

private:
    std::mutex m_mutex;
    CredentialStore* const m_backend;
    const ClearTextNotice m_clearTextNotice;
    // Values written while no keyring took them; the empty string marks a
    // key cleared in this session whose keyring item could not be removed.
    std::map<QString, QString> m_sessionOnly;
    // The keyring's answer to the last read of each key that failed.
    std::map<QString, Error> m_readFailures;
};

} // namespace velmora
