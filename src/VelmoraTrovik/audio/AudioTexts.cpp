/*
 * Builds the user-facing messages of the capture layer with free functions that keep no state and
 * return a finished QString. Messages with three wordings hand them to localizedLiteral() in a
 * fixed order, Simplified Chinese, Traditional Chinese, English, and the language argument picks
 * one. The other messages have a single wording, and those that still take a language leave the
 * parameter unnamed and ignore it. Variable parts such as a detail, a locale or a number are
 * inserted as given, so callers prepare them beforehand.
 */
#include "VelmoraTrovik/audio/AudioTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::AudioTexts {

QString audioSessionFailed(AppLanguage, const QString& detail)
{
    // Appending the detail instead of passing it through arg() keeps a sequence such as %1 inside
    // it as literal text. An empty detail leaves the message ending after the colon and space.
    return QStringLiteral("Audio session failed to configure: ") + detail;
}

QString memoryEmergency(AppLanguage, quint64 megabytes)
{
    // arg() writes plain digits without grouping, so 2048 reads "usage reached 2048 MB". The value
    // must already be in megabytes; nothing is converted here.
    return QStringLiteral("Memory emergency — usage reached %1 MB. Recording stopped automatically.").arg(megabytes);
}

QString exportFailed(AppLanguage, const QString& reason)
{
    return QStringLiteral("Export failed: ") + reason;
}

QString onDeviceRecognitionUnavailable(AppLanguage, const QString& locale)
{
    // The locale goes in unchanged, and the full stop after it opens the second literal: zh-CN
    // gives "for locale zh-CN. Choose Whisper...".
    return QStringLiteral("On-device speech recognition is unavailable for locale ") + locale
        + QStringLiteral(". Choose Whisper or Qwen3-ASR in Velmora’s Speech Recognition settings (no cloud fallback).");
}

QString speechRecognizerNotAuthorized(AppLanguage)
{
    return QStringLiteral("Speech recognition is not authorized. Please enable it in the desktop's settings.");
}

QString sessionTeardownTimeout(AppLanguage)
{
    return QStringLiteral("Session teardown did not complete within the expected time.");
}

QString recognizerCreationFailed(AppLanguage)
{
    return QStringLiteral("Failed to create the platform speech recognizer.");
}

QString selectedRecognitionModelUnavailable(AppLanguage language)
{
    // The three texts are told apart by position alone, so swapping two of them would still
    // compile and show the wrong language. Neighbouring quoted pieces join into one argument,
    // which is why the first English piece ends with a space.
    return localizedLiteral(language, "所选语音模型不可用，请在 Velmora 的语音识别设置中下载或重新选择。",
        "所選語音模型無法使用，請在 Velmora 的語音辨識設定中下載或重新選擇。",
        "The selected speech model is unavailable. Download or select a model in Velmora’s Speech "
        "Recognition settings.");
}

QString longSessionBlocksShortDictation(AppLanguage language)
{
    // Counterpart of shortDictationBlocksLongSession(): a long recording that holds the microphone
    // can be paused or stopped, whereas a short dictation has to be finished.
    return localizedLiteral(language, "长录音正在使用麦克风，请先暂停或停止录音", "長錄音正在使用麥克風，請先暫停或停止錄音",
        "Long recording is using the microphone — pause or stop recording first");
}

QString shortDictationBlocksLongSession(AppLanguage language)
{
    return localizedLiteral(language, "短录音进行中，请先结束后再开始长录音", "短錄音進行中，請先結束後再開始長錄音",
        "Short dictation is active — finish it before long session");
}

QString recognitionRuntimeNotInstalled(AppLanguage language)
{
    // The command names and the README section title stay untranslated in all three texts, because
    // the user has to find them under exactly those names.
    return localizedLiteral(language,
        "未安装 whisper.cpp。请安装 whisper.cpp，并把 whisper-cli 和 whisper-server 放到 PATH 中"
        "（见 README 的“Local speech recognition (whisper.cpp)”一节）。",
        "未安裝 whisper.cpp。請安裝 whisper.cpp，並把 whisper-cli 和 whisper-server 放到 PATH 中"
        "（見 README 的「Local speech recognition (whisper.cpp)」一節）。",
        "whisper.cpp is not installed. Install it and put whisper-cli and whisper-server on your "
        "PATH (see “Local speech recognition (whisper.cpp)” in the README).");
}

QString languagePackMissing(AppLanguage language)
{
    // A comma ends one language's text, while a line break between quoted pieces does not. Keep
    // this when rewrapping, since an added or lost comma changes the number of arguments.
    return localizedLiteral(language,
        "本机未安装当前语言的离线语音识别包。请在 Velmora 的语音识别设置中改选 Whisper 或 Qwen3-ASR（Velmora "
        "仅使用本地识别，不会改走云端）。",
        "本機未安裝目前語言的離線語音辨識包。請在 Velmora 的語音辨識設定中改選 Whisper 或 Qwen3-ASR（Velmora "
        "僅使用本機辨識）。",
        "On-device speech language pack missing. Choose Whisper or Qwen3-ASR in Velmora’s Speech Recognition "
        "settings (Velmora uses on-device recognition only).");
}

QString microphoneNotAuthorized(AppLanguage language)
{
    // Has the same wording as microphonePermissionNotGranted() in all three languages, so a change
    // here belongs there too if both are to stay alike.
    return localizedLiteral(language, "麦克风权限未授予，请在桌面设置中开启", "麥克風權限未授予，請在桌面設定中開啟",
        "Microphone permission not granted — enable it in the desktop's settings");
}

QString sessionRebuilding()
{
    return QStringLiteral("识别会话正在重建，请稍候再开始录音");
}

QString micChannelUnavailable(AppLanguage language)
{
    return localizedLiteral(language, "麦克风通道暂时不可用，请检查输入设备后重试", "麥克風通道暫時不可用，請檢查輸入裝置後重試",
        "Mic channel unavailable — check input device and retry");
}

QString systemAudioBusy(AppLanguage language)
{
    return localizedLiteral(language, "系统音频忙或设备切换中，请稍后重试", "系統音訊忙或裝置切換中，請稍後重試",
        "System audio busy or device switching — try again shortly");
}

QString micFormatUnreadable(AppLanguage language)
{
    return localizedLiteral(language, "无法读取麦克风格式，请检查输入设备后重试", "無法讀取麥克風格式，請檢查輸入裝置後重試",
        "Can't read mic format — check input device and retry");
}

QString noMicrophoneDetected(AppLanguage language)
{
    return localizedLiteral(language, "未检测到可用麦克风，请连接设备后重试", "未偵測到可用麥克風，請連接裝置後重試",
        "No microphone detected — connect a device and retry");
}

QString microphonePermissionNotGranted(AppLanguage language)
{
    return localizedLiteral(language, "麦克风权限未授予，请在桌面设置中开启", "麥克風權限未授予，請在桌面設定中開啟",
        "Microphone permission not granted — enable it in the desktop's settings");
}

QString micDidNotRecover(AppLanguage language)
{
    return localizedLiteral(language, "麦克风长时间未能恢复。如有会议软件在通话，结束后重试",
        "麥克風長時間未能恢復。如有會議軟體在通話，結束後重試",
        "Mic didn't recover in time. If a call app is active, end it and retry");
}

QString microphoneFailedToStart(AppLanguage language)
{
    return localizedLiteral(language, "麦克风未能启动，请检查输入设备后重试", "麥克風未能啟動，請檢查輸入裝置後重試",
        "Microphone failed to start — check input device and retry");
}

QString maxRecordingDurationReached(long minutes)
{
    // Expects whole minutes. CaptureSupervisor divides its limit in seconds by 60 as integers, so
    // both 5400 and 5459 show as 90.
    return QStringLiteral("已达到最长录音时间（") + QString::number(minutes) + QStringLiteral(" 分钟），录音已自动停止。");
}

QString meetingComputerAudioUnavailable(AppLanguage language)
{
    return localizedLiteral(language, "录制电脑声音需要 PulseAudio 或 PipeWire 声音服务，可选择仅麦克风录音。",
        "錄製電腦聲音需要 PulseAudio 或 PipeWire 聲音服務，可選擇僅麥克風錄音。",
        "Computer audio requires a PulseAudio or PipeWire sound server. You can record with the "
        "microphone only.");
}

QString meetingAudioSourceUnknown(AppLanguage language)
{
    return localizedLiteral(language, "无法识别这条记录的录音来源，暂时不能续录。已有内容已保留。",
        "無法識別這筆記錄的錄音來源，暫時無法繼續錄音。既有內容已保留。",
        "This record's audio source is not recognized, so recording cannot continue. Your existing "
        "content is preserved.");
}

QString meetingComputerAudioCaptureFailed(AppLanguage language)
{
    return localizedLiteral(language,
        "无法采集电脑声音。请确认 PulseAudio 或 PipeWire 声音服务正在运行，并检查耳机连接后重试。",
        "無法擷取電腦聲音。請確認 PulseAudio 或 PipeWire 聲音服務正在執行，並檢查耳機連線後重試。",
        "Computer audio could not start. Make sure the PulseAudio or PipeWire sound server is running, "
        "check your headphones, and retry.");
}

QString meetingAudioInterrupted(AppLanguage language)
{
    // Promises that audio already received is still transcribed, so it fits only interruptions
    // after which the captured part is kept.
    return localizedLiteral(language, "会议收音已中断。已收到的音频会继续转写；请检查麦克风和耳机后继续录音。",
        "會議收音已中斷。已收到的音訊會繼續轉寫；請檢查麥克風和耳機後繼續錄音。",
        "Meeting audio was interrupted. Captured audio will still be transcribed. Check your microphone "
        "and headphones, then resume recording.");
}

} // namespace velmora::AudioTexts
