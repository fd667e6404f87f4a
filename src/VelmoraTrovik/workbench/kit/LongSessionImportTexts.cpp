/*
 * Holds the wording of the import page, the drop zones, the chip and the compact recorder, each
 * text picked by the language argument with nothing stored. Several texts mention another control
 * by its label or look, so rewording that control means checking them too. emptyDrop and
 * dropNotAccepted are also handed to LongSessionMessage as functions by LongSessionImportDrop,
 * which ties them to their present signature.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

namespace velmora::LongSessionImportTexts {

QString pageTitle(AppLanguage language)
{
    return localizedLiteral(language, "导入音视频文件", "匯入音訊或影片檔案", "Import audio or video");
}

QString start(AppLanguage language)
{
    return localizedLiteral(language, "开始转写", "開始轉寫", "Start");
}

QString startNeedsFile(AppLanguage language)
{
    return localizedLiteral(language, "请先选择一个音频或视频文件", "請先選擇一個音訊或影片檔案",
        "Choose an audio or video file first");
}

QString zoneTitleEmpty(AppLanguage language)
{
    return localizedLiteral(
        language, "选择或拖入音视频文件", "選擇或拖入音訊、影片檔案", "Choose or drop audio or video");
}

QString zoneTitleTargeted(AppLanguage language)
{
    // The wording for a drag hovering over the zone, in place of zoneTitleEmpty; it promises
    // selection only, since a drop stages the file and the start button begins the work.
    return localizedLiteral(language, "松开以选中文件", "鬆開以選取檔案", "Release to select file");
}

QString zoneDetailEmpty(AppLanguage language)
{
    // The formats are examples in a fixed string. LongSessionImportTypes decides what is accepted,
    // so a change there does not reach this text.
    return localizedLiteral(language, "支持 WAV、MP3、M4A、MP4 等常见格式",
        "支援 WAV、MP3、M4A、MP4 等常見格式", "Supports WAV, MP3, M4A, MP4 and other common formats");
}

QString fileReady(AppLanguage language)
{
    return localizedLiteral(language, "文件已就绪", "檔案已就緒", "File ready");
}

QString chooseFile(AppLanguage language)
{
    return localizedLiteral(language, "选择文件", "選擇檔案", "Choose File");
}

QString changeFile(AppLanguage language)
{
    return localizedLiteral(language, "更换文件", "更換檔案", "Change file");
}

QString removeSelectedFile(AppLanguage language)
{
    return localizedLiteral(language, "移除所选文件", "移除所選檔案", "Remove selected file");
}

QString emptyDrop(AppLanguage language)
{
    // Shown when acceptDroppedAudioURLs receives an empty list; a drop in which handleAudioDrop
    // finds no URL gets dropNotAccepted instead.
    return localizedLiteral(
        language, "无法读取拖入的文件", "無法讀取拖入的檔案", "Could not read the dropped file");
}

QString dropNotAccepted(AppLanguage language)
{
    // Points the user to the dashed box as the other way in, so the text depends on the zone
    // keeping its dashed outline.
    return localizedLiteral(language, "无法接收该拖入内容，请点击虚线框选择文件",
        "無法接收該拖入內容，請點擊虛線框選擇檔案",
        "Could not accept that drop — click the dashed box to choose a file");
}

QString startRecording(AppLanguage language)
{
    return localizedLiteral(language, "开始录音", "開始錄音", "Start recording");
}

QString startRecordingHint(AppLanguage language)
{
    // The shortcut is written into all three literals and does not follow a changed key binding.
    return localizedLiteral(language, "说完会流式显示原文；可选中文字后 Ctrl+C 复制",
        "說完會串流顯示原文；可選取文字後 Ctrl+C 複製",
        "Text streams in as you speak; select then Ctrl+C to copy");
}

QString dropZoneTitle(AppLanguage language)
{
    return localizedLiteral(
        language, "拖入音频，或点击选择", "拖入音訊，或點擊選擇", "Drop audio, or click to choose");
}

QString dropZoneHint(AppLanguage language)
{
    // Quotes the start button by its label, 「开始转写」 or "Start", as returned by start(); the two
    // have to be reworded together.
    return localizedLiteral(language, "拖入后点「开始转写」· 不支持 Word / PDF",
        "拖入後點「開始轉寫」· 不支援 Word / PDF", "Then tap Start · Word/PDF not supported");
}

QString cancel(AppLanguage language)
{
    return SharedTexts::cancel(language);
}

QString chipRecording(AppLanguage language)
{
    // The English equals recorderTranscribing's, but the Chinese differs (转写进行中 against 转写中), so
    // one function cannot stand in for the other.
    return localizedLiteral(language, "转写进行中", "轉寫進行中", "Transcribing");
}

QString chipDraining(AppLanguage language)
{
    return localizedLiteral(language, "收尾转写中", "收尾轉寫中", "Finishing transcription");
}

QString chipPaused(AppLanguage language)
{
    return localizedLiteral(language, "已暂停", "已暫停", "Paused");
}

QString chipTooltipPaused(AppLanguage language)
{
    return localizedLiteral(language, "录音已暂停，返回原文可继续", "錄音已暫停，返回原文可繼續",
        "Recording paused. Return to the transcript to resume.");
}

QString chipTooltip(AppLanguage language)
{
    // Names the back button by its label, 「返回」 or "Back", and must follow it if that label
    // changes.
    return localizedLiteral(language, "当前会话仍在转写；点「返回」可继续看原文",
        "目前工作階段仍在轉寫；點「返回」可繼續看原文",
        "Session still transcribing; Back returns to the transcript");
}

QString recorderRecording(AppLanguage language)
{
    return localizedLiteral(language, "录音中", "錄音中", "Recording");
}

QString recorderPaused(AppLanguage language)
{
    return localizedLiteral(language, "已暂停", "已暫停", "Paused");
}

QString recorderTranscribing(AppLanguage language)
{
    return localizedLiteral(language, "转写中", "轉寫中", "Transcribing");
}

QString finishAndSave(AppLanguage language)
{
    return localizedLiteral(language, "结束并保存", "結束並儲存", "Finish and save");
}

QString compactCharCount(AppLanguage language, qint64 count)
{
    // Gives "1200 字" or "1200 chars", the same form as
    // LongSessionFrameTexts::compactCharacterCount, but takes the language first and the count
    // second.
    return QString::number(count) + localizedLiteral(language, " 字", " 字", " chars");
}

} // namespace velmora::LongSessionImportTexts
