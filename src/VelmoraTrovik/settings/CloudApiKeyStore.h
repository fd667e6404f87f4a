#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QString>

#include <functional>
#include <memory>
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
// Every member is safe to call from any thread. Calls into the credential
// store run one after another, each on a thread of its own, in the order they
// were asked for; the store's state is never locked while the keyring is
// asked, so `readFailure` and the session's own keys answer at once. A caller
// may stop waiting for the keyring (its token, or the store going away): the
// call then finishes on its own and only the store's shared state hears its
// answer.
class CloudApiKeyStore {
public:
    enum class SaveOutcome {
        saved, // the keyring holds the new value (or no longer holds one)
        keptForSession, // no keyring took it (yet): the value lasts until the process ends
    };

    // Called with the key's name and the settings file's path, on the
    // thread that read the key.
    using ClearTextNotice = std::function<void(const QString& name, const QString& settingsFile)>;

    // `backend` may be null (no keyring) and must outlive this object: the
    // store waits for the calls into a borrowed backend when it goes.
    explicit CloudApiKeyStore(CredentialStore* backend = nullptr, ClearTextNotice clearTextNotice = {});
    // A shared backend lives as long as a call into it runs, and the store
    // goes without waiting for the keyring.
    explicit CloudApiKeyStore(std::shared_ptr<CredentialStore> backend, ClearTextNotice clearTextNotice = {});
    // Ends every wait for the keyring at once and returns once no caller is
    // inside the store (and a borrowed backend is no longer called); calls
    // into a shared backend finish on their own.
    ~CloudApiKeyStore();

    CloudApiKeyStore(const CloudApiKeyStore&) = delete;
    CloudApiKeyStore& operator=(const CloudApiKeyStore&) = delete;

    // The key stored under `name`, unchanged; empty when there is none.
    QString read(const QString& name, UserDefaults& defaults);
    // The same, or none when `cancel` ended the wait for the keyring first
    // (nothing is then known, and nothing is recorded).
    std::optional<QString> read(const QString& name, UserDefaults& defaults, const CancellationToken& cancel);
    // Stores `value`; the empty string removes the key everywhere. The value
    // is what this session reads from the call on. With `cancel` ended the
    // call does not wait for the keyring: it says `keptForSession`, and a
    // keyring that takes the value later makes it saved.
    SaveOutcome write(const QString& name, const QString& value, UserDefaults& defaults,
        const CancellationToken& cancel = {});
    // Why the last read of `name` found no key: the keyring did not answer
    // it (locked, refused or absent); none once a read or a write went
    // through. What needs the key says so rather than asking for one.
    std::optional<Error> readFailure(const QString& name);
    // The key under `name` as this session last read or wrote it, without
    // asking the keyring; none when the session has had none. Every key
    // sent anywhere was read first, so this is what a provider's text may
    // quote back and what is masked in it.
    std::optional<QString> known(const QString& name);

private:
    struct Shared;
    class Caller;
    std::optional<QString> readAsking(
        const QString& name, UserDefaults& defaults, const CancellationToken& cancel);
    std::shared_ptr<Shared> m_shared;
};

} // namespace velmora
