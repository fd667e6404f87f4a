/*
 * Passes reads, writes and removals of named secrets to the Secret Service keychain and reduces
 * its errors to two, so callers can tell a keyring that did not answer from one that refused.
 */
#include "VelmoraTrovik/adapters/keyring/KeyringCredentialStore.h"

#include "VelmoraPlatform/keychain/SecretServiceKeychain.h"

namespace velmora {

namespace {

Error credentialError(const Error& error)
{
    // No keyring, and one that never answers, are both a keyring that did
    // not answer.
    const auto* keychain = error.as<KeychainError>();
    // The pointer is null when the error is of another type, and such an error ends up as failed.
    if (keychain && (*keychain == KeychainError::noBackend || *keychain == KeychainError::noAnswer))
        return CredentialStoreError::unavailable;
    return CredentialStoreError::failed;
}

} // namespace

KeyringCredentialStore::KeyringCredentialStore() : m_keychain(std::make_unique<SecretServiceKeychain>()) { }

// Defined here because the header only forward-declares the keychain, and unique_ptr needs the
// complete type to delete it.
KeyringCredentialStore::~KeyringCredentialStore() = default;

Result<std::optional<QString>> KeyringCredentialStore::read(const QString& name)
{
    auto result = m_keychain->read(name);
    if (!result)
        return std::unexpected(credentialError(result.error()));
    return *result;
}

Result<void> KeyringCredentialStore::write(const QString& name, const QString& secret)
{
    auto result = m_keychain->write(name, secret);
    if (!result)
        return std::unexpected(credentialError(result.error()));
    return {};
}

Result<void> KeyringCredentialStore::remove(const QString& name)
{
    auto result = m_keychain->remove(name);
    if (!result)
        return std::unexpected(credentialError(result.error()));
    return {};
}

} // namespace velmora
