/*
 * Supplies the workbench's wording in Simplified Chinese, Traditional Chinese and English. Apart
 * from the cancel button, the texts go to localizedLiteral in that fixed order together with the
 * wanted language. Nothing is stored between calls, so a caller has to ask again after the
 * language changes. The two coachmark functions first choose by tour step, and two of the shortcut
 * functions build their sentence around the key names they are given.
 */
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

namespace velmora::WorkbenchTexts {

QString coachmarkTitle(AppLanguage language, LongSessionCoachmark step)
{
    // There is no default case, so a compiler with switch warnings on can point out a step that
    // has no title.
    switch (step) {
    case LongSessionCoachmark::shortDictation:
        return localizedLiteral(language, "短听写", "短聽寫", "Short dictation");
    case LongSessionCoachmark::longRecording:
        return localizedLiteral(language, "长录音", "長錄音", "Long recording");
    case LongSessionCoachmark::importAudio:
        return localizedLiteral(language, "导入音频", "匯入音訊", "Import audio");
    case LongSessionCoachmark::recordStart:
        return localizedLiteral(language, "开始长录音", "開始長錄音", "Start a long recording");
    case LongSessionCoachmark::speechModelDownload:
        return localizedLiteral(language, "先下载语音模型", "先下載語音模型", "Download a speech model");
    case LongSessionCoachmark::livePause:
        return localizedLiteral(language, "暂停", "暫停", "Pause");
    case LongSessionCoachmark::liveFinish:
        return localizedLiteral(language, "结束并保存", "結束並儲存", "Finish and save");
    case LongSessionCoachmark::resultStructure:
        return localizedLiteral(language, "提炼观点", "提煉觀點", "Extract viewpoints");
    }
    // Reached only by a value outside the enumerators above; the card then gets an empty title.
    return {};
}

QString coachmarkMessage(AppLanguage language, LongSessionCoachmark step)
{
    // Covers the same steps as coachmarkTitle. A new step needs a case in both functions, or its
    // card shows a title without a message or the reverse.
    switch (step) {
    case LongSessionCoachmark::shortDictation:
        // This wording names no key. The three shortcut functions further down say the same with
        // the actual shortcut in it.
        return localizedLiteral(language, "用快捷键在任何应用里开始说话，结束后文字会送到输入框。",
            "用快速鍵在任何應用程式裡開始說話，結束後文字會送到輸入框。",
            "Use the shortcut in any app. Stop when done and the text is delivered to the field.");
    case LongSessionCoachmark::longRecording:
        return localizedLiteral(language, "会议边录边出字，停止后留在最近文件。",
            "會議邊錄邊出字，停止後留在最近檔案。",
            "See the transcript live; find the recording in Recent Files.");
    case LongSessionCoachmark::importAudio:
        return localizedLiteral(language, "已有录音点这里或拖进来，直接转成文字记录。",
            "已有錄音點這裡或拖進來，直接轉成文字記錄。",
            "Choose an existing recording or drop it here to transcribe.");
    case LongSessionCoachmark::recordStart:
        return localizedLiteral(language, "选好保存位置和语言，再点开始；录音中可以暂停或结束。",
            "選好儲存位置和語言，再點開始；錄音中可以暫停或結束。",
            "Choose a location and language, then start. You can pause or finish while recording.");
    case LongSessionCoachmark::speechModelDownload:
        return localizedLiteral(language, "开始录音前，需要先下载一个本地语音模型。",
            "開始錄音前，需要先下載一個本機語音模型。",
            "Download one local speech model before starting a recording.");
    case LongSessionCoachmark::livePause:
        return localizedLiteral(language, "暂时停下，已录内容不会丢失。", "暫時停下，已錄內容不會遺失。",
            "Pause briefly without losing recorded content.");
    case LongSessionCoachmark::liveFinish:
        return localizedLiteral(language, "停止录音，并保存为一份记录。", "停止錄音，並儲存為一份記錄。",
            "Stop recording and save it as a record.");
    case LongSessionCoachmark::resultStructure:
        return localizedLiteral(language, "从原文生成重点；需要时再点这里。",
            "從原文產生重點；需要時再點這裡。", "Create key points from the transcript when needed.");
    }
    return {};
}

QString chooseModel(AppLanguage language)
{
    // The Chinese texts say to go and download, the English one to choose, so none is a literal
    // translation of another.
    return localizedLiteral(language, "去下载", "去下載", "Choose a model");
}

QString gotIt(AppLanguage language)
{
    // Simplified and Traditional are written alike here, yet both arguments must stay, because the
    // position decides the language.
    return localizedLiteral(language, "知道了", "知道了", "Got it");
}

QString next(AppLanguage language)
{
    return localizedLiteral(language, "下一条", "下一則", "Next");
}

QString skip(AppLanguage language)
{
    return localizedLiteral(language, "跳过", "跳過", "Skip");
}

QString holdShortcutToSpeak(AppLanguage language, const QString& keys)
{
    // The sentence is joined from a lead-in, the keys and the rest. The spaces around the keys
    // belong to the literals, so `keys` should bring none of its own: "Ctrl + D" in English gives
    // "Hold Ctrl + D to speak, then release. The text is copied."
    return localizedLiteral(language, "按住 ", "按住 ", "Hold ") + keys
        + localizedLiteral(language, " 说话，松开结束；文字会复制。", " 說話，鬆開結束；文字會複製。",
            " to speak, then release. The text is copied.");
}

QString pressShortcutToStart(AppLanguage language, const QString& keys)
{
    // Built like the text for holding, with the spaces again in the literals: "Ctrl + D" gives
    // "Press Ctrl + D to start and again to stop. The text is copied."
    return localizedLiteral(language, "按一下 ", "按一下 ", "Press ") + keys
        + localizedLiteral(language, " 开始，说完再按一次；文字会复制。", " 開始，說完再按一次；文字會複製。",
            " to start and again to stop. The text is copied.");
}

QString clickMiddleMouseToStart(AppLanguage language)
{
    // The mouse button is part of the wording, so each language is one whole sentence and nothing
    // is joined.
    return localizedLiteral(language, "点一下鼠标中键开始，说完再点一次；文字会复制。",
        "點一下滑鼠中鍵開始，說完再點一次；文字會複製。",
        "Click the middle mouse button to start, then click again. The text is copied.");
}

QString pickEngineMessage(AppLanguage language)
{
    return localizedLiteral(
        language, "选择语音识别模型", "選擇語音辨識模型", "Choose speech recognition model");
}

QString pickEngineExplanation(AppLanguage language)
{
    // Neighbouring literals without a comma between them are joined into one text, and the commas
    // separate the languages. A comma put inside a text would shift the later arguments, and the
    // blank at the end of a piece keeps two words apart.
    return localizedLiteral(language,
        "当前所选模型不支持长录音或尚未就绪。可选择已就绪的模型，或前往设置下载；新选择也会用于之后的短录音"
        "。",
        "目前所選模型不支援長錄音或尚未就緒。可選擇已就緒的模型，或前往設定下載；新選擇也會用於之後的短錄音"
        "。",
        "The selected model does not support long recording or is not ready. Choose a ready model or "
        "download "
        "one in Settings. This selection also applies to future short dictation.");
}

QString pickEngineCancel(AppLanguage language)
{
    // Uses the shared cancel wording, so a change to it belongs in SharedTexts and reaches its
    // other users too.
    return SharedTexts::cancel(language);
}

QString structuring(AppLanguage language)
{
    // Structuring and extracting are two kinds of work with their own outcomes: this one ends in
    // structureComplete or structureFailed, extracting in insightsReady or extractionFailed.
    return localizedLiteral(language, "整理中", "整理中", "Structuring");
}

QString extracting(AppLanguage language)
{
    return localizedLiteral(language, "提炼中", "提煉中", "Extracting");
}

QString structureComplete(AppLanguage language)
{
    return localizedLiteral(language, "整理完成", "整理完成", "Structure complete");
}

QString structureFailed(AppLanguage language)
{
    return localizedLiteral(language, "整理失败", "整理失敗", "Structure failed");
}

QString insightsReady(AppLanguage language)
{
    return localizedLiteral(language, "提炼完成", "提煉完成", "Insights ready");
}

QString extractionFailed(AppLanguage language)
{
    return localizedLiteral(language, "提炼失败", "提煉失敗", "Extraction failed");
}

QString openProcessedRecord(AppLanguage language)
{
    return localizedLiteral(
        language, "查看正在处理的记录", "檢視正在處理的記錄", "Open the record being processed");
}

QString downloadingUpdate(AppLanguage language)
{
    return localizedLiteral(language, "正在下载更新", "正在下載更新", "Downloading update");
}

QString updatingCaption(AppLanguage language)
{
    return localizedLiteral(language, "更新中", "更新中", "Updating");
}

QString restartCaption(AppLanguage language)
{
    // The Chinese captions describe a state, waiting for a restart, while the English one names
    // the action.
    return localizedLiteral(language, "待重启", "待重啟", "Restart");
}

QString updateCaption(AppLanguage language)
{
    return localizedLiteral(language, "更新", "更新", "Update");
}

QString cloudLibraryFound(AppLanguage language)
{
    return localizedLiteral(language, "检测到云盘中已有历史记录，开启同步即可恢复记录夹与文档。",
        "偵測到雲端硬碟中已有歷史記錄，開啟同步即可恢復記錄夾與文件。",
        "Existing records were found in your cloud drive. Turn on sync to restore your folders and notes.");
}

QString turnOnSync(AppLanguage language)
{
    // Repeats the words with which cloudLibraryFound tells the user what to do, in all three
    // languages, so reword the two together.
    return localizedLiteral(language, "开启同步", "開啟同步", "Turn on sync");
}

QString notNow(AppLanguage language)
{
    return localizedLiteral(language, "暂不", "暫不", "Not now");
}

QString syncing(AppLanguage language)
{
    // The ellipsis is the single character, not three full stops.
    return localizedLiteral(language, "正在同步…", "正在同步…", "Syncing…");
}

QString openHistory(AppLanguage language)
{
    return localizedLiteral(language, "全部历史", "全部歷史", "All history");
}

QString openHistoryHelp(AppLanguage language)
{
    return localizedLiteral(
        language, "按日历浏览全部记录", "按日曆瀏覽全部記錄", "Browse every record by calendar date");
}

} // namespace velmora::WorkbenchTexts
