/*
 * Provides the messages for starting a long recording or choosing an audio file, including the
 * reasons a start is refused. The functions hold no state; most select a translation by language,
 * and the caller decides which condition applies.
 */
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::LongSessionL10n {

QString liveStartRestarting(AppLanguage lang)
{
    return localizedLiteral(lang, "正在重启完成升级，请稍候…", "正在重啟完成升級，請稍候…",
        "Restarting to finish update, please wait…");
}

QString liveStartQuitting(AppLanguage lang)
{
    return localizedLiteral(
        lang, "Velmora 正在退出，请稍候…", "Velmora 正在退出，請稍候…", "Velmora is quitting, please wait…");
}

QString computerAudioUnavailable(AppLanguage lang)
{
    return localizedLiteral(lang, "录制电脑声音需要声音服务提供输出监听源，可选择仅麦克风录音。",
        "錄製電腦聲音需要音訊服務提供輸出監聽來源，可選擇僅麥克風錄音。",
        "Computer audio needs a sound server that can monitor the output. You can record with the microphone "
        "only.");
}

QString finishShortDictationFirst(AppLanguage lang)
{
    return localizedLiteral(lang, "短录音进行中，请先结束后再开始长录音", "短錄音進行中，請先結束後再開始長錄音",
        "Finish short dictation before starting a long session.");
}

// The unnamed second argument is accepted but left out of the text, so a caller that needs the
// detail must record it elsewhere.
QString errCreateRecord(AppLanguage lang, const QString&)
{
    return localizedLiteral(lang, "无法创建录音记录", "無法建立錄音記錄", "Could not create session record");
}

QString continuationCouldNotStart()
{
    return QStringLiteral("无法继续录音，原记录已保留。");
}

// Puts the list between brackets unchanged; openPanelFileKinds returns text of a form that fits
// there.
QString openPanelMessage(AppLanguage lang, const QString& list)
{
    return localizedLiteral(lang, "选择要转写的音频文件（", "選擇要轉寫的音訊檔案（", "Choose an audio file to transcribe (")
        + list + localizedLiteral(lang, "）", "）", ")");
}

QString openPanelFileKinds()
{
    return QStringLiteral("WAV、MP3、M4A、AAC、AIFF、CAF、FLAC、OGG、OPUS、MP4 音轨");
}

// The Simplified Chinese text repeats the overload without a language, so a change to the formats
// has to be made in both.
QString openPanelFileKinds(AppLanguage lang)
{
    return localizedLiteral(lang, "WAV、MP3、M4A、AAC、AIFF、CAF、FLAC、OGG、OPUS、MP4 音轨",
        "WAV、MP3、M4A、AAC、AIFF、CAF、FLAC、OGG、OPUS、MP4 音軌",
        "WAV, MP3, M4A, AAC, AIFF, CAF, FLAC, OGG, OPUS, MP4 audio");
}

} // namespace velmora::LongSessionL10n
