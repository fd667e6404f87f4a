#include "VelmoraTrovik/engines/whisper/WhisperRuntimeError.h"

#include "VelmoraBase/core/LocalizedText.h"

namespace velmora {

QString WhisperRuntimeError::localizedMessage(AppLanguage language) const
{
    switch (kind) {
    case Kind::authenticationFailed:
        return LocalizedText{QStringLiteral("Whisper 下载授权失败，请检查网络后重试"),
                             QStringLiteral("Whisper 下載授權失敗，請檢查網路後重試"),
                             QStringLiteral("Whisper download authorization failed; check your network and try again")}
            .text(language);
    case Kind::downloadFailed:
        return LocalizedText{QStringLiteral("Whisper 运行组件下载失败，请检查网络后重试"),
                             QStringLiteral("Whisper 執行元件下載失敗，請檢查網路後重試"),
                             QStringLiteral("Whisper runtime download failed; check your network and try again")}
            .text(language);
    case Kind::checksumMismatch:
        return LocalizedText{QStringLiteral("Whisper 运行组件校验未通过，请重试"),
                             QStringLiteral("Whisper 執行元件校驗未通過，請重試"),
                             QStringLiteral("Whisper runtime verification failed; please try again")}
            .text(language);
    case Kind::installFailed:
        return LocalizedText{QStringLiteral("Whisper 运行组件安装未完成，请重试"),
                             QStringLiteral("Whisper 執行元件安裝未完成，請重試"),
                             QStringLiteral("Whisper runtime installation did not finish; please try again")}
            .text(language);
    case Kind::unsupportedPlatform:
        // No prebuilt runtime is published for this system: the user brings the two programs.
        return LocalizedText{
            QStringLiteral("当前系统暂不支持自动安装 Whisper，请将 whisper.cpp 的 whisper-cli 和 whisper-server 放入 PATH 后重试。"),
            QStringLiteral("目前系統暫不支援自動安裝 Whisper，請將 whisper.cpp 的 whisper-cli 與 whisper-server 放入 PATH 後重試。"),
            QStringLiteral("Automatic Whisper installation is not supported on this system; please put whisper.cpp's "
                           "whisper-cli and whisper-server on your PATH and try again.")}
            .text(language);
    case Kind::cancelled:
        return LocalizedText{QStringLiteral("下载已取消"), QStringLiteral("下載已取消"), QStringLiteral("Download cancelled")}
            .text(language);
    }
    return {};
}

QString errorDomain(const WhisperRuntimeError&)
{
    return QStringLiteral("Velmora.WhisperRuntimeManager.RuntimeError");
}

int errorCode(const WhisperRuntimeError& error)
{
    return int(error.kind);
}

QString errorMessage(const WhisperRuntimeError& error, AppLanguage language)
{
    return error.localizedMessage(language);
}

bool errorIsCancellation(const WhisperRuntimeError& error)
{
    return error.kind == WhisperRuntimeError::Kind::cancelled;
}

} // namespace velmora
