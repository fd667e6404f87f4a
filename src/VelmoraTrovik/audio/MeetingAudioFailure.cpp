#include "VelmoraTrovik/audio/MeetingAudioFailure.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora {

QString meetingAudioFailureMessage(MeetingAudioFailure failure, AppLanguage language)
{
    switch (failure) {
    case MeetingAudioFailure::unavailable:
        // Linux wording: computer audio needs a PulseAudio-compatible sound server.
        return localizedLiteral(language, "录制电脑声音需要 PulseAudio 或 PipeWire 声音服务，可选择仅麦克风录音。",
                    "錄製電腦聲音需要 PulseAudio 或 PipeWire 聲音服務，可選擇僅麥克風錄音。",
                    "Computer audio requires a PulseAudio or PipeWire sound server. You can record with the "
                    "microphone only.");
    case MeetingAudioFailure::unknownSource:
        return localizedLiteral(language, "无法识别这条记录的录音来源，暂时不能续录。已有内容已保留。",
                    "無法識別這筆記錄的錄音來源，暫時無法繼續錄音。既有內容已保留。",
                    "This record's audio source is not recognized, so recording cannot continue. Your existing "
                    "content is preserved.");
    case MeetingAudioFailure::capture:
        return localizedLiteral(language,
                    "无法采集电脑声音。请确认 PulseAudio 或 PipeWire 声音服务正在运行，并检查耳机连接后重试。",
                    "無法擷取電腦聲音。請確認 PulseAudio 或 PipeWire 聲音服務正在執行，並檢查耳機連線後重試。",
                    "Computer audio could not start. Make sure the PulseAudio or PipeWire sound server is running, "
                    "check your headphones, and retry.");
    case MeetingAudioFailure::timeline:
    case MeetingAudioFailure::conversion:
    case MeetingAudioFailure::interrupted:
        break;
    }
    return localizedLiteral(language, "会议收音已中断。已收到的音频会继续转写；请检查麦克风和耳机后继续录音。",
                "會議收音已中斷。已收到的音訊會繼續轉寫；請檢查麥克風和耳機後繼續錄音。",
                "Meeting audio was interrupted. Captured audio will still be transcribed. Check your microphone "
                "and headphones, then resume recording.");
}

QString meetingAudioFailureName(MeetingAudioFailure failure)
{
    switch (failure) {
    case MeetingAudioFailure::unavailable:
        return QStringLiteral("unavailable");
    case MeetingAudioFailure::unknownSource:
        return QStringLiteral("unknownSource");
    case MeetingAudioFailure::capture:
        return QStringLiteral("capture");
    case MeetingAudioFailure::timeline:
        return QStringLiteral("timeline");
    case MeetingAudioFailure::conversion:
        return QStringLiteral("conversion");
    case MeetingAudioFailure::interrupted:
        return QStringLiteral("interrupted");
    }
    return QString();
}

QString errorDomain(MeetingAudioFailure)
{
    return QStringLiteral("Velmora.MeetingAudioFailure");
}

int errorCode(MeetingAudioFailure failure)
{
    return int(failure);
}

QString errorMessage(MeetingAudioFailure failure, AppLanguage language)
{
    return meetingAudioFailureMessage(failure, language);
}

} // namespace velmora
