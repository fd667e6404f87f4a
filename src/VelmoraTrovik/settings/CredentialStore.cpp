/*
 * Maps a CredentialStoreError to a fixed domain, a numeric code and a message in the requested
 * language.
 */
#include "VelmoraTrovik/settings/CredentialStore.h"

#include "VelmoraTrovik/settings/SettingsL10n.h"

namespace velmora {

QString errorDomain(CredentialStoreError)
{
    return QStringLiteral("Velmora.CredentialStore");
}

int errorCode(CredentialStoreError error)
{
    // The enumerators' explicit values are the codes, 1 for unavailable and 2 for failed, so
    // renumbering them changes what callers receive.
    return static_cast<int>(error);
}

QString errorMessage(CredentialStoreError error, AppLanguage language)
{
    switch (error) {
    case CredentialStoreError::unavailable:
        return SettingsL10n::keyringUnavailable(language);
    case CredentialStoreError::failed:
        return SettingsL10n::keyringRefused(language);
    }
    return {};
}

} // namespace velmora
