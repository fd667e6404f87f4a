#include "VelmoraTrovik/app/IntentPromptMapper.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <initializer_list>

namespace velmora::IntentPromptMapper {

namespace {

using Kind = IntentPrompt::Kind;

QString openSettingsTitle(AppLanguage l)
{
    return localizedLiteral(l, "打开系统设置", "打開系統設定", "Open System Settings");
}

QString okTitle(AppLanguage l)
{
    return localizedLiteral(l, "知道了", "知道了", "OK");
}

IntentPrompt micPermission(AppLanguage l)
{
    return { Kind::micPermission, localizedLiteral(l, "需要麦克风", "需要麥克風", "Microphone needed"),
        localizedLiteral(l, "在系统设置中开启后即可录音。", "在系統設定中開啟後即可錄音。",
            "Turn it on in System Settings to record."),
        QStringLiteral("mic.slash.fill"), openSettingsTitle(l), true };
}

IntentPrompt speechPermission(AppLanguage l)
{
    return { Kind::speechPermission,
        localizedLiteral(l, "需要语音识别", "需要語音辨識", "Speech recognition needed"),
        localizedLiteral(l, "在系统设置中允许 Velmora 使用语音识别。",
            "在系統設定中允許 Velmora 使用語音辨識。",
            "Allow Velmora to use speech recognition in System Settings."),
        QStringLiteral("waveform"), openSettingsTitle(l), true };
}

IntentPrompt languagePack(AppLanguage l)
{
    return { Kind::languagePack, localizedLiteral(l, "需要语言包", "需要語言包", "Language pack needed"),
        localizedLiteral(l, "请在系统设置下载本机离线语音识别语言包。",
            "請在系統設定下載本機離線語音辨識語言包。",
            "Download the on-device speech language pack in System Settings."),
        QStringLiteral("globe"), openSettingsTitle(l), true };
}

IntentPrompt speechUnavailable(AppLanguage l, std::optional<QString> body = std::nullopt)
{
    return { Kind::speechUnavailable,
        localizedLiteral(l, "语音识别暂不可用", "語音辨識暫不可用", "Speech recognition unavailable"),
        body ? *body
             : localizedLiteral(l, "系统语音识别器未能启动，请稍后重试。",
                 "系統語音辨識器未能啟動，請稍後再試。",
                 "The system speech recognizer could not start. Try again shortly."),
        QStringLiteral("waveform.slash"), okTitle(l), false };
}

IntentPrompt micUnavailable(AppLanguage l, StartFailureCategory category)
{
    return { Kind::micUnavailable,
        localizedLiteral(l, "麦克风不可用", "麥克風不可用", "Microphone unavailable"),
        StartFailureCategories::userMessage(category, l), QStringLiteral("waveform.slash"), okTitle(l),
        false };
}

IntentPrompt generic(AppLanguage l, QString body)
{
    return { Kind::generic, localizedLiteral(l, "提示", "提示", "Notice"), std::move(body),
        QStringLiteral("info.circle"), okTitle(l), false };
}

bool containsAny(const QString& text, std::initializer_list<const char*> words, Qt::CaseSensitivity cs)
{
    for (const char* word : words)
        if (text.contains(QString::fromUtf8(word), cs))
            return true;
    return false;
}

} // namespace

IntentPrompt map(const Error& error)
{
    return map(error, SettingsL10n::currentAppLanguage());
}

IntentPrompt map(const Error& error, AppLanguage language)
{
    if (const TrovikError* trovik = error.as<TrovikError>()) {
        switch (trovik->kind) {
        case TrovikError::Kind::onDeviceRecognitionUnavailable:
            return languagePack(language);
        case TrovikError::Kind::speechRecognizerNotAuthorized:
            return speechPermission(language);
        case TrovikError::Kind::recognizerCreationFailed:
            return speechUnavailable(language);
        case TrovikError::Kind::selectedRecognitionModelUnavailable:
        case TrovikError::Kind::recognitionRuntimeNotInstalled:
            return speechUnavailable(language, error.message(language));
        default:
            break;
        }
    }
    const StartFailureCategory category = StartFailureCategories::classify(error);
    if (category == StartFailureCategory::permission)
        return micPermission(language);
    return micUnavailable(language, category);
}

IntentPrompt map(const QString& message)
{
    return map(message, SettingsL10n::currentAppLanguage());
}

IntentPrompt map(const QString& message, AppLanguage language)
{
    // Simplified Chinese and English keywords only; the order decides
    // between overlapping words.
    if (containsAny(message, { "麦克风权限", "权限未授予" }, Qt::CaseSensitive)
        || containsAny(message, { "microphone permission", "not granted" }, Qt::CaseInsensitive))
        return micPermission(language);
    if (containsAny(message, { "离线语音", "语言包", "听写" }, Qt::CaseSensitive)
        || containsAny(message, { "language pack", "dictation" }, Qt::CaseInsensitive))
        return languagePack(language);
    if ((message.contains(QString::fromUtf8("语音识别")) && message.contains(QString::fromUtf8("权限")))
        || message.contains(QStringLiteral("speech recognition"), Qt::CaseInsensitive))
        return speechPermission(language);

    QString body = message;
    for (const char* prefix : { "无法开始录音：", "無法開始錄音：", "Can't start recording: ", "录音已中断：",
             "錄音已中斷：", "Recording interrupted: " })
        body.remove(QString::fromUtf8(prefix));
    return generic(language, body.isEmpty() ? message : body);
}

} // namespace velmora::IntentPromptMapper
