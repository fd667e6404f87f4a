#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <map>
#include <optional>

namespace velmora {
class Calendar;
enum class LongSessionEngine;
enum class LongSessionInsightKind;
enum class LongSessionPromptPurpose;
struct LongSessionCloudRollingProgress;
struct LongSessionHistoryBackgroundActivity;
struct MeetingProgressStage;
}

// Texts of the long session that depend on values, the rules for session
// titles, and the messages of the file import. Pure; safe from any thread.
namespace velmora::LongSessionL10n {

// Session titles. A new session is named by a word and its start time
// ("Recording 3/7 09:05"); such titles, and placeholders a user may have
// typed ("Untitled", "新录音 2"), carry no meaning of their own, so an AI
// title may replace them and lists may show the date instead.

// The title of a manual note, and of a session with no title of its own and
// no source file name: "会话 " / "工作階段 " / "Session " and the start stamp.
// The stamp is month/day without leading zeros and a 24-hour time, in the
// system time zone.
QString defaultNeutralSessionTitle(AppLanguage lang, const QDateTime& date);
// The title of a new live recording: "录音 " / "錄音 " / "Recording " and the
// start stamp.
QString defaultLiveTitle(AppLanguage lang, const QDateTime& date);
// A title the store could not save: "无法保存标题，已保留原标题。" /
// "無法儲存標題，已保留原標題。" / "Could not save the title; the previous
// title is kept."
QString errSaveSessionTitle(AppLanguage lang);

// Whether `title` is exactly, to the character, one of the six default
// titles (both kinds, all three languages) for `date` read in `calendar`.
// False for an invalid date.
bool isBuiltInTimestampedSessionTitle(const QString& title, const QDateTime& date, const Calendar& calendar);

// Whether a title carries no meaning and may be replaced: none, blank, a
// default title for `date` (when given), or, trimmed, a placeholder word
// ("录音", "未命名", "New Recording", "Untitled note", … in any letter case)
// followed by nothing but white space, digits and the marks : ： . - / ·
// ( ) （ ） #.
bool isMeaninglessDefaultSessionTitle(
    const std::optional<QString>& title, const std::optional<QDateTime>& date, const Calendar& calendar);

// The refusals of a continuation recording.
QString continuationEmptyOriginal(AppLanguage lang);
QString continuationAlreadyActive(AppLanguage lang);
QString continuationSourceChanged(AppLanguage lang);
QString continuationInvalidSegment(AppLanguage lang);
// The engine chosen for long recording cannot run (not installed or not usable).
QString engineUnavailableForLongRecording(AppLanguage lang);
// A session record that could not be saved because one of its dates is not valid.
QString sessionRecordDateInvalid(AppLanguage lang);

// The home page's greeting for the hour of `date` in `calendar`: morning from
// 5 to 10, noon from 11 to 13, afternoon from 14 to 17, evening otherwise.
QString homeGreeting(AppLanguage lang, const QDateTime& date, const Calendar& calendar);
// The home page's statistics line; both counts come formatted.
QString homeStatsInline(AppLanguage lang, const QString& characters, const QString& total);

// One key of a shortcut hint: what is drawn on the keycap and what a screen
// reader says for it.
struct HomeKeycap {
    QString symbol;
    QString spoken;

    bool operator==(const HomeKeycap&) const = default;

    // `spoken` "|" `symbol`.
    QString id() const;

    // The keycap of one display key of a shortcut (trimmed): the modifier
    // names and symbols (⌘ ⇧ ⌥ ⌃) show and read as the PC keyboard's
    // "Super", "Shift", "Alt", "Ctrl" in every language; Space is "Space" in
    // English and "空格" in Chinese; Fn stays "Fn"; any other key stands for
    // itself.
    static HomeKeycap fromDisplayKey(const QString& key, AppLanguage lang);
};

// The name of the middle mouse button as a shortcut's key.
QString middleMouseKey(AppLanguage lang);

inline size_t qHash(const HomeKeycap& keycap, size_t seed = 0)
{
    return qHashMulti(seed, keycap.symbol, keycap.spoken);
}

// One usage tip: the words before the keys, the keys, the words after.
struct HomeTip {
    QString leading;
    QList<HomeKeycap> keys;
    QString trailing;

    bool operator==(const HomeTip&) const = default;

    // `leading` "|" the keys' identities joined by "+" "|" `trailing`.
    QString id() const;

    // `leading`, the spoken keys joined by single spaces, `trailing`.
    QString accessibilityLabel() const;
};

// The usage tips of the home page, in order. With a shortcut set
// (`shortcutKeys` not empty) they begin with the short-dictation tip, whose
// words follow the trigger (hold to talk, else the middle mouse button's
// click, else a key press), the auto-paste tip and the tip on using the
// shortcut from other applications; while the shortcut is not the middle
// mouse button, a tip then suggests `middleMouseKey` as the shortcut. The
// four general tips (import, move to folder, returning home, folder
// keywords) always follow.
QList<HomeTip> homeUsageTips(AppLanguage lang, const QList<HomeKeycap>& shortcutKeys, bool holdToTalk,
    bool isMiddleMouse, const HomeKeycap& middleMouseKey);

// The short action hint shown after the shortcut's keys, by the same trigger
// order.
QString homeShortcutActionHint(AppLanguage lang, bool holdToTalk, bool isMiddleMouse);

// ---- Insight structure modes ----
// The names of the model calls that write rolling insights, their overviews
// and the final meeting notes.

QString insightsModeName(AppLanguage lang); // "观点" / "觀點" / "Insights"
QString rollingInsightModeName(AppLanguage lang); // "滚动观点" / "滾動觀點" / "Rolling insight"
QString personalReflectionsModeName(AppLanguage lang); // "个人想法" / "個人想法" / "Personal reflections"
QString insightSummaryModeName(AppLanguage lang); // "观点总览" / "觀點總覽" / "Insight summary"
QString personalReviewModeName(AppLanguage lang); // "个人回顾" / "個人回顧" / "Personal review"
QString finalMeetingNotesModeName(AppLanguage lang); // "会后笔记" / "會後筆記" / "Final meeting notes"

// ---- File import slicer ----
// These messages are in Simplified Chinese whatever the interface language.

QString fileSlicerDurationUnreadable(); // "无法读取音频时长"
QString fileSlicerNoSlices(); // "音频切片结果为空"
QString fileSlicerNoAudioTrack(); // "音频无音轨"
// A slice file that was in the way and that the deletion gate kept.
QString fileSlicerExistingSliceKept(const QString& fileName);
QString fileSlicerEmptyPcm(); // "切片 PCM 为空"
QString fileSlicerExportRangeTooShort(); // "导出区间过短"

// ---- Analysis repository errors ----

// Each payload is appended unchanged.
QString analysisActivationFailed(AppLanguage lang, const QString& message);
QString analysisArchiveWriteFailed(AppLanguage lang, const QString& message);
QString analysisInvalidSession(AppLanguage lang);
QString analysisInvalidRun(AppLanguage lang);
QString analysisSourceRevisionMismatch(AppLanguage lang);

// ---- Meeting insight filter ----

// Chip titles.
QString meetingFilterAllByTopic(AppLanguage lang); // "按议题全览" / "按議題全覽" / "By topic"
QString meetingFilterDecisionsOnly(AppLanguage lang); // "仅看决策" / "僅看決策" / "Decisions"
QString meetingFilterActionsAndPending(
    AppLanguage lang); // "待办与待确认" / "待辦與待確認" / "Actions & open"
// What the panel says when a filter leaves no card.
QString meetingFilterAllByTopicEmpty(AppLanguage lang);
QString meetingFilterDecisionsOnlyEmpty(AppLanguage lang);
QString meetingFilterActionsAndPendingEmpty(AppLanguage lang);

// ---- Generation provenance and titles in the manifest ----

// The refusals of a provenance line; the same text in every language.
QString provenanceSessionMismatch(); // "生成记录与当前会话不一致，已停止发布。"
QString provenanceSinkFailure(); // "生成记录写入失败，已停止发布。"
// The title of a new note: "新笔记" / "新筆記" / "New note".
QString newNoteTitle(AppLanguage lang);
// The fixed titles of a record nobody named, in this order: "未命名笔记",
// "未命名筆記", "未命名", "Untitled", "Untitled Note".
QStringList untitledRecordTitles();
// A structured text that is blank cannot become the transcript.
QString structuredTextEmpty(AppLanguage lang);

// ---- Session history ----

// The plain word history lists show for a session that has only a default
// title: "录音" / "錄音" / "Recording".
QString historyRecordingWord(AppLanguage lang);
// What a history row and the opened session say of a session whose manifest
// cannot be read, beside its transcript: "无法读取这条记录" / "無法讀取這筆記錄"
// / "This session could not be read".
QString historySessionUnreadable(AppLanguage lang);
// What a history card and the opened session say of a folder copied from
// another record's folder: "这是另一条记录的文件夹副本，不会单独保存为记录，只能只读查看原文" /
// "這是另一筆記錄的資料夾副本，不會單獨儲存為記錄，只能唯讀檢視原文" / "This folder is a
// copy of another record's folder. It is not kept as a record of its own:
// its transcript opens read-only".
QString historyCopiedFolder(AppLanguage lang);
// What an opened session says when its transcript could not be read whole
// and only its beginning shows, read-only: "无法读取完整原文，仅显示开头，不能编辑：" /
// "無法讀取完整原文，僅顯示開頭，不能編輯：" / "The whole transcript could not be
// read. Only its beginning is shown, and it cannot be edited: " + the read
// error.
QString historyTranscriptHeadOnly(AppLanguage lang, const QString& detail);

// The visible character count after a history row's title: "· n 字" /
// "· n chars".
QString charCount(AppLanguage lang, qint64 n);
// `duration` after "本次 " / "This recording ", or after "累计 " / "累計 " /
// "Total ".
QString currentRecordingDuration(AppLanguage lang, const QString& duration);
QString totalRecordingDuration(AppLanguage lang, const QString& duration);
// The count above the history list: matches of a search, else recordings.
// English is singular for exactly 1 only.
QString historyResultCount(AppLanguage lang, qint64 count, bool matching);
// The items of one day in the calendar.
QString historyDayItemCount(AppLanguage lang, qint64 count);
// The rows selected in the history list.
QString historySelectedCount(AppLanguage lang, qint64 count);
// The move-to-folder button: the bare verb for one record or none, else the
// verb with the count.
QString moveToRecordFolderAction(AppLanguage lang, qint64 count);
// The move-to-folder dialog's message: several selected records, else the
// one record by its title (trimmed; a blank or absent title reads as "this
// recording").
QString moveToRecordFolderMessage(AppLanguage lang, const std::optional<QString>& title, qint64 count);
// "已移到 " / "Moved to " and the folder (trimmed); a blank folder is the
// default folder.
QString moveToRecordFolderDone(AppLanguage lang, const QString& folder);
// The badge of a history card's background work.
QString historyBackgroundActivityLabel(
    AppLanguage lang, const LongSessionHistoryBackgroundActivity& activity);
// The month above the calendar: "2026年3月" in Chinese, "2026-03" in
// English, read in `timeZone`.
QString historyMonthTitle(AppLanguage lang, const QDateTime& date, const QTimeZone& timeZone);
// The heading of one day of the history: "3月7日 周六" / "Sat, Mar 7", read in
// the calendar's zone, after "今天 · " / "Today · " when the calendar says it
// is today.
QString historyDaySectionTitle(AppLanguage lang, const QDateTime& date, const Calendar& calendar);
// "HH:mm" of the date's hour and minute in `calendar`, in every language.
QString historyRecordedTime(const QDateTime& date, const Calendar& calendar);

// ---- Memory pressure during a live session ----

// The status while memory is tight; the same text in every language.
QString memoryPressureWarningStatus(); // "内存紧张，已暂停本地整理预热"
QString memoryPressureCriticalStatus(); // "内存压力较高，正在保护录音"
// The error shown when lasting pressure stopped the recording.
QString memoryPressureEmergencyStopped(AppLanguage lang);
// ---- Session status line ----
// The status under the transcript for each phase of a session.

QString statusIdle(AppLanguage lang);
QString statusRecording(AppLanguage lang);
QString statusPaused(AppLanguage lang);
// The same Chinese text for both scripts: "已停止，正在收尾…".
QString statusDraining(AppLanguage lang);
QString statusSessionEnded(AppLanguage lang);

// ---- Live drain progress ----

// Percent of `done` out of `total`: with a total of 1 or less, 100 when
// something is done and 0 otherwise; else `done` clamped to 0 … total,
// rounded to the nearest whole percent with halves away from zero.
qint64 completionPercent(qint64 done, qint64 total);
// "转写中 · 已完成 P%" / "轉寫中 · 已完成 P%" / "Transcribing · P% complete",
// P of `done` out of `done` + `remaining`.
QString drainQueueProgress(AppLanguage lang, qint64 done, qint64 remaining);
// "已转写 n 字，内容实时显示在上方" and its translations.
QString transcribedChars(AppLanguage lang, qint64 n);
// ---- Live start ----

// The toasts of a start refused while an update restarts or the
// application quits.
QString liveStartRestarting(AppLanguage lang);
QString liveStartQuitting(AppLanguage lang);
// Computer audio was asked for but the sound server offers no monitor of
// the output.
QString computerAudioUnavailable(AppLanguage lang);
// The lease is held by a short dictation.
QString finishShortDictationFirst(AppLanguage lang);
// "无法创建录音记录" / "無法建立錄音記錄" / "Could not create session record";
// the detail is not shown.
QString errCreateRecord(AppLanguage lang, const QString& detail);
// The same Simplified Chinese text in every language.
QString continuationCouldNotStart();
// The audio file dialog's message: the lead-in, `list`, the closing bracket.
QString openPanelMessage(AppLanguage lang, const QString& list);
// The file kinds the audio file dialog names, in Simplified Chinese.
QString openPanelFileKinds();
// The same list in the interface language.
QString openPanelFileKinds(AppLanguage lang);

// ---- Segment recognition ----

// While a voiced segment that returned no text, or a looping one, is
// recognised again.
QString voicedEmptyRetry(AppLanguage lang);
// While a segment in an unexpected language is recognised again.
QString languagePolicyRetry(AppLanguage lang);
// ---- Engine picker ----

// "Qwen3-ASR" or "Whisper", the same in every language.
QString engineName(LongSessionEngine engine);
// The engine's name followed by "（前往下载）", "（前往下載）" or " (Download…)".
QString pickEngineDownloadLabel(AppLanguage lang, LongSessionEngine engine);
// ---- Stored sessions: opening, edits, notes and continuing ----

// "转写未完成 · " / "轉寫未完成 · " / "Incomplete · " and the percent of
// `done` out of `total` (completionPercent) with "%".
QString fileIncomplete(AppLanguage lang, qint64 done, qint64 total);
// An opened file session whose transcription stopped, with its source audio
// kept (resumable) or without it.
QString historicalImportResumable(AppLanguage lang);
QString historicalImportSourceAudioMissing(AppLanguage lang);
// The structure label of a draft older than its transcript; the same text
// in every language: "原文已更新，整理稿尚未更新。"
QString structureSourceStale();
// Why an open is refused; the same Simplified Chinese text in every language.
QString retryContinuationSaveFirst(); // "请先重试保存本次续录。"
QString liveSegmentsNotYetWritten(); // "当前录音仍有未写入磁盘的内容，请稍后重试。"
// A transcript or draft edit that may not be saved now, or whose save failed.
QString transcriptNotYetSavable(AppLanguage lang);
QString transcriptSaveFailed(AppLanguage lang);

// ---- Live capture and segment delivery ----

// "识别积压：P95 <p95> 秒（段长 <limit> 秒）" and its translations.
QString backlog(AppLanguage lang, qint64 p95, qint64 limit);
// A segment could not be written while recording.
QString liveAudioWriteFailed(AppLanguage lang);
// ---- Stored sessions: deleting, discarding and the record archive ----

// After a failed deletion step: the app record was kept ("删除未完成，App
// 记录已保留。"), or, once the record document was trashed, that the
// document is in the trash but the app record was kept. `detail` is not
// shown.
QString recordDeletionFailed(AppLanguage lang, bool documentWasTrashed, const QString& detail);
// "有 n 条历史未能移入废纸篓，已保留并停止继续清理。" and its translations.
QString recordsRootDeletePartialFailure(AppLanguage lang, int failedCount);
// "历史清理失败" / "歷史清理失敗" / "History cleanup failed".
QString historyCleanupFailed(AppLanguage lang);
// "移动失败", the same in every language.
QString historyMoveFailed();
// The session on screen was deleted on another device; the same Simplified
// Chinese text in every language.
QString sharedRecordDeletedElsewhere();
// ---- File transcription: slice queue, slice recognition, resume and finalisation ----

// The progress of a file transcription: completionPercent with "%", the same
// in every language.
QString fileProgress(AppLanguage lang, qint64 done, qint64 total);
// The same percent label, shown beside the file's progress bar.
QString fileProgressPercentLabel(AppLanguage lang, qint64 done, qint64 total);
// "转写中" / "轉寫中" / "Transcribing": the title of the transcription status.
QString transcriptionStatusTitle(AppLanguage lang);
// The notices while a slice is recognised again after abnormal output or an
// unexpected language.
QString fileSliceAbnormalRetry(AppLanguage lang);
QString fileSliceLanguageRetry(AppLanguage lang);
// Why one slice could not be recognised.
QString fileSliceNoEngine(AppLanguage lang);
QString fileSliceWhisperNotInstalled(AppLanguage lang);
QString fileSliceQwenNotReady(AppLanguage lang);
QString fileSliceModelFailed(AppLanguage lang);
QString fileSliceProcessFailed(AppLanguage lang);
QString fileSliceWhisperFailed(AppLanguage lang);
// A live segment's failure as the person reads it. Segment records keep
// the fixed Simplified Chinese words of the failure (older records too);
// those are shown in `lang`, any other text as it is.
QString liveSegmentFailure(AppLanguage lang, const QString& stored);
// A file import or resume refused while a recording, a drain or a
// continuation runs.
QString fileImportBusy(AppLanguage lang);
// A resume without a session folder or without its source audio.
QString fileResumeSourceMissing(AppLanguage lang);
// A resume that found no gap to transcribe and left the session incomplete.
QString fileResumeNothingLeft(AppLanguage lang);
// "已取消 · 已落盘原文已保留" and its translations.
QString fileTranscriptionCancelled(AppLanguage lang);
// A cancelled import that saved nothing: "已取消" and its translations.
QString fileImportCancelled(AppLanguage lang);
// "转写完成 · 100%" and its translations.
QString fileTranscriptionComplete(AppLanguage lang);
// An incomplete transcription with a slice skipped for abnormal output,
// with the percent of `done` out of `total`.
QString fileIncompleteAbnormalSlice(AppLanguage lang, qint64 done, qint64 total);

// ---- Transcript clean-up of one chunk ----
// Each is the same Simplified Chinese text in every language unless it takes
// a language.

// A chunk given up because its run was cancelled: "已取消".
QString structureChunkCancelled();
// A model answer that was empty: "整理结果为空，已保留原文".
QString structureChunkEmpty();
// A model answer in the other language: "整理结果语言与原文不一致，已保留原文".
QString structureChunkLanguageMismatch();
// The header of a chunk kept as it was: "【整理失败：reason】",
// "【整理失敗：reason】" or "[Organize failed: reason]".
QString structureChunkFailedHeader(AppLanguage lang, const QString& reason);
// ---- File import: staging, set-up and session housekeeping ----

// A file may not be staged or started while recording or draining.
QString importWhileLiveActive(AppLanguage lang);
// "不支持的文件类型。请使用：" / "不支援的檔案類型。請使用：" / "Unsupported file
// type. Use: " followed by `list`.
QString errUnsupportedType(AppLanguage lang, const QString& list);
// "正在准备音频…" / "正在準備音訊…" / "Preparing audio…".
QString preparingAudio(AppLanguage lang);
// "无法读取音频文件" / "無法讀取音訊檔案" / "Could not read audio file".
QString errReadAudioFile(AppLanguage lang);
// The disk filled up while an import was prepared; nothing of it is kept.
// `needed` and `available` are byte counts, shown in SI units.
QString errImportDiskFull(AppLanguage lang, qint64 needed, qint64 available);
// The disk filled up while a transcript was saved; what was saved stays.
QString errTranscriptDiskFull(AppLanguage lang, qint64 needed, qint64 available);
// A byte count as the disk-full texts show it ("57.6 MB").
QString diskSpaceText(qint64 bytes);

// ---- Transcript clean-up run ----

// The marker ahead of a chunk kept as it was, the same in every language:
// "【第 n 段整理未完成，以下保留原文】".
QString structureChunkKeptMarker(int position);
// "已处理 P%" / "已處理 P%" / "P% processed", P of `current` out of `total`.
QString structureProcessedChunks(AppLanguage lang, qint64 current, qint64 total);
// "部分完成 · P%" (both Chinese) / "Partial · P%", P of `ok` out of `total`.
QString structurePartial(AppLanguage lang, qint64 ok, qint64 total);
// Below 2 chunks "整理中…" / "Structuring…"; otherwise "整理中 P%" /
// "Structuring P%".
QString structureChunkProgressStatus(AppLanguage lang, qint64 current, qint64 total);
// The title of the progress card: "正在整理" (both Chinese) / "Preparing draft".
QString structureProgressTitle(AppLanguage lang);
// "整理失败 · 原文未受影响" and its translations.
QString structureFailed(AppLanguage lang);
// "整理完成 · provider" (both Chinese) / "Structure complete · provider".
QString structureCompleted(AppLanguage lang, const QString& providerId);
// The partial label of the long-session clean mode with `failed` sections
// kept as the baseline transcript.
QString structureCleanPartial(AppLanguage lang, qint64 failed);
// The same Simplified Chinese text in every language.
QString structureRunning(); // "整理中…"
QString structureCancelled(); // "已取消"
QString structureSkipped(); // "已跳过"
// "原文过短（C≤T 字），已跳过整理".
QString structureTooShort(qint64 count, qint64 threshold);
QString structureStoreMissing(); // "当前会话未完成持久化绑定，已停止整理。"
// "失败段：" and the positions joined with ", ".
QString structureFailedChunks(const QList<int>& positions);
// "第 i 段：reason" for each entry in ascending order, joined with "；".
QString structureFailedChunkReasons(const std::map<int, QString>& reasons);
// "（可在设置中为长录音选用更大规格的模型后重试）".
QString structureRetryWithLargerModel();
// Why a clean-up cannot start: a live session is active, or there is no
// transcript.
QString structureBlockedWhileLive(AppLanguage lang);
QString structureNothingToClean(AppLanguage lang);
// The structured draft was made before a continued recording added text.
QString structureMissesContinuation(AppLanguage lang);
// `operation` followed by "生成记录不可用，已停止发布。".
QString provenanceRecorderUnavailable(const QString& operation);

// Rolling insight generation. The first three are Simplified Chinese in
// every interface language.
QString insightStoreBindingMissing(); // "当前会话未完成持久化绑定，已停止观点生成。"
QString insightPartialExtraction(); // "部分语段未完成观点提炼；已有内容已保留，后续语段继续整理。"
QString insightSaveFailed(); // "观点保存失败"
// The transcript under the cloud schedule changed: live extraction stops.
QString cloudRollingTranscriptChanged(AppLanguage lang);
// A cloud window's outcome could not be stored: live extraction stops.
QString cloudRollingNotSaved(AppLanguage lang);

// Final insights and folder insight batches.
// The stage line of a meeting analysis.
QString meetingStageProgressLabel(AppLanguage lang, const MeetingProgressStage& stage);
// An analysis finished with `count` points left out by the source check and
// `missingSegments` segments (about `missingPercent` % of the transcript)
// not organized.
QString insightSomeCandidatesSkipped(
    AppLanguage lang, qint64 count, qint64 missingSegments, qint64 missingPercent);
// The name of a card's kind: decision, action, pending, and for discussion
// "想法" / "Idea" in a personal session, else "讨论" / "Discussion".
QString insightKindLabel(
    LongSessionInsightKind kind, std::optional<LongSessionPromptPurpose> purpose, AppLanguage language);
// The state of the insight overview: failed, generating, else not yet there.
QString overviewState(LongSessionOverviewState::Status status, AppLanguage lang);
// Why "Generate overview" did not run: the record has no final notes to
// make the overview from.
QString overviewNeedsFinalNotes(AppLanguage lang);
// The line under live cloud insights: paused (asked for, or the last window
// was paused), else some windows unresolved, else no new point in the last
// window, else still gathering.
QString cloudLiveProgress(
    const std::optional<LongSessionCloudRollingProgress>& progress, AppLanguage lang, bool paused);
// The heading of a folder batch's notes: "失败或跳过详情（count）" and its
// translations.
QString batchOrganizeNotesTitle(AppLanguage lang, qint64 count);
// Folder batch notes about one record, `title` first.
QString batchOrganizeSkippedBusy(AppLanguage lang, const QString& title);
QString batchOrganizeSkippedMissingSourceOrPurpose(AppLanguage lang, const QString& title);
QString batchOrganizePartialPreserved(AppLanguage lang, const QString& title);
// A failed final run brought an earlier saved result back.
QString insightRestoredPreviousResult(AppLanguage lang);
// What an incomplete analysis left on the panel: what was generated stays
// there; a run that finished nothing; one that completed some parts, whose
// earlier result came back when `restored`; a run interrupted or left
// partial whose completed parts were brought back; a run cancelled.
QString insightKeptOnPage(AppLanguage lang);
QString insightNothingCompleted(AppLanguage lang);
QString insightPartlyCompleted(AppLanguage lang, qint64 completed, qint64 failed, bool restored);
QString insightInterruptedRecovered(AppLanguage lang, qint64 completed);
QString insightRecoveredWithRemaining(AppLanguage lang, qint64 completed, qint64 remaining);
QString insightCancelledKeptOnPage(AppLanguage lang);

} // namespace velmora::LongSessionL10n
