#pragma once

#include "VelmoraTrovik/settings/CredentialStore.h"

#include <memory>

namespace velmora {

class SecretServiceKeychain;

// The credential store the application installs at start-up: the user's
// keyring. Settings code sees only CredentialStore.
class KeyringCredentialStore final : public CredentialStore {
public:
    KeyringCredentialStore();
    ~KeyringCredentialStore() override;

    Result<std::optional<QString>> read(const QString& name) override;
    Result<void> write(const QString& name, const QString& secret) override;
    Result<void> remove(const QString& name) override;

private:
    std::unique_ptr<SecretServiceKeychain> m_keychain;
};

} // namespace velmora
