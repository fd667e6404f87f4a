#include "VelmoraTrovik/settings/CredentialStore.h"

namespace velmora {

QString errorDomain(CredentialStoreError)
{
    return QStringLiteral("Velmora.CredentialStore");
}

int errorCode(CredentialStoreError error)
{
    return static_cast<int>(error);
}

QString errorMessage(CredentialStoreError error, AppLanguage language)
{
    switch (error) {
    case CredentialStoreError::unavailable:
        return LocalizedText{QStringLiteral("无法访问系统密钥环。"), QStringLiteral("無法存取系統鑰匙圈。"),
                             QStringLiteral("The system keyring is not available.")}
            .text(language);
    case CredentialStoreError::failed:
        return LocalizedText{QStringLiteral("系统密钥环拒绝了请求。"), QStringLiteral("系統鑰匙圈拒絕了請求。"),
                             QStringLiteral("The system keyring refused the request.")}
            .text(language);
    }
    return {};
}

} // namespace velmora
