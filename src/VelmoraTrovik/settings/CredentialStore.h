#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QString>

#include <optional>

namespace velmora {

enum class CredentialStoreError {
    // No keyring answered (no session bus, no secret service, locked).
    unavailable = 1,
    // The keyring answered but refused or failed the request.
    failed = 2,
};

QString errorDomain(CredentialStoreError error);
int errorCode(CredentialStoreError error);
QString errorMessage(CredentialStoreError error, AppLanguage language);

// A store of secrets by name, such as the user's keyring. Calls block until
// the store answers. Implementations never log the secrets.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret stored under `name`, or nothing when there is no such item.
    virtual Result<std::optional<QString>> read(const QString& name) = 0;
    // Stores `secret` under `name`, replacing any earlier item.
    virtual Result<void> write(const QString& name, const QString& secret) = 0;
    // Removes the item; an absent item is not an error.
    virtual Result<void> remove(const QString& name) = 0;
};

} // namespace velmora
