#include "VelmoraTrovik/llm/OllamaBootstrapError.h"

#include "VelmoraBase/core/LocalizedText.h"

namespace velmora {

QString OllamaBootstrapError::localizedDescription(AppLanguage language) const
{
    switch (kind) {
    case Kind::downloadFailed:
        return LocalizedText { QStringLiteral("下载 Ollama 失败："), QStringLiteral("下載 Ollama 失敗："),
            QStringLiteral("Failed to download Ollama: ") }
                   .text(language)
            + text;
    case Kind::installFailed:
        return LocalizedText { QStringLiteral("安装 Ollama 失败："), QStringLiteral("安裝 Ollama 失敗："),
            QStringLiteral("Failed to install Ollama: ") }
                   .text(language)
            + text;
    case Kind::startFailed:
        return LocalizedText { QStringLiteral("启动 Ollama 失败："), QStringLiteral("啟動 Ollama 失敗："),
            QStringLiteral("Failed to start Ollama: ") }
                   .text(language)
            + text;
    case Kind::unsupportedOS:
        // No runtime is pinned for this system, so none is downloaded.
        return LocalizedText {
            QStringLiteral("当前系统暂不支持自动安装 Ollama。可复用已安装的 Ollama；否则将回退原文。"),
            QStringLiteral("目前系統暫不支援自動安裝 Ollama。可沿用已安裝的 Ollama；否則將保留原文。"),
            QStringLiteral(
                "Automatic Ollama setup is not supported on this system. You can still reuse an existing "
                "Ollama installation, otherwise original text is kept."),
        }
            .text(language);
    case Kind::checksumMismatch:
        return LocalizedText { QStringLiteral("Ollama 安装包校验失败，已删除未完成文件。"),
            QStringLiteral("Ollama 安裝包校驗失敗，已刪除未完成檔案。"),
            QStringLiteral("Ollama package verification failed; incomplete files were removed.") }
            .text(language);
    case Kind::stillUnreachable:
        return LocalizedText { QStringLiteral("Ollama 服务未就绪，已保留原文。"),
            QStringLiteral("Ollama 服務尚未就緒，已保留原文。"),
            QStringLiteral("Ollama service is not ready yet; original text was kept.") }
            .text(language);
    case Kind::cancelled:
        return LocalizedText { QStringLiteral("已取消"), QStringLiteral("已取消"),
            QStringLiteral("Cancelled") }
            .text(language);
    }
    return {};
}

QString OllamaBootstrapError::packageMissingComponentsText(AppLanguage language)
{
    return LocalizedText { QStringLiteral("安装包缺少 ollama 或 llama-server"),
        QStringLiteral("安裝包缺少 ollama 或 llama-server"),
        QStringLiteral("Package is missing ollama or llama-server") }
        .text(language);
}

QString OllamaBootstrapError::componentsUnavailableText(AppLanguage language)
{
    return LocalizedText { QStringLiteral("Ollama 完整运行组件安装后不可用"),
        QStringLiteral("Ollama 完整執行元件安裝後無法使用"),
        QStringLiteral("Installed Ollama runtime components are unavailable") }
        .text(language);
}

} // namespace velmora
