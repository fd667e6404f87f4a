#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/dates/DateFormatter.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace velmora::LongSessionL10n {

namespace {

QString sessionTitleDateStamp(AppLanguage lang, const QDateTime& date)
{
    const QString locale = localizedLiteral(lang, "zh_CN", "zh_TW", "en_US_POSIX");
    return DateFormatter::format(date, QStringLiteral("M/d HH:mm"), locale, QTimeZone::systemTimeZone());
}

// The words of every default title, in all three languages.
constexpr const char16_t* kTimestampedTitleWords[]
    = { u"录音 ", u"錄音 ", u"Recording ", u"会话 ", u"工作階段 ", u"Session " };

// A placeholder word, optionally followed by a run of white space, digits and
// the marks of numbers and dates. Compiled once, on first use; the pattern is
// a constant, so it always compiles.
const RegularExpression* meaninglessPlaceholderTitleRegex()
{
    static const std::optional<RegularExpression> regex = [] {
        auto compiled = RegularExpression::compile(
            uR"(^(?:录音|錄音|短录音|短錄音|新录音|新錄音|新增录音|新增錄音|未命名录音|未命名錄音|会话|工作階段|未命名笔记|未命名筆記|未命名|新笔记|新筆記|新建笔记|新建筆記|new\s+recording|untitled\s+recording|recording|session|untitled\s+note|new\s+note|untitled)(?:[\s\d:：.\-/·()（）#]+)?$)",
            RegexOption::caseInsensitive);
        Q_ASSERT(compiled.has_value());
        return compiled ? std::optional<RegularExpression>(std::move(*compiled)) : std::nullopt;
    }();
    return regex ? &*regex : nullptr;
}

} // namespace

QString defaultNeutralSessionTitle(AppLanguage lang, const QDateTime& date)
{
    return localizedLiteral(lang, "会话 ", "工作階段 ", "Session ") + sessionTitleDateStamp(lang, date);
}

QString defaultLiveTitle(AppLanguage lang, const QDateTime& date)
{
    return localizedLiteral(lang, "录音 ", "錄音 ", "Recording ") + sessionTitleDateStamp(lang, date);
}

bool isBuiltInTimestampedSessionTitle(const QString& title, const QDateTime& date, const Calendar& calendar)
{
    if (!date.isValid())
        return false;
    const DateComponents parts = calendar.components(date);
    const QString stamp
        = QString::asprintf("%d/%d %02d:%02d", parts.month, parts.day, parts.hour, parts.minute);
    for (const char16_t* word : kTimestampedTitleWords) {
        if (title == QStringView(word).toString() + stamp)
            return true;
    }
    return false;
}

bool isMeaninglessDefaultSessionTitle(
    const std::optional<QString>& title, const std::optional<QDateTime>& date, const Calendar& calendar)
{
    if (!title)
        return true;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*title);
    if (trimmed.isEmpty())
        return true;
    if (date && isBuiltInTimestampedSessionTitle(trimmed, *date, calendar))
        return true;
    const RegularExpression* regex = meaninglessPlaceholderTitleRegex();
    if (!regex)
        return false;
    // A title the engine gives up on counts as meaningful: it is kept.
    return regex->contains(trimmed).value_or(false);
}

QString homeGreeting(AppLanguage lang, const QDateTime& date, const Calendar& calendar)
{
    const int hour = calendar.components(date).hour;
    if (hour >= 5 && hour <= 10)
        return localizedLiteral(lang, "早上好", "早安", "Good morning");
    if (hour >= 11 && hour <= 13)
        return localizedLiteral(lang, "中午好", "午安", "Good afternoon");
    if (hour >= 14 && hour <= 17)
        return localizedLiteral(lang, "下午好", "午安", "Good afternoon");
    return localizedLiteral(lang, "晚上好", "晚上好", "Good evening");
}

QString homeStatsInline(AppLanguage lang, const QString& characters, const QString& total)
{
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("今日 ") + characters + QStringLiteral(" 字 · 全部 ") + total
            + QStringLiteral(" 条");
    case AppLanguage::zhTW:
        return QStringLiteral("今日 ") + characters + QStringLiteral(" 字 · 全部 ") + total
            + QStringLiteral(" 條");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("Today ") + characters + QStringLiteral(" chars · ") + total
        + QStringLiteral(" total");
}

QString HomeKeycap::id() const
{
    return spoken + u'|' + symbol;
}

QString HomeTip::id() const
{
    QStringList keyIds;
    keyIds.reserve(keys.size());
    for (const HomeKeycap& key : keys)
        keyIds.append(key.id());
    return leading + u'|' + keyIds.join(u'+') + u'|' + trailing;
}

HomeKeycap HomeKeycap::fromDisplayKey(const QString& key, AppLanguage lang)
{
    const QString k = TextTrimming::trimmedWhitespacesAndNewlines(key);
    const auto is = [&k](std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) {
            if (k == QStringView(name))
                return true;
        }
        return false;
    };
    if (is({ u"⌘", u"Cmd", u"Command", u"command" }))
        return { QStringLiteral("⌘"), QStringLiteral("Command") };
    if (is({ u"⇧", u"Shift", u"shift" }))
        return { QStringLiteral("⇧"), QStringLiteral("Shift") };
    if (is({ u"⌥", u"Option", u"option", u"Alt", u"alt" }))
        return { QStringLiteral("⌥"), QStringLiteral("Option") };
    if (is({ u"⌃", u"Control", u"control", u"Ctrl", u"ctrl" }))
        return { QStringLiteral("⌃"), QStringLiteral("Control") };
    if (is({ u"Space", u"space", u"␣" })) {
        const QString name = lang == AppLanguage::en ? QStringLiteral("Space") : QStringLiteral("空格");
        return { name, name };
    }
    if (is({ u"Fn", u"fn" }))
        return { QStringLiteral("Fn"), QStringLiteral("Fn") };
    return { k, k };
}

QString HomeTip::accessibilityLabel() const
{
    QStringList spoken;
    spoken.reserve(keys.size());
    for (const HomeKeycap& key : keys)
        spoken.append(key.spoken);
    return leading + spoken.join(u' ') + trailing;
}

QList<HomeTip> homeUsageTips(
    AppLanguage lang, const QList<HomeKeycap>& shortcutKeys, bool holdToTalk, bool isMiddleMouse)
{
    HomeTip tip;
    tip.keys = shortcutKeys;
    if (holdToTalk) {
        tip.leading = localizedLiteral(lang, "按住 ", "按住 ", "Hold ");
        tip.trailing = localizedLiteral(lang, " 开始短录音（语音输入），松开后结束，并把文字送出。",
            " 開始短錄音（語音輸入），鬆開後結束，並把文字送出。",
            " to start short dictation; release to stop and deliver the text.");
    } else if (isMiddleMouse) {
        tip.leading = localizedLiteral(lang, "点一下 ", "點一下 ", "Click ");
        tip.trailing = localizedLiteral(lang, " 开始短录音（语音输入）；再点一下结束。",
            " 開始短錄音（語音輸入）；再點一下結束。", " to start short dictation; click again to stop.");
    } else {
        tip.leading = localizedLiteral(lang, "按一下 ", "按一下 ", "Press ");
        tip.trailing = localizedLiteral(lang, " 开始短录音（语音输入）；再按一下结束。",
            " 開始短錄音（語音輸入）；再按一下結束。", " to start short dictation; press again to stop.");
    }
    return { tip };
}

QString homeShortcutActionHint(AppLanguage lang, bool holdToTalk, bool isMiddleMouse)
{
    if (holdToTalk)
        return localizedLiteral(
            lang, "按住说话，松开发送", "按住說話，鬆開送出", "Hold to talk, release to send");
    if (isMiddleMouse)
        return localizedLiteral(lang, "点一下开始，再点一下结束", "點一下開始，再點一下結束",
            "Click to start, click again to stop");
    return localizedLiteral(
        lang, "按一下开始，再按一下结束", "按一下開始，再按一下結束", "Press to start, press again to stop");
}

QString insightsModeName(AppLanguage lang)
{
    return localizedLiteral(lang, "观点", "觀點", "Insights");
}

QString rollingInsightModeName(AppLanguage lang)
{
    return localizedLiteral(lang, "滚动观点", "滾動觀點", "Rolling insight");
}

QString personalReflectionsModeName(AppLanguage lang)
{
    return localizedLiteral(lang, "个人想法", "個人想法", "Personal reflections");
}

QString insightSummaryModeName(AppLanguage lang)
{
    return localizedLiteral(lang, "观点总览", "觀點總覽", "Insight summary");
}

QString personalReviewModeName(AppLanguage lang)
{
    return localizedLiteral(lang, "个人回顾", "個人回顧", "Personal review");
}

QString finalMeetingNotesModeName(AppLanguage lang)
{
    return localizedLiteral(lang, "会后笔记", "會後筆記", "Final meeting notes");
}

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

QString analysisActivationFailed(AppLanguage lang, const QString& message)
{
    return localizedLiteral(
               lang, "最终笔记激活失败：", "最終筆記啟用失敗：", "Couldn’t activate final notes: ")
        + message;
}

QString analysisArchiveWriteFailed(AppLanguage lang, const QString& message)
{
    return localizedLiteral(
               lang, "分析记录保存失败：", "分析記錄儲存失敗：", "Couldn’t save analysis record: ")
        + message;
}

QString analysisInvalidSession(AppLanguage lang)
{
    return localizedLiteral(lang, "分析仓与录音会话不匹配", "分析倉與錄音工作階段不符",
        "Analysis store does not match the current session.");
}

QString analysisInvalidRun(AppLanguage lang)
{
    return localizedLiteral(
        lang, "分析运行记录不可用", "分析執行記錄無法使用", "Analysis run record is unavailable.");
}

QString analysisSourceRevisionMismatch(AppLanguage lang)
{
    return localizedLiteral(lang, "原文或观点已更新，未替换总览", "原文或觀點已更新，未替換總覽",
        "Transcript or viewpoints changed; summary wasn’t replaced.");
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

QString meetingFilterAllByTopic(AppLanguage lang)
{
    return localizedLiteral(lang, "按议题全览", "按議題全覽", "By topic");
}

QString meetingFilterDecisionsOnly(AppLanguage lang)
{
    return localizedLiteral(lang, "仅看决策", "僅看決策", "Decisions");
}

QString meetingFilterActionsAndPending(AppLanguage lang)
{
    return localizedLiteral(lang, "待办与待确认", "待辦與待確認", "Actions & open");
}

QString meetingFilterAllByTopicEmpty(AppLanguage lang)
{
    return localizedLiteral(lang, "暂无会议纪要内容", "暫無會議紀要內容", "No meeting minutes yet");
}

QString meetingFilterDecisionsOnlyEmpty(AppLanguage lang)
{
    return localizedLiteral(lang, "本次会议无明确拍板的新决策", "本次會議無明確拍板的新決策",
        "No explicit decisions recorded in this meeting");
}

QString meetingFilterActionsAndPendingEmpty(AppLanguage lang)
{
    return localizedLiteral(lang, "本次会议无待办或待确认事项", "本次會議無待辦或待確認事項",
        "No action items or open questions in this meeting");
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

// ---- Session history ----

QString historyRecordingWord(AppLanguage lang)
{
    return localizedLiteral(lang, "录音", "錄音", "Recording");
}

QString engineUnavailableForLongRecording(AppLanguage lang)
{
    return localizedLiteral(lang, "所选模型暂不能用于长录音，请在语音识别设置中下载或重新选择。",
        "所選模型暫不能用於長錄音，請在語音辨識設定中下載或重新選擇。",
        "The selected model is unavailable for long recording. Download or select a model in Speech "
        "Recognition settings.");
}

// ---- Memory pressure during a live session ----

QString memoryPressureWarningStatus()
{
    return QStringLiteral("内存紧张，已暂停本地整理预热");
}

QString memoryPressureCriticalStatus()
{
    return QStringLiteral("内存压力较高，正在保护录音");
}

QString memoryPressureEmergencyStopped(AppLanguage lang)
{
    return localizedLiteral(lang, "系统内存压力持续紧张，已安全停止录音；原文已保留。",
        "系統記憶體壓力持續緊張，已安全停止錄音；原文已保留。",
        "System memory pressure stayed critical. Recording stopped safely; your transcript was kept.");
}

// ---- Live drain progress ----

qint64 completionPercent(qint64 done, qint64 total)
{
    if (total <= 1)
        return done > 0 ? 100 : 0;
    const qint64 clamped = std::clamp<qint64>(done, 0, total);
    return std::llround(static_cast<double>(clamped) / static_cast<double>(total) * 100.0);
}

QString drainQueueProgress(AppLanguage lang, qint64 done, qint64 remaining)
{
    const QString percent = QString::number(completionPercent(done, done + remaining));
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("转写中 · 已完成 ") + percent + u'%';
    case AppLanguage::zhTW:
        return QStringLiteral("轉寫中 · 已完成 ") + percent + u'%';
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("Transcribing · ") + percent + QStringLiteral("% complete");
}

QString transcribedChars(AppLanguage lang, qint64 n)
{
    const QString count = QString::number(n);
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("已转写 ") + count + QStringLiteral(" 字，内容实时显示在上方");
    case AppLanguage::zhTW:
        return QStringLiteral("已轉寫 ") + count + QStringLiteral(" 字，內容即時顯示在上方");
    case AppLanguage::en:
        break;
    }
    return count + QStringLiteral(" chars so far — shown above");
}

// ---- Segment recognition ----

QString voicedEmptyRetry(AppLanguage lang)
{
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
    return engineName(engine) + localizedLiteral(lang, "（前往下载）", "（前往下載）", " (Download…)");
}

// ---- Stored sessions: opening, edits, notes and continuing ----

QString fileIncomplete(AppLanguage lang, qint64 done, qint64 total)
{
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
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("识别积压：P95 ") + p + QStringLiteral(" 秒（段长 ") + l + QStringLiteral(" 秒）");
    case AppLanguage::zhTW:
        return QStringLiteral("辨識積壓：P95 ") + p + QStringLiteral(" 秒（段長 ") + l + QStringLiteral(" 秒）");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("Backlog: P95 ") + p + QStringLiteral("s (segment ") + l + QStringLiteral("s)");
}

QString liveAudioWriteFailed(AppLanguage lang)
{
    return localizedLiteral(lang, "录音保存失败，转写可能缺一段", "錄音儲存失敗，轉寫可能缺一段",
        "Audio write failed; transcript may be missing a part");
}

// ---- Stored sessions: deleting, discarding and the record archive ----

QString recordDeletionFailed(AppLanguage lang, bool documentWasTrashed, const QString&)
{
    if (documentWasTrashed)
        return localizedLiteral(lang, "文档已移入废纸篓，但 App 记录未能删除，已保留。请重试。",
            "文件已移入廢紙簍，但 App 記錄未能刪除，已保留。請重試。",
            "The document is in Trash, but the app record could not be deleted. It was kept; please retry.");
    return localizedLiteral(lang, "删除未完成，App 记录已保留。", "刪除未完成，App 記錄已保留。",
        "Deletion did not finish. The app record was kept.");
}

QString recordsRootDeletePartialFailure(AppLanguage lang, int failedCount)
{
    const QString count = QString::number(failedCount);
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("有 ") + count
            + QStringLiteral(" 条历史未能移入废纸篓，已保留并停止继续清理。");
    case AppLanguage::zhTW:
        return QStringLiteral("有 ") + count
            + QStringLiteral(" 條歷史未能移入廢紙簍，已保留並停止繼續清理。");
    case AppLanguage::en:
        break;
    }
    return count
        + QStringLiteral(" history item(s) could not be moved to Trash. They were kept and cleanup stopped.");
}

QString historyCleanupFailed(AppLanguage lang)
{
    return localizedLiteral(lang, "历史清理失败", "歷史清理失敗", "History cleanup failed");
}

QString historyMoveFailed()
{
    return QStringLiteral("移动失败");
}

QString sharedRecordDeletedElsewhere()
{
    return QStringLiteral("这份记录已在其他设备删除。本机记录仍保留，不会自动重新上传。");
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
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("【整理失败：") + reason + QStringLiteral("】");
    case AppLanguage::zhTW:
        return QStringLiteral("【整理失敗：") + reason + QStringLiteral("】");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("[Organize failed: ") + reason + QStringLiteral("]");
}

// ---- File import: staging, set-up and session housekeeping ----

QString importWhileLiveActive(AppLanguage lang)
{
    return localizedLiteral(lang, "录音或收尾进行中，请结束后再导入文件", "錄音或收尾進行中，請結束後再匯入檔案",
        "Finish recording or drain before importing a file");
}

QString errUnsupportedType(AppLanguage lang, const QString& list)
{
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

// ---- File transcription: slice queue, slice recognition, resume and finalisation ----

QString fileProgress(AppLanguage, qint64 done, qint64 total)
{
    return QString::number(completionPercent(done, total)) + u'%';
}

QString fileSliceAbnormalRetry(AppLanguage lang)
{
    return localizedLiteral(lang, "当前片段识别异常，正在自动重试…", "目前片段辨識異常，正在自動重試…",
        "This segment produced abnormal output; retrying…");
}

QString fileSliceLanguageRetry(AppLanguage lang)
{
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
    return localizedLiteral(lang, "Whisper 转写失败，请检查音频格式。", "Whisper 轉寫失敗，請檢查音訊格式。",
        "Whisper transcription failed. Check the audio format.");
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
    return localizedLiteral(lang, "没有可续传的片段（时间轴已覆盖或无法规划缺口）。",
        "沒有可續傳的片段（時間軸已覆蓋或無法規劃缺口）。",
        "Nothing left to resume (coverage full or no gap plan).");
}

QString fileTranscriptionComplete(AppLanguage lang)
{
    return localizedLiteral(lang, "转写完成 · 100%", "轉寫完成 · 100%", "Complete · 100%");
}

QString fileIncompleteAbnormalSlice(AppLanguage lang, qint64 done, qint64 total)
{
    const QString percent = QString::number(completionPercent(done, total));
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("有一段识别异常，已跳过；转写未完成（") + percent + QStringLiteral("%），可继续转写");
    case AppLanguage::zhTW:
        return QStringLiteral("有一段辨識異常，已跳過；轉寫未完成（") + percent + QStringLiteral("%），可繼續轉寫");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("One segment produced abnormal output and was skipped; transcription is incomplete (")
        + percent + QStringLiteral("%). You can resume.");
}

// ---- Transcript clean-up run ----

QString structureChunkKeptMarker(int position)
{
    return QStringLiteral("【第 ") + QString::number(position) + QStringLiteral(" 段整理未完成，以下保留原文】");
}

QString structureProcessedChunks(AppLanguage lang, qint64 current, qint64 total)
{
    const QString percent = QString::number(completionPercent(current, total));
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("已处理 ") + percent + u'%';
    case AppLanguage::zhTW:
        return QStringLiteral("已處理 ") + percent + u'%';
    case AppLanguage::en:
        break;
    }
    return percent + QStringLiteral("% processed");
}

QString structurePartial(AppLanguage lang, qint64 ok, qint64 total)
{
    return localizedLiteral(lang, "部分完成 · ", "部分完成 · ", "Partial · ")
        + QString::number(completionPercent(ok, total)) + u'%';
}

QString structureChunkProgressStatus(AppLanguage lang, qint64 current, qint64 total)
{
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
    return localizedLiteral(lang, "整理完成", "整理完成", "Structure complete") + QStringLiteral(" · ") + providerId;
}

QString structureCleanPartial(AppLanguage lang, qint64 failed)
{
    const QString n = QString::number(failed);
    switch (lang) {
    case AppLanguage::zhCN:
        return QStringLiteral("已完成整理 · 其中 ") + n + QStringLiteral(" 段因模型改写过大已保留基础整理原文");
    case AppLanguage::zhTW:
        return QStringLiteral("已完成整理 · 其中 ") + n + QStringLiteral(" 段因模型改寫過大已保留基礎整理原文");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("Cleaned · ") + n + QStringLiteral(" section(s) kept baseline transcript to prevent over-editing");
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
    for (const int position : positions)
        numbers.append(QString::number(position));
    return QStringLiteral("失败段：") + numbers.join(QStringLiteral(", "));
}

QString structureFailedChunkReasons(const std::map<int, QString>& reasons)
{
    QStringList entries;
    for (const auto& [position, reason] : reasons)
        entries.append(QStringLiteral("第 ") + QString::number(position) + QStringLiteral(" 段：") + reason);
    return entries.join(QStringLiteral("；"));
}

QString structureRetryWithLargerModel()
{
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

QString provenanceRecorderUnavailable(const QString& operation)
{
    return operation + QStringLiteral("生成记录不可用，已停止发布。");
}

QString insightStoreBindingMissing()
{
    return QStringLiteral("当前会话未完成持久化绑定，已停止观点生成。");
}

QString insightPartialExtraction()
{
    return QStringLiteral("部分语段未完成观点提炼；已有内容已保留，后续语段继续整理。");
}

QString insightSaveFailed()
{
    return QStringLiteral("观点保存失败");
}

QString cloudRollingTranscriptChanged(AppLanguage lang)
{
    return localizedLiteral(lang, "原文已改变，实时提炼已暂停；录音结束后可重新提炼。",
        "原文已改變，即時提煉已暫停；錄音結束後可重新提煉。",
        "The transcript changed. Live extraction paused; extract again after recording.");
}

QString cloudRollingNotSaved(AppLanguage lang)
{
    return localizedLiteral(lang, "观点未能保存，实时提炼已暂停；原文保留。",
        "觀點未能儲存，即時提煉已暫停；原文保留。",
        "Insights could not be saved. Live extraction paused; the transcript is preserved.");
}

QString meetingStageProgressLabel(AppLanguage lang, const MeetingProgressStage& stage)
{
    struct Label {
        AppLanguage lang;
        QString operator()(const MeetingProgressStage::ScanningWindows&) const
        {
            return localizedLiteral(lang, "正在通读全文梳理脉络", "正在通讀全文梳理脈絡", "Scanning transcript");
        }
        QString operator()(const MeetingProgressStage::SynthesizingTopics&) const
        {
            return localizedLiteral(lang, "正在撰写议题纪要", "正在撰寫議題紀要", "Writing topic minutes");
        }
        QString operator()(const MeetingProgressStage::AligningTopics&) const
        {
            return localizedLiteral(lang, "正在汇总整场议题目录", "正在彙整整場議題目錄", "Aligning meeting topics");
        }
        QString operator()(const MeetingProgressStage::GeneratingOverview&) const
        {
            return localizedLiteral(lang, "正在生成会议总览", "正在產生會議總覽", "Generating meeting overview");
        }
    };
    return std::visit(Label { lang }, stage.stage);
}

QString insightSomeCandidatesSkipped(AppLanguage lang, qint64 count, qint64 missingSegments, qint64 missingPercent)
{
    const bool english = lang == AppLanguage::en;
    QStringList clauses;
    if (missingSegments >= 1) {
        const QString n = QString::number(missingSegments);
        const QString p = QString::number(missingPercent);
        clauses.push_back(english ? n + QStringLiteral(" segment(s) (about ") + p
                    + QStringLiteral("% of the transcript) could not be organized")
                : localizedLiteral(lang, "有 ", "有 ", "") + n + localizedLiteral(lang, " 段（约 ", " 段（約 ", "")
                    + p + QStringLiteral("% 原文）未能整理"));
    }
    if (count >= 1) {
        const QString n = QString::number(count);
        clauses.push_back(english ? n + QStringLiteral(" point(s) did not pass the source check and were left out")
                                  : QStringLiteral("有 ") + n
                    + localizedLiteral(lang, " 条观点未通过来源核对，未收入结果", " 條觀點未通過來源核對，未收入結果", ""));
    }
    const QString joined = clauses.join(english ? QStringLiteral(" and ") : QStringLiteral("，"));
    return localizedLiteral(lang, "已完成整理，但", "已完成整理，但", "Organizing finished, but ") + joined
        + localizedLiteral(lang, "。原文未变，可重新整理补齐。", "。原文未變，可重新整理補齊。",
            ". The transcript is unchanged; you can organize again to fill the gap.");
}

QString batchOrganizeSkippedBusy(AppLanguage lang, const QString& title)
{
    return title + localizedLiteral(lang, "：正在处理", "：正在處理", ": currently processing");
}

QString batchOrganizeSkippedMissingSourceOrPurpose(AppLanguage lang, const QString& title)
{
    return title
        + localizedLiteral(lang, "：缺少原文或会议/个人用途", "：缺少原文或會議/個人用途",
            ": missing transcript or Meeting/Personal mode");
}

QString batchOrganizePartialPreserved(AppLanguage lang, const QString& title)
{
    return title
        + localizedLiteral(lang, "：提炼未完成，旧结果保留", "：提煉未完成，舊結果保留",
            ": incomplete; previous insights preserved");
}

QString insightRestoredPreviousResult(AppLanguage lang)
{
    return localizedLiteral(lang, "本次提炼失败，已恢复显示之前保存的结果。", "本次擷取失敗，已恢復顯示先前儲存的結果。",
        "This extraction failed. The previously saved result is shown again.");
}

} // namespace velmora::LongSessionL10n
