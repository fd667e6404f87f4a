/*
 * Hands out the user-visible strings as stateless inline functions: the caller passes the language
 * on each call, and the function returns the matching text. Apart from cancel, which forwards to
 * the shared texts, they give localizedLiteral their wordings in a fixed order: Simplified
 * Chinese, Traditional Chinese, English. Nothing is cached here, so a window that should follow a
 * language switch has to ask again. The two configuration-file texts also fill a path, or a path
 * and a file name, into the wording once it has been picked.
 */
#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

#include <QString>

// The texts of the application's own windows, menus and alerts: the quit
// confirmations, the start-failure sheet, the Edit menu and the menu-bar
// item, in the interface language.
namespace velmora::AppTexts {

// ---- Shared buttons

inline QString cancel(AppLanguage language)
{
    // Forwarded instead of spelled out, so this button keeps the wording SharedTexts holds and
    // cannot drift from it.
    return SharedTexts::cancel(language);
}

// ---- Quitting while a dictation runs or its result is pending

inline QString recordingInProgress(AppLanguage language)
{
    return localizedLiteral(language, "正在录音", "正在錄音", "Recording in Progress");
}
inline QString recordingInProgressMessage(AppLanguage language)
{
    // The compiler joins neighbouring literals with nothing between them, so each piece carries
    // its own space: "may ", "not be " and "fully delivered." become one sentence. Only the commas
    // separate the languages; dropping one would merge two languages into a single argument.
    return localizedLiteral(language,
        "退出前会先停止录音并完成收尾（释放麦克风与会话）。未完成的转写可能无法完整交付。",
        "結束前會先停止錄音並完成收尾（釋放麥克風與工作階段）。未完成的轉寫可能無法完整交付。",
        "Velmora will stop capture and finish teardown before quitting. Incomplete transcripts may "
        "not be "
        "fully delivered.");
}
inline QString quit(AppLanguage language)
{
    // The Traditional wording for quitting is 結束, not the Simplified 退出. cancelQuit,
    // discardAndQuit, quitVelmora and the longer messages use the same term, so a change here has
    // to be carried through all of them.
    return localizedLiteral(language, "退出", "結束", "Quit");
}
inline QString resultStillProcessing(AppLanguage language)
{
    return localizedLiteral(
        language, "录音结果仍在处理中", "錄音結果仍在處理中", "Recording Result Still Processing");
}
inline QString resultStillProcessingMessage(AppLanguage language)
{
    // Explains three choices by quoting their labels, which are the texts of keepWaiting,
    // cancelQuit and discardAndQuit, in each of the three languages. Rewording one of those labels
    // means rewording this message too, or it describes a button the user cannot find.
    return localizedLiteral(language,
        "Velmora "
        "正在等待识别、整理、交付或保存完成。继续等待会在处理结束后退出；暂不退出会让应用继续运行。"
        "放弃结果并退出可能丢失尚未交付或保存的内容。",
        "Velmora "
        "正在等待辨識、整理、交付或儲存完成。繼續等待會在處理結束後結束應用程式；暫不結束會讓應用程式繼續"
        "執行。"
        "放棄結果並結束可能遺失尚未交付或儲存的內容。",
        "Velmora is waiting for recognition, processing, delivery or saving to finish. Keep Waiting "
        "quits when "
        "this finishes. Cancel Quit keeps the app running. Discard and Quit may lose content that has "
        "not been "
        "delivered or saved.");
}
inline QString keepWaiting(AppLanguage language)
{
    return localizedLiteral(language, "继续等待", "繼續等待", "Keep Waiting");
}
inline QString cancelQuit(AppLanguage language)
{
    return localizedLiteral(language, "暂不退出", "暫不結束", "Cancel Quit");
}
inline QString discardAndQuit(AppLanguage language)
{
    return localizedLiteral(language, "放弃结果并退出", "放棄結果並結束", "Discard and Quit");
}

// ---- A configuration file of the records folder after an interrupted save

// Another program's save of `path` put back in place of the one Velmora was
// making when it stopped.
inline QString configurationPutBack(AppLanguage language, const QString& path)
{
    // The path is filled in after the language is chosen, so every wording must contain %1.
    // QString::arg finds nothing to replace in a text without it, and the user would not learn
    // which file is meant.
    return localizedLiteral(language,
        "Velmora 在保存“%1”时中断。另一个程序保存的版本已放回原处，中断前在 Velmora "
        "中所做的更改可能没有保存。",
        "Velmora 在儲存「%1」時中斷。另一個程式儲存的版本已放回原處，中斷前在 Velmora "
        "中所做的變更可能沒有儲存。",
        "Velmora stopped while saving “%1”. The version another program saved is back in place, so a change "
        "made in Velmora just before may be missing.")
        .arg(path);
}
// Another program's save of `path` kept beside it as `keptAs`.
inline QString configurationKeptBeside(AppLanguage language, const QString& path, const QString& keptAs)
{
    // Passing both values to one arg call replaces %1 and %2 in a single pass. Chained calls would
    // go wrong for a path such as "a%2.json": the first call would insert it, and the second would
    // put the kept name inside the path. The Traditional text splits "%" and "2" over two
    // literals, but they are joined to "%2" at compile time, before arg runs.
    return localizedLiteral(language,
        "Velmora "
        "在保存“%1”时中断。另一个程序保存的版本已保留在同一文件夹中，名为“%2”；请比较两者，保留需要的内容。",
        "Velmora "
        "在儲存「%1」時中斷。另一個程式儲存的版本已保留在同一資料夾中，名為「%"
        "2」；請比較兩者，保留需要的內容。",
        "Velmora stopped while saving “%1”. The version another program saved is kept in the same folder as "
        "“%2”; compare the two and keep what you need.")
        .arg(path, keptAs);
}

// ---- The start-failure sheet

inline QString openDesktopSettings(AppLanguage language)
{
    return localizedLiteral(language, "打开桌面环境设置", "打開桌面環境設定", "Open Desktop Settings");
}
inline QString gotIt(AppLanguage language)
{
    return localizedLiteral(language, "知道了", "知道了", "OK");
}
inline QString microphoneNeeded(AppLanguage language)
{
    return localizedLiteral(language, "需要麦克风", "需要麥克風", "Microphone needed");
}
inline QString microphoneNeededMessage(AppLanguage language)
{
    // Like the speech-recognition and language-pack messages below, this points to the desktop's
    // settings without naming a particular desktop environment.
    return localizedLiteral(language, "在桌面环境的声音设置中开启后即可录音。",
        "在桌面環境的聲音設定中開啟後即可錄音。", "Turn it on in your desktop's sound settings to record.");
}
inline QString speechRecognitionNeeded(AppLanguage language)
{
    return localizedLiteral(language, "需要语音识别", "需要語音辨識", "Speech recognition needed");
}
inline QString speechRecognitionNeededMessage(AppLanguage language)
{
    return localizedLiteral(language, "在桌面环境设置中允许 Velmora 使用语音识别。",
        "在桌面環境設定中允許 Velmora 使用語音辨識。",
        "Allow Velmora to use speech recognition in your desktop's settings.");
}
inline QString languagePackNeeded(AppLanguage language)
{
    return localizedLiteral(language, "需要语言包", "需要語言包", "Language pack needed");
}
inline QString languagePackNeededMessage(AppLanguage language)
{
    return localizedLiteral(language, "请在桌面环境设置下载本机离线语音识别语言包。",
        "請在桌面環境設定下載本機離線語音辨識語言包。",
        "Download the on-device speech language pack in your desktop's settings.");
}
inline QString speechRecognitionUnavailable(AppLanguage language)
{
    return localizedLiteral(
        language, "语音识别暂不可用", "語音辨識暫不可用", "Speech recognition unavailable");
}
inline QString recognizerCouldNotStart(AppLanguage language)
{
    return localizedLiteral(language, "系统语音识别器未能启动，请稍后重试。",
        "系統語音辨識器未能啟動，請稍後再試。",
        "The system speech recognizer could not start. Try again shortly.");
}
inline QString microphoneUnavailable(AppLanguage language)
{
    return localizedLiteral(language, "麦克风不可用", "麥克風不可用", "Microphone unavailable");
}
inline QString notice(AppLanguage language)
{
    // Names no cause, unlike the headings above it, so it makes no claim about what the text under
    // it reports.
    return localizedLiteral(language, "提示", "提示", "Notice");
}

// ---- The Edit menu

inline QString edit(AppLanguage language)
{
    return localizedLiteral(language, "编辑", "編輯", "Edit");
}
inline QString undo(AppLanguage language)
{
    // The Traditional argument is a wording of its own, not a character conversion of the
    // Simplified one: 撤销 is paired with 還原 here, 剪切 with 剪下 in cut, and 粘贴 with 貼上 in paste.
    // Generating one from the other would lose these terms.
    return localizedLiteral(language, "撤销", "還原", "Undo");
}
inline QString redo(AppLanguage language)
{
    return localizedLiteral(language, "重做", "重做", "Redo");
}
inline QString cut(AppLanguage language)
{
    return localizedLiteral(language, "剪切", "剪下", "Cut");
}
inline QString copy(AppLanguage language)
{
    return localizedLiteral(language, "拷贝", "拷貝", "Copy");
}
inline QString paste(AppLanguage language)
{
    return localizedLiteral(language, "粘贴", "貼上", "Paste");
}
inline QString selectAll(AppLanguage language)
{
    return localizedLiteral(language, "全选", "全選", "Select All");
}

// ---- The menu-bar item's menu

inline QString openVelmora(AppLanguage language)
{
    // The ellipsis is the single character U+2026, as in settings below. A test or search that
    // types three full stops does not match this label.
    return localizedLiteral(language, "打开 Velmora…", "打開 Velmora…", "Open Velmora…");
}
inline QString copyLatestResult(AppLanguage language)
{
    return localizedLiteral(language, "复制本次录音结果", "複製本次錄音結果", "Copy latest recording result");
}
inline QString useStructuredText(AppLanguage language)
{
    return localizedLiteral(language, "采用 AI 整理稿", "採用 AI 整理稿", "Use AI Structured Text");
}
inline QString restoreRawTranscript(AppLanguage language)
{
    return localizedLiteral(language, "恢复听写原文", "恢復聽寫原文", "Restore Raw Transcript");
}
inline QString settings(AppLanguage language)
{
    return localizedLiteral(language, "设置…", "設定…", "Settings…");
}
inline QString quitVelmora(AppLanguage language)
{
    // Carries the application's name, where quit above is the bare verb; the two are separate
    // texts and change independently.
    return localizedLiteral(language, "退出 Velmora", "結束 Velmora", "Quit Velmora");
}

} // namespace velmora::AppTexts
