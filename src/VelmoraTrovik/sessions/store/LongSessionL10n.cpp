/*
 * Supplies the wording shown for long recordings, file imports, resuming and transcript clean-up.
 * Functions that take an AppLanguage pass Simplified Chinese, Traditional Chinese and English
 * literals, in that order, to localizedLiteral; messages without that parameter are worded in
 * Simplified Chinese. Percentages come from completionPercent, disk sizes from diskSpaceText and
 * engine labels from engineName, so a change there reaches each text built on them.
 * liveSegmentFailure works the other way round, starting from a stored message and finding its
 * translation. Nothing here keeps changing state, so calls need no order.
 */
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velmora::LongSessionL10n {

// Without a language parameter the text is the same under every app language; translating it would
// mean changing the signature and its callers.
QString fileSlicerDurationUnreadable()
{
    return QStringLiteral("无法读取音频时长");
}

QString fileSlicerNoSlices()
{
    return QStringLiteral("音频切片结果为空");
}

QString fileSlicerNoAudioTrack()
{
    return QStringLiteral("音频无音轨");
}

QString fileSlicerExistingSliceKept(const QString& fileName)
{
    // The file name is appended after the full-width colon exactly as passed, so the caller
    // decides between a bare name and a path.
    return QStringLiteral("无法安全替换已有音频分片，已保留原文件：") + fileName;
}

QString fileSlicerEmptyPcm()
{
    return QStringLiteral("切片 PCM 为空");
}

QString fileSlicerExportRangeTooShort()
{
    return QStringLiteral("导出区间过短");
}

QString continuationEmptyOriginal(AppLanguage lang)
{
    return localizedLiteral(lang, "原记录没有可继续录音的文字。", "原記錄沒有可繼續錄音的文字。",
        "Original record has no text to continue recording onto.");
}

QString continuationAlreadyActive(AppLanguage lang)
{
    return localizedLiteral(lang, "这条记录已有尚未结束的续录。", "這筆記錄已有尚未結束的續錄。",
        "This record already has an unfinished continuation recording.");
}

// The wording promises that existing text was kept, so it fits only a path that has left the
// stored transcript untouched.
QString continuationSourceChanged(AppLanguage lang)
{
    return localizedLiteral(lang, "原文在续录期间发生了变化，已保留现有内容，请重新打开记录。",
        "原文在續錄期間發生了變化，已保留現有內容，請重新開啟記錄。",
        "The transcript changed while continuing recording. Existing text was kept; reopen the record.");
}

QString continuationInvalidSegment(AppLanguage lang)
{
    return localizedLiteral(lang, "续录片段不能覆盖原有记录。", "續錄片段不能覆蓋原有記錄。",
        "A continuation segment cannot overwrite the original record.");
}

QString sessionRecordDateInvalid(AppLanguage lang)
{
    return localizedLiteral(lang, "无法保存录音记录：其中有无效的日期。",
        "無法儲存錄音記錄：其中有無效的日期。",
        "Could not save the session record: one of its dates is not valid.");
}

// ---- Generation provenance and titles in the manifest ----

QString provenanceSessionMismatch()
{
    return QStringLiteral("生成记录与当前会话不一致，已停止发布。");
}

QString provenanceSinkFailure()
{
    return QStringLiteral("生成记录写入失败，已停止发布。");
}

QString newNoteTitle(AppLanguage lang)
{
    return localizedLiteral(lang, "新笔记", "新筆記", "New note");
}

// Gathers the untitled names of several languages in one list, so a title can be recognised
// whatever language it was created in. The titles from newNoteTitle() are not among them.
QStringList untitledRecordTitles()
{
    return { QStringLiteral("未命名笔记"), QStringLiteral("未命名筆記"), QStringLiteral("未命名"),
        QStringLiteral("Untitled"), QStringLiteral("Untitled Note") };
}

QString structuredTextEmpty(AppLanguage lang)
{
    return localizedLiteral(lang, "整理稿为空，无法替换原文。", "整理稿為空，無法取代原文。",
        "The structured text is empty, so it can’t replace the transcript.");
}

QString engineUnavailableForLongRecording(AppLanguage lang)
{
    // The English text is two adjacent literals joined by the compiler; the space before the break
    // is what separates "Speech" from "Recognition".
    return localizedLiteral(lang, "所选模型暂不能用于长录音，请在语音识别设置中下载或重新选择。",
        "所選模型暫不能用於長錄音，請在語音辨識設定中下載或重新選擇。",
        "The selected model is unavailable for long recording. Download or select a model in Speech "
        "Recognition settings.");
}

// ---- Memory pressure during a live session ----

QString memoryPressureWarningStatus()
{
    // Says that local warm-up has been paused, so it belongs to the warning level; the critical
    // level has its own text below, and an actual stop uses memoryPressureEmergencyStopped().
    return QStringLiteral("内存紧张，已暂停本地整理预热");
}

QString memoryPressureCriticalStatus()
{
    return QStringLiteral("内存压力较高，正在保护录音");
}

// Tells the user both that recording has stopped and that the transcript was kept, so it should be
// shown only once both are true.
QString memoryPressureEmergencyStopped(AppLanguage lang)
{
    return localizedLiteral(lang, "系统内存压力持续紧张，已安全停止录音；原文已保留。",
        "系統記憶體壓力持續緊張，已安全停止錄音；原文已保留。",
        "System memory pressure stayed critical. Recording stopped safely; your transcript was kept.");
}

// ---- Session status line ----

QString statusIdle(AppLanguage lang)
{
    // The Traditional Chinese text differs in vocabulary as well as characters (本地 becomes 本機, 空闲
    // becomes 閒置), so a new text needs its own wording rather than a character conversion.
    return localizedLiteral(lang, "空闲。开始后将边录边分段转写（本地引擎）。",
        "閒置。開始後將邊錄邊分段轉寫（本機引擎）。",
        "Idle. Recording will stream text via local segment transcription.");
}

QString statusRecording(AppLanguage lang)
{
    return localizedLiteral(lang, "录音中 · 正在边录边分段转写。", "錄音中 · 正在邊錄邊分段轉寫。",
        "Recording · transcribing segment by segment.");
}

QString statusPaused(AppLanguage lang)
{
    return localizedLiteral(lang, "已暂停 · 点击继续恢复录音。", "已暫停 · 點擊繼續恢復錄音。",
        "Paused · tap resume to continue.");
}

QString statusDraining(AppLanguage lang)
{
    return localizedLiteral(lang, "已停止，正在收尾…", "已停止，正在收尾…", "Stopped — finishing…");
}

QString statusSessionEnded(AppLanguage lang)
{
    return localizedLiteral(lang, "本段会话已结束。", "本段工作階段已結束。", "Session ended.");
}

// ---- Live drain progress ----

qint64 completionPercent(qint64 done, qint64 total)
{
    // Covers zero and negative totals before the division and before std::clamp, whose upper bound
    // must not lie below its lower one. One item has no partial progress, so it reads 0 or 100.
    if (total <= 1)
        return done > 0 ? 100 : 0;
    const qint64 clamped = std::clamp<qint64>(done, 0, total);
    return std::llround(static_cast<double>(clamped) / static_cast<double>(total) * 100.0);
}

QString drainQueueProgress(AppLanguage lang, qint64 done, qint64 remaining)
{
    // The queue knows what is left rather than a total, so the total is the sum: 3 done and 1
    // remaining give 3 of 4, "75%". An empty queue with nothing done reads 0%.
    const QString percent = QString::number(completionPercent(done, done + remaining));
    return localizedLiteral(lang, "转写中 · 已完成 ", "轉寫中 · 已完成 ", "Transcribing · ") + percent
        + localizedLiteral(lang, "%", "%", "% complete");
}

QString transcribedChars(AppLanguage lang, qint64 n)
{
    const QString count = QString::number(n);
    // English puts the count first, so its prefix is empty: 120 gives "120 chars so far — shown
    // above", while the Chinese texts wrap the number on both sides.
    return localizedLiteral(lang, "已转写 ", "已轉寫 ", "") + count
        + localizedLiteral(
            lang, " 字，内容实时显示在上方", " 字，內容即時顯示在上方", " chars so far — shown above");
}

// ---- Segment recognition ----

QString voicedEmptyRetry(AppLanguage lang)
{
    // Used for a segment that has sound but gave no text; the language mismatch has its own
    // message below, so the user can tell the two retries apart.
    return localizedLiteral(lang, "有声音，但这一段没有返回文字，正在重试识别…", "有聲音，但這一段沒有傳回文字，正在重試辨識…",
        "Audio detected, but no text was returned. Retrying recognition…");
}

QString languagePolicyRetry(AppLanguage lang)
{
    return localizedLiteral(lang, "这一段的识别语言异常，正在用同一段音频重新识别…",
        "這一段的辨識語言異常，正在用同一段音訊重新辨識…", "The recognition language was unexpected. Retrying the same audio…");
}

// ---- Engine picker ----

QString engineName(LongSessionEngine engine)
{
    // There is no default case, so a compiler that checks enum switches can point out an engine
    // added later. Whisper leaves the switch and takes the final return, which also gives any
    // other value a name.
    switch (engine) {
    case LongSessionEngine::qwen3Asr:
        return QStringLiteral("Qwen3-ASR");
    case LongSessionEngine::whisper:
        break;
    }
    return QStringLiteral("Whisper");
}

QString pickEngineDownloadLabel(AppLanguage lang, LongSessionEngine engine)
{
    // The engine name is the same in all languages and only the suffix is translated, for example
    // "Whisper (Download…)".
    return engineName(engine) + localizedLiteral(lang, "（前往下载）", "（前往下載）", " (Download…)");
}

// ---- Stored sessions: opening, edits, notes and continuing ----

QString fileIncomplete(AppLanguage lang, qint64 done, qint64 total)
{
    // The percent sign is part of the value here, unlike in drainQueueProgress(), where the
    // translated suffix brings it: 3 of 4 gives "Incomplete · 75%".
    const QString percent = QString::number(completionPercent(done, total)) + u'%';
    return localizedLiteral(lang, "转写未完成 · ", "轉寫未完成 · ", "Incomplete · ") + percent;
}

QString historicalImportResumable(AppLanguage lang)
{
    return localizedLiteral(lang, "该上传转写未完成，已恢复已落盘原文；可继续转写未覆盖片段。",
        "該上傳轉寫未完成，已恢復已落盤原文；可繼續轉寫未覆蓋片段。",
        "Incomplete file transcription restored; you can resume uncovered slices.");
}

QString historicalImportSourceAudioMissing(AppLanguage lang)
{
    // Same three texts as fileResumeSourceMissing(); change both together to keep the wording
    // alike wherever a resume finds no source audio.
    return localizedLiteral(lang, "无法续传：缺少源音频（旧会话未保留文件）。已保留原文，不会标为完成。",
        "無法續傳：缺少源音訊（舊工作階段未保留檔案）。已保留原文，不會標為完成。",
        "Cannot resume: source audio missing (legacy session). Transcript kept; not marked complete.");
}

QString structureSourceStale()
{
    return QStringLiteral("原文已更新，整理稿尚未更新。");
}

QString retryContinuationSaveFirst()
{
    return QStringLiteral("请先重试保存本次续录。");
}

QString liveSegmentsNotYetWritten()
{
    return QStringLiteral("当前录音仍有未写入磁盘的内容，请稍后重试。");
}

QString transcriptNotYetSavable(AppLanguage lang)
{
    return localizedLiteral(lang, "当前原文尚不可保存，请等待转写完整完成。", "目前原文尚不可儲存，請等待轉寫完整完成。",
        "This transcript cannot be saved until transcription is complete.");
}

QString transcriptSaveFailed(AppLanguage lang)
{
    return localizedLiteral(lang, "原文保存失败", "原文儲存失敗", "Could not save transcript");
}

// ---- Live capture and segment delivery ----

QString backlog(AppLanguage lang, qint64 p95, qint64 limit)
{
    const QString p = QString::number(p95);
    const QString l = QString::number(limit);
    // Only the words around the numbers are translated. A P95 of 12 and a limit of 10 give
    // "Backlog: P95 12s (segment 10s)"; both values are printed as seconds without conversion.
    return localizedLiteral(lang, "识别积压：P95 ", "辨識積壓：P95 ", "Backlog: P95 ") + p
        + localizedLiteral(lang, " 秒（段长 ", " 秒（段長 ", "s (segment ") + l
        + localizedLiteral(lang, " 秒）", " 秒）", "s)");
}

QString liveAudioWriteFailed(AppLanguage lang)
{
    return localizedLiteral(lang, "录音保存失败，转写可能缺一段", "錄音儲存失敗，轉寫可能缺一段",
        "Audio write failed; transcript may be missing a part");
}

// ---- Transcript clean-up of one chunk ----

QString structureChunkCancelled()
{
    return QStringLiteral("已取消");
}

QString structureChunkEmpty()
{
    return QStringLiteral("整理结果为空，已保留原文");
}

QString structureChunkLanguageMismatch()
{
    return QStringLiteral("整理结果语言与原文不一致，已保留原文");
}

QString structureChunkFailedHeader(AppLanguage lang, const QString& reason)
{
    // The reason stands between translated brackets and is not translated itself, so an English
    // header can enclose a reason in another language.
    return localizedLiteral(lang, "【整理失败：", "【整理失敗：", "[Organize failed: ") + reason
        + localizedLiteral(lang, "】", "】", "]");
}

// ---- File import: staging, set-up and session housekeeping ----

QString importWhileLiveActive(AppLanguage lang)
{
    // Same texts as fileImportBusy(), so an edit to one belongs in the other too.
    return localizedLiteral(lang, "录音或收尾进行中，请结束后再导入文件", "錄音或收尾進行中，請結束後再匯入檔案",
        "Finish recording or drain before importing a file");
}

QString errUnsupportedType(AppLanguage lang, const QString& list)
{
    // The list is appended unchanged; separators and order are up to the caller.
    return localizedLiteral(lang, "不支持的文件类型。请使用：", "不支援的檔案類型。請使用：", "Unsupported file type. Use: ")
        + list;
}

QString preparingAudio(AppLanguage lang)
{
    return localizedLiteral(lang, "正在准备音频…", "正在準備音訊…", "Preparing audio…");
}

QString fileTranscriptionCancelled(AppLanguage lang)
{
    return localizedLiteral(
        lang, "已取消 · 已落盘原文已保留", "已取消 · 已落盤原文已保留", "Cancelled · saved transcript kept");
}

QString fileImportCancelled(AppLanguage lang)
{
    return localizedLiteral(lang, "已取消", "已取消", "Cancelled");
}

QString errReadAudioFile(AppLanguage lang)
{
    return localizedLiteral(lang, "无法读取音频文件", "無法讀取音訊檔案", "Could not read audio file");
}

QString diskSpaceText(qint64 bytes)
{
    // Clamps a negative size to 0, then formats with one decimal in powers of 1000: 1500000 bytes
    // give "1.5 MB". The fixed English locale keeps the number format and unit names the same in
    // all app languages.
    return QLocale(QLocale::English)
        .formattedDataSize(std::max<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

QString errImportDiskFull(AppLanguage lang, qint64 needed, qint64 available)
{
    // In each language %1 is the space needed and %2 the space available; a translation may move
    // the markers but must not exchange them.
    return localizedLiteral(lang,
        "磁盘空间不足：导入这个文件约需 %1 可用空间，当前可用 %2。请释放空间后重试。",
        "磁碟空間不足：匯入這個檔案約需 %1 可用空間，目前可用 %2。請釋放空間後重試。",
        "The disk is full: importing this file needs about %1 of free space, %2 is available. Free up "
        "space and try again.")
        .arg(diskSpaceText(needed), diskSpaceText(available));
}

QString errTranscriptDiskFull(AppLanguage lang, qint64 needed, qint64 available)
{
    // Takes the same markers as the import message but adds that the transcript saved so far is
    // kept, since this one concerns a transcription already under way.
    return localizedLiteral(lang, "磁盘空间不足：保存转写约需 %1 可用空间，当前可用 %2。已保存的原文已保留。",
        "磁碟空間不足：儲存轉寫約需 %1 可用空間，目前可用 %2。已儲存的原文已保留。",
        "The disk is full: saving the transcript needs about %1 of free space, %2 is available. The "
        "transcript saved so far is kept.")
        .arg(diskSpaceText(needed), diskSpaceText(available));
}

// ---- File transcription: slice queue, slice recognition, resume and finalisation ----

QString fileProgress(AppLanguage, qint64 done, qint64 total)
{
    // The language parameter is unnamed because digits and a percent sign read the same in all of
    // them; 1 of 4 gives "25%".
    return QString::number(completionPercent(done, total)) + u'%';
}

QString fileProgressPercentLabel(AppLanguage, qint64 done, qint64 total)
{
    return QString::number(completionPercent(done, total)) + u'%';
}

QString transcriptionStatusTitle(AppLanguage lang)
{
    return localizedLiteral(lang, "转写中", "轉寫中", "Transcribing");
}

QString fileSliceAbnormalRetry(AppLanguage lang)
{
    return localizedLiteral(lang, "当前片段识别异常，正在自动重试…", "目前片段辨識異常，正在自動重試…",
        "This segment produced abnormal output; retrying…");
}

QString fileSliceLanguageRetry(AppLanguage lang)
{
    // Same wording as languagePolicyRetry() for live segments; keep the two in step.
    return localizedLiteral(lang, "这一段的识别语言异常，正在用同一段音频重新识别…",
        "這一段的辨識語言異常，正在用同一段音訊重新辨識…",
        "The recognition language was unexpected. Retrying the same audio…");
}

QString fileSliceNoEngine(AppLanguage lang)
{
    return localizedLiteral(lang, "未选择识别引擎", "未選擇辨識引擎", "No recognition engine selected");
}

QString fileSliceWhisperNotInstalled(AppLanguage lang)
{
    // The Simplified Chinese text equals an entry in liveSegmentFailure(), so it can be translated
    // there when it arrives as a stored message.
    return localizedLiteral(lang, "Whisper 模型未安装", "Whisper 模型未安裝", "Whisper model not installed");
}

QString fileSliceQwenNotReady(AppLanguage lang)
{
    return localizedLiteral(lang, "语音模型尚未就绪，请先在设置中完成模型下载",
        "語音模型尚未就緒，請先在設定中完成模型下載",
        "Speech model is not ready. Finish downloading it in Settings first.");
}

QString fileSliceModelFailed(AppLanguage lang)
{
    return localizedLiteral(lang, "模型识别失败（可能格式不兼容或音频损坏）。可换 WAV/M4A 重试，或改用 Whisper。",
        "模型辨識失敗（可能格式不相容或音訊損壞）。可換 WAV/M4A 重試，或改用 Whisper。",
        "Model recognition failed (format or corrupt audio). Try WAV/M4A, or switch to Whisper.");
}

QString fileSliceProcessFailed(AppLanguage lang)
{
    return localizedLiteral(lang, "识别进程启动失败或超时。请确认环境可用后重试。",
        "辨識程序啟動失敗或逾時。請確認環境可用後重試。",
        "Recognition process failed to start or timed out. Check the environment and retry.");
}

QString fileSliceWhisperFailed(AppLanguage lang)
{
    // Longer than the short Whisper failure listed in liveSegmentFailure(), whose comparison takes
    // whole strings, so this text is not matched there.
    return localizedLiteral(lang, "Whisper 转写失败，请检查音频格式。", "Whisper 轉寫失敗，請檢查音訊格式。",
        "Whisper transcription failed. Check the audio format.");
}

// Translates a stored failure message by looking up its Simplified Chinese wording. The first
// column is therefore a key as well as a text: editing it stops messages already stored with the
// old wording from being recognised.
QString liveSegmentFailure(AppLanguage lang, const QString& stored)
{
    struct Worded {
        const char* zhCN;
        const char* zhTW;
        const char* en;
    };
    // Built once and only read afterwards. A new failure needs a row here with its exact stored
    // wording, otherwise it is shown untranslated.
    static const Worded kFailures[] = {
        { "识别已取消", "辨識已取消", "Recognition was cancelled" },
        { "识别调度失败", "辨識排程失敗", "Recognition could not be scheduled" },
        { "内部错误", "內部錯誤", "Internal error" },
        { "未选择引擎", "未選擇引擎", "No recognition engine is selected" },
        { "Whisper 模型未安装", "Whisper 模型未安裝", "The Whisper model is not installed" },
        { "Whisper 转写失败", "Whisper 轉寫失敗", "Whisper transcription failed" },
        { "模型识别失败", "模型辨識失敗", "The model could not recognise the audio" },
        { "所选模型不可用", "所選模型無法使用", "The selected model is not available" },
        { "冷启动转写失败", "冷啟動轉寫失敗", "Transcription failed while the model was starting" },
        { "识别输出异常", "辨識輸出異常", "The recognition output was abnormal" },
        { "输出触及 token 上限", "輸出觸及 token 上限", "The output reached the token limit" },
    };
    for (const Worded& failure : kFailures) {
        // The whole string must match, case and punctuation included; "识别已取消" is found, the same
        // text with a full stop is not.
        if (stored == QString::fromUtf8(failure.zhCN))
            return localizedLiteral(lang, failure.zhCN, failure.zhTW, failure.en);
    }
    // An unlisted message is returned as stored, whatever the language, so its details still reach
    // the user.
    return stored;
}

QString fileImportBusy(AppLanguage lang)
{
    return localizedLiteral(lang, "录音或收尾进行中，请结束后再导入文件", "錄音或收尾進行中，請結束後再匯入檔案",
        "Finish recording or drain before importing a file");
}

QString fileResumeSourceMissing(AppLanguage lang)
{
    return localizedLiteral(lang, "无法续传：缺少源音频（旧会话未保留文件）。已保留原文，不会标为完成。",
        "無法續傳：缺少源音訊（舊工作階段未保留檔案）。已保留原文，不會標為完成。",
        "Cannot resume: source audio missing (legacy session). Transcript kept; not marked complete.");
}

QString fileResumeNothingLeft(AppLanguage lang)
{
    // Covers two outcomes in one text: the timeline is already covered, or no plan for the gaps
    // could be made. The caller cannot tell the user which one applied.
    return localizedLiteral(lang, "没有可续传的片段（时间轴已覆盖或无法规划缺口）。",
        "沒有可續傳的片段（時間軸已覆蓋或無法規劃缺口）。",
        "Nothing left to resume (coverage full or no gap plan).");
}

QString fileTranscriptionComplete(AppLanguage lang)
{
    // The 100% is part of the literal and not calculated, so only a finished transcription should
    // use this text.
    return localizedLiteral(lang, "转写完成 · 100%", "轉寫完成 · 100%", "Complete · 100%");
}

QString fileIncompleteAbnormalSlice(AppLanguage lang, qint64 done, qint64 total)
{
    const QString percent = QString::number(completionPercent(done, total));
    // The sentence is split around the number, and the last piece supplies the percent sign and
    // closing bracket: 3 of 4 ends in "(75%). You can resume."
    return localizedLiteral(lang, "有一段识别异常，已跳过；转写未完成（",
               "有一段辨識異常，已跳過；轉寫未完成（",
               "One segment produced abnormal output and was skipped; transcription is incomplete (")
        + percent + localizedLiteral(lang, "%），可继续转写", "%），可繼續轉寫", "%). You can resume.");
}

// ---- Transcript clean-up run ----

QString structureChunkKeptMarker(int position)
{
    // Prints the position as given, with no offset added, so callers holding zero-based indexes
    // must add one for the text to count from 1.
    return QStringLiteral("【第 ") + QString::number(position) + QStringLiteral(" 段整理未完成，以下保留原文】");
}

QString structureProcessedChunks(AppLanguage lang, qint64 current, qint64 total)
{
    const QString percent = QString::number(completionPercent(current, total));
    // Word order differs by language: 1 of 2 gives "50% processed" in English, where the prefix is
    // empty, and "已处理 50%" in Simplified Chinese.
    return localizedLiteral(lang, "已处理 ", "已處理 ", "") + percent
        + localizedLiteral(lang, "%", "%", "% processed");
}

QString structurePartial(AppLanguage lang, qint64 ok, qint64 total)
{
    return localizedLiteral(lang, "部分完成 · ", "部分完成 · ", "Partial · ")
        + QString::number(completionPercent(ok, total)) + u'%';
}

QString structureChunkProgressStatus(AppLanguage lang, qint64 current, qint64 total)
{
    // With fewer than two chunks the percentage could only be 0 or 100, so it is left out. With
    // more, 2 of 5 gives "Structuring 40%".
    if (total < 2)
        return localizedLiteral(lang, "整理中…", "整理中…", "Structuring…");
    return localizedLiteral(lang, "整理中 ", "整理中 ", "Structuring ")
        + QString::number(completionPercent(current, total)) + u'%';
}

QString structureProgressTitle(AppLanguage lang)
{
    return localizedLiteral(lang, "正在整理", "正在整理", "Preparing draft");
}

QString structureFailed(AppLanguage lang)
{
    return localizedLiteral(
        lang, "整理失败 · 原文未受影响", "整理失敗 · 原文未受影響", "Structure failed · transcript unchanged");
}

QString structureCompleted(AppLanguage lang, const QString& providerId)
{
    // The provider id is shown as received, after a separator common to all languages.
    return localizedLiteral(lang, "整理完成", "整理完成", "Structure complete") + QStringLiteral(" · ") + providerId;
}

QString structureCleanPartial(AppLanguage lang, qint64 failed)
{
    // Shows a count of sections, not a percentage, so a value of 2 reads "Cleaned · 2 section(s)
    // kept…".
    const QString n = QString::number(failed);
    return localizedLiteral(lang, "已完成整理 · 其中 ", "已完成整理 · 其中 ", "Cleaned · ") + n
        + localizedLiteral(lang, " 段因模型改写过大已保留基础整理原文", " 段因模型改寫過大已保留基礎整理原文",
            " section(s) kept baseline transcript to prevent over-editing");
}

QString structureRunning()
{
    return QStringLiteral("整理中…");
}

QString structureCancelled()
{
    return QStringLiteral("已取消");
}

QString structureSkipped()
{
    return QStringLiteral("已跳过");
}

QString structureTooShort(qint64 count, qint64 threshold)
{
    // Only reports the comparison and does not make it: the caller must already know that the
    // count is at or below the threshold. Counts of 12 and 20 print "12≤20".
    return QStringLiteral("原文过短（") + QString::number(count) + QStringLiteral("≤") + QString::number(threshold)
        + QStringLiteral(" 字），已跳过整理");
}

QString structureStoreMissing()
{
    return QStringLiteral("当前会话未完成持久化绑定，已停止整理。");
}

QString structureFailedChunks(const QList<int>& positions)
{
    QStringList numbers;
    // Keeps the caller's order and any duplicates: 2 and 5 give "失败段：2, 5". An empty list leaves
    // the label alone, so check for failures first.
    for (const int position : positions)
        numbers.append(QString::number(position));
    return QStringLiteral("失败段：") + numbers.join(QStringLiteral(", "));
}

QString structureFailedChunkReasons(const std::map<int, QString>& reasons)
{
    QStringList entries;
    // std::map iterates by ascending key, so the reasons come out in chunk order however they were
    // added. Entries are joined without a trailing separator, and an empty map gives an empty
    // string.
    for (const auto& [position, reason] : reasons)
        entries.append(QStringLiteral("第 ") + QString::number(position) + QStringLiteral(" 段：") + reason);
    return entries.join(QStringLiteral("；"));
}

QString structureRetryWithLargerModel()
{
    // The enclosing brackets make this a hint to append to another message rather than a sentence
    // of its own.
    return QStringLiteral("（可在设置中为长录音选用更大规格的模型后重试）");
}

QString structureBlockedWhileLive(AppLanguage lang)
{
    return localizedLiteral(
        lang, "录音转写结束后可整理", "錄音轉寫結束後可整理", "Structure after transcription finishes");
}

QString structureNothingToClean(AppLanguage lang)
{
    return localizedLiteral(lang, "暂无原文可整理", "暫無原文可整理", "No transcript to structure");
}

QString structureMissesContinuation(AppLanguage lang)
{
    return localizedLiteral(
        lang, "尚未包含本次续录", "尚未包含本次續錄", "Does not yet include this recording");
}

QString provenanceRecorderUnavailable(const QString& operation)
{
    // The operation name runs straight into the sentence with no separator, so it must be passed
    // in a form that reads well directly before it.
    return operation + QStringLiteral("生成记录不可用，已停止发布。");
}

} // namespace velmora::LongSessionL10n
