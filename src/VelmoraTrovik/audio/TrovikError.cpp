#include "VelmoraTrovik/audio/TrovikError.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora {

QString TrovikError::description(AppLanguage language) const
{
    switch (kind) {
    case Kind::audioSessionFailed:
        return QStringLiteral("Audio session failed to configure: ") + text;
    case Kind::memoryEmergency:
        return QStringLiteral("Memory emergency — usage reached %1 MB. Recording stopped automatically.")
            .arg(static_cast<quint64>(number) / 1048576);
    case Kind::exportFailed:
        return QStringLiteral("Export failed: ") + text;
    case Kind::onDeviceRecognitionUnavailable:
        return QStringLiteral("On-device speech recognition is unavailable for locale ") + text
            + QStringLiteral(". Download the language pack in System Settings (no cloud fallback).");
    case Kind::speechRecognizerNotAuthorized:
        return QStringLiteral("Speech recognition is not authorized. Please enable it in System Settings.");
    case Kind::sessionTeardownTimeout:
        return QStringLiteral("Session teardown did not complete within the expected time.");
    case Kind::recognizerCreationFailed:
        return QStringLiteral("Failed to create SFSpeechRecognizer instance.");
    case Kind::selectedRecognitionModelUnavailable:
        return localizedLiteral(language, "所选语音模型不可用，请在 Velmora 的语音识别设置中下载或重新选择。",
            "所選語音模型無法使用，請在 Velmora 的語音辨識設定中下載或重新選擇。",
            "The selected speech model is unavailable. Download or select a model in Velmora’s Speech "
            "Recognition settings.");
    case Kind::longSessionBlocksShortDictation:
        return localizedLiteral(language, "长录音正在使用麦克风，请先暂停或停止录音", "長錄音正在使用麥克風，請先暫停或停止錄音",
            "Long recording is using the microphone — pause or stop recording first");
    case Kind::shortDictationBlocksLongSession:
        return localizedLiteral(language, "短录音进行中，请先结束后再开始长录音", "短錄音進行中，請先結束後再開始長錄音",
            "Short dictation is active — finish it before long session");
    case Kind::armSuperseded:
        return {};
    case Kind::recognitionRuntimeNotInstalled:
        return localizedLiteral(language,
            "未安装 whisper.cpp。请安装 whisper.cpp，并把 whisper-cli 和 whisper-server 放到 PATH 中"
            "（见 README 的“Local speech recognition (whisper.cpp)”一节）。",
            "未安裝 whisper.cpp。請安裝 whisper.cpp，並把 whisper-cli 和 whisper-server 放到 PATH 中"
            "（見 README 的「Local speech recognition (whisper.cpp)」一節）。",
            "whisper.cpp is not installed. Install it and put whisper-cli and whisper-server on your "
            "PATH (see “Local speech recognition (whisper.cpp)” in the README).");
    }
    return {};
}

QString errorDomain(const TrovikError&)
{
    return QStringLiteral("Velmora.TrovikError");
}

int errorCode(const TrovikError& error)
{
    return int(error.kind);
}

QString errorMessage(const TrovikError& error, AppLanguage language)
{
    return error.description(language);
}

QString TrovikError::languagePackMissingText(AppLanguage language)
{
    return localizedLiteral(language,
        "本机未安装当前语言的离线语音识别包。请在系统设置 → 键盘 / 听写 中下载对应语言（Velmora "
        "仅使用本地识别，不会改走云端）。",
        "本機未安裝目前語言的離線語音辨識包。請在系統設定 → 鍵盤 / 聽寫 中下載對應語言（Velmora "
        "僅使用本機辨識）。",
        "On-device speech language pack missing. Download it in System Settings → Keyboard / Dictation "
        "(Velmora uses on-device recognition only).");
}

QString TrovikError::microphoneNotAuthorizedText(AppLanguage language)
{
    return localizedLiteral(language, "麦克风权限未授予，请在系统设置中开启", "麥克風權限未授予，請在系統設定中開啟",
        "Microphone permission not granted — enable it in System Settings");
}

} // namespace velmora
