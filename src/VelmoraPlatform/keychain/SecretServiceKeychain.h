#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QString>

#include <optional>

namespace velmora {

enum class KeychainError {
    // No Secret Service on the session bus (or no session bus at all).
    noBackend = 1,
    // The service answered but refused or failed the request.
    failed = 2,
    // The service took the request and never answered it (a locked keyring
    // whose prompt nobody answers): the call ran into the bus's time-out.
    noAnswer = 3,
};

QString errorDomain(KeychainError error);
int errorCode(KeychainError error);
QString errorMessage(KeychainError error, AppLanguage language);

// Secrets in the user's keyring through the Secret Service, one item per
// name under one service name. Never falls back to a plain-text file.
//
// Each call blocks until the keyring answers. The keyring library queues its
// jobs on an object of the thread that first used it, so every job of the
// process runs on one thread of its own ("Velmora.Keychain"), whatever
// thread calls: no caller's event loop runs while it waits.
class SecretServiceKeychain {
public:
    explicit SecretServiceKeychain(QString service = QStringLiteral("Velmora"));

    Result<std::optional<QString>> read(const QString& name) const;
    Result<void> write(const QString& name, const QString& secret) const;
    // An absent item is not an error.
    Result<void> remove(const QString& name) const;

private:
    // The jobs themselves, on the keychain thread.
    Result<std::optional<QString>> readHere(const QString& name) const;
    Result<void> writeHere(const QString& name, const QString& secret) const;
    Result<void> removeHere(const QString& name) const;

    QString m_service;
};

} // namespace velmora
