/*
 * Supplies the wording for insight extraction, meeting minutes, overviews and batch organizing,
 * mostly as fixed texts in Simplified Chinese, Traditional Chinese and English. Some functions
 * first pick a text from a state: a variant for the meeting stage, enums for insight kind and
 * overview status, and a ranked series of checks for live progress. Others join counts, titles or
 * error messages to the text, by concatenation or through numbered placeholders. Nothing is stored
 * between calls; the functions only describe a state, which the caller must already have reached.
 */
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"
#include "VelmoraTrovik/sessions/store/MeetingProgressStage.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QStringList>

namespace velmora::LongSessionL10n {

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

// The message follows the colon exactly as given, so it is shown in whatever language it was
// written in.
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

// Tells the user that the old summary is still there, so it fits only a path that has left that
// summary in place.
QString analysisSourceRevisionMismatch(AppLanguage lang)
{
    return localizedLiteral(lang, "原文或观点已更新，未替换总览", "原文或觀點已更新，未替換總覽",
        "Transcript or viewpoints changed; summary wasn’t replaced.");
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

// The three Empty texts pair with the three filter names above: a new filter needs both a name and
// a text for when it matches nothing.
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

// Blames a changed transcript for the pause, while cloudRollingNotSaved blames a failed save. Both
// state that live extraction has already paused, so they belong after the pause has taken effect.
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
    // One overload per stage type and no generic one, so a type added to the variant stops the
    // build until it has a label. The parameters are unnamed because the stage type alone picks
    // the text.
    struct Label {
        AppLanguage lang;
        QString operator()(const MeetingProgressStage::ScanningWindows&) const
        {
            return localizedLiteral(
                lang, "正在通读全文梳理脉络", "正在通讀全文梳理脈絡", "Scanning transcript");
        }
        QString operator()(const MeetingProgressStage::SynthesizingTopics&) const
        {
            return localizedLiteral(lang, "正在撰写议题纪要", "正在撰寫議題紀要", "Writing topic minutes");
        }
        QString operator()(const MeetingProgressStage::AligningTopics&) const
        {
            return localizedLiteral(
                lang, "正在汇总整场议题目录", "正在彙整整場議題目錄", "Aligning meeting topics");
        }
        QString operator()(const MeetingProgressStage::GeneratingOverview&) const
        {
            return localizedLiteral(
                lang, "正在生成会议总览", "正在產生會議總覽", "Generating meeting overview");
        }
    };
    // The language is copied into the visitor, since std::visit passes the overloads nothing but
    // the active stage.
    return std::visit(Label { lang }, stage.stage);
}

QString insightSomeCandidatesSkipped(
    AppLanguage lang, qint64 count, qint64 missingSegments, qint64 missingPercent)
{
    // Collects zero to two clauses and wraps them in one sentence. Callers need at least one of
    // count and missingSegments to be 1 or more, because the wrapper has no wording for an empty
    // list.
    QStringList clauses;
    // missingPercent is read only along with a segment count, so with no missing segments its
    // value has no effect. It is printed as given, not computed or limited here.
    if (missingSegments >= 1) {
        const QString n = QString::number(missingSegments);
        const QString p = QString::number(missingPercent);
        clauses.push_back(localizedLiteral(lang, "有 ", "有 ", "") + n
            + localizedLiteral(lang, " 段（约 ", " 段（約 ", " segment(s) (about ") + p
            + localizedLiteral(
                lang, "% 原文）未能整理", "% 原文）未能整理", "% of the transcript) could not be organized"));
    }
    // Counts points dropped by the source check, independently of the missing segments above, so
    // either clause can appear alone.
    if (count >= 1) {
        const QString n = QString::number(count);
        clauses.push_back(localizedLiteral(lang, "有 ", "有 ", "") + n
            + localizedLiteral(lang, " 条观点未通过来源核对，未收入结果", " 條觀點未通過來源核對，未收入結果",
                " point(s) did not pass the source check and were left out"));
    }
    // The joiner shows up only when both clauses exist. With 3 segments, 12 percent and 2 points,
    // English reads "3 segment(s) (about 12% of the transcript) could not be organized and 2
    // point(s) did not pass the source check and were left out".
    const QString joined = clauses.join(localizedLiteral(lang, "，", "，", " and "));
    // The full stop after the clauses comes from the closing text, so a clause must not end with
    // punctuation of its own.
    return localizedLiteral(lang, "已完成整理，但", "已完成整理，但", "Organizing finished, but ") + joined
        + localizedLiteral(lang, "。原文未变，可重新整理补齐。", "。原文未變，可重新整理補齊。",
            ". The transcript is unchanged; you can organize again to fill the gap.");
}

QString insightKindLabel(
    LongSessionInsightKind kind, std::optional<LongSessionPromptPurpose> purpose, AppLanguage language)
{
    // Decision, action and pending read the same for any purpose; only discussion goes on to the
    // purpose check below.
    switch (kind) {
    case LongSessionInsightKind::decision:
        return localizedLiteral(language, "决策", "決策", "Decision");
    case LongSessionInsightKind::action:
        return localizedLiteral(language, "待办", "待辦", "Action");
    case LongSessionInsightKind::pending:
        return localizedLiteral(language, "待确认", "待確認", "Pending");
    case LongSessionInsightKind::discussion:
        break;
    }
    // Comparing an empty optional with a value is simply false, so a record without a purpose gets
    // "Discussion", and only personal gets "Idea".
    if (purpose == LongSessionPromptPurpose::personal)
        return localizedLiteral(language, "想法", "想法", "Idea");
    return localizedLiteral(language, "讨论", "討論", "Discussion");
}

QString overviewState(LongSessionOverviewState::Status status, AppLanguage lang)
{
    // Only failed and generating have a text of their own. notGenerated and completed share the
    // fallback, so this result alone does not tell those two apart.
    switch (status) {
    case LongSessionOverviewState::Status::failed:
        return localizedLiteral(lang, "总览未完成，观点已保留", "總覽未完成，觀點已保留",
            "Overview incomplete. Viewpoints are preserved.");
    case LongSessionOverviewState::Status::generating:
        return localizedLiteral(lang, "正在生成总览", "正在產生總覽", "Generating overview");
    case LongSessionOverviewState::Status::notGenerated:
    case LongSessionOverviewState::Status::completed:
        break;
    }
    return localizedLiteral(lang, "尚未生成总览", "尚未產生總覽", "No overview yet");
}

QString overviewNeedsFinalNotes(AppLanguage lang)
{
    return localizedLiteral(lang, "总览要从整理后的观点生成，这条记录还没有。请先重新提炼。",
        "總覽要從整理後的觀點產生，這筆記錄還沒有。請先重新提煉。",
        "The overview is made from the final notes, which this record does not have yet. Extract again "
        "first.");
}

// Picks one line by rank, with the first match winning: paused, no progress yet, unresolved
// windows, no new point, then the gathering text. Reordering the checks changes what the user sees
// when several of them hold at once.
QString cloudLiveProgress(
    const std::optional<LongSessionCloudRollingProgress>& progress, AppLanguage lang, bool paused)
{
    using Outcome = LongSessionCloudRollingProgress::Outcome;
    // The two lambdas hold texts that are reached from more than one condition, which keeps the
    // wording equal on each path.
    const auto pausedText = [lang] {
        return localizedLiteral(lang, "实时提炼已暂停，录音和原文保留；录音结束后可重新提炼。",
            "即時提煉已暫停，錄音和原文保留；錄音結束後可重新提煉。",
            "Live insights paused. Recording and transcript are preserved; extract again after recording.");
    };
    const auto gatheringText = [lang] {
        return localizedLiteral(lang, "正在积累内容，稍后自动提炼。", "正在累積內容，稍後自動提煉。",
            "Gathering content. Insights will be extracted automatically.");
    };
    // Either the caller's flag or the last recorded outcome is enough. The flag works without any
    // progress, and progress is tested before it is dereferenced.
    if (paused || (progress && progress->lastOutcome == Outcome::paused))
        return pausedText();
    // Handles the time before the first progress arrives; the checks below dereference progress
    // and depend on this return.
    if (!progress)
        return gatheringText();
    // Ranks above the last outcome, so one unresolved window keeps this notice up even when the
    // latest outcome was noNewPoint.
    if (!progress->unresolvedWindows.isEmpty())
        return localizedLiteral(lang, "部分内容未提炼成功，后续内容继续处理。",
            "部分內容未提煉成功，後續內容繼續處理。",
            "Some sections could not be extracted. New content will continue to be processed.");
    if (progress->lastOutcome == Outcome::noNewPoint)
        return localizedLiteral(lang, "本段暂无新增观点，继续记录中。", "本段暫無新增觀點，繼續記錄中。",
            "No new insights in this section. Recording continues.");
    // Other outcomes get the same text as a session without progress, so a successful step is not
    // announced here.
    return gatheringText();
}

QString batchOrganizeNotesTitle(AppLanguage lang, qint64 count)
{
    // The brackets are part of the translated pieces, full-width in Chinese and plain in English:
    // 4 gives "Skipped or failed details (4)".
    return localizedLiteral(lang, "失败或跳过详情（", "失敗或略過詳情（", "Skipped or failed details (")
        + QString::number(count) + localizedLiteral(lang, "）", "）", ")");
}

QString batchOrganizeSkippedBusy(AppLanguage lang, const QString& title)
{
    // The title leads and the translated text starts with the colon, as in the two notes below.
    // The title is neither trimmed nor replaced when empty.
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

// Also appended by insightPartlyCompleted, as is insightKeptOnPage, so both must remain complete
// sentences that can close a longer message.
QString insightRestoredPreviousResult(AppLanguage lang)
{
    return localizedLiteral(lang, "本次提炼失败，已恢复显示之前保存的结果。",
        "本次擷取失敗，已恢復顯示先前儲存的結果。",
        "This extraction failed. The previously saved result is shown again.");
}

QString insightKeptOnPage(AppLanguage lang)
{
    return localizedLiteral(lang, "已生成的内容保留在页面，可重试补齐。", "已產生的內容保留在頁面，可重試補齊。",
        "What was generated stays on the page; retry to fill in the rest.");
}

QString insightNothingCompleted(AppLanguage lang)
{
    return localizedLiteral(lang, "本次整理未完成，原文和已有内容已保留，可稍后重试。",
        "本次整理未完成，原文和已有內容已保留，可稍後重試。",
        "This run did not finish. The transcript and existing content are preserved; you can retry later.");
}

QString insightPartlyCompleted(AppLanguage lang, qint64 completed, qint64 failed, bool restored)
{
    // The arg calls bind before the plus, so they fill only the counts and never touch the
    // appended sentence. Each arg replaces the lowest-numbered marker left, so completed must come
    // first: 5 and 2 give "5 parts completed, 2 not yet. " followed by the text that restored
    // selects.
    return localizedLiteral(lang, "本次完成 %1 段，还有 %2 段未完成，", "本次完成 %1 段，還有 %2 段未完成，",
               "%1 parts completed, %2 not yet. ")
               .arg(completed)
               .arg(failed)
        + (restored ? insightRestoredPreviousResult(lang) : insightKeptOnPage(lang));
}

QString insightInterruptedRecovered(AppLanguage lang, qint64 completed)
{
    return localizedLiteral(lang, "上次整理中断，已恢复 %1 段成功内容。", "上次整理中斷，已恢復 %1 段成功內容。",
        "The last run was interrupted; %1 completed parts were restored.")
        .arg(completed);
}

QString insightRecoveredWithRemaining(AppLanguage lang, qint64 completed, qint64 remaining)
{
    // A translation may move %1 and %2 around, since the numbers and not their positions tie them
    // to the values: completed fills %1, remaining fills %2.
    return localizedLiteral(lang, "已恢复 %1 段成功内容，还有 %2 段未完成。", "已恢復 %1 段成功內容，還有 %2 段未完成。",
        "%1 completed parts were restored; %2 are not finished.")
        .arg(completed)
        .arg(remaining);
}

// Differs from insightKeptOnPage by naming the cancellation, so a stop by choice does not read
// like a failed run.
QString insightCancelledKeptOnPage(AppLanguage lang)
{
    return localizedLiteral(lang, "已取消，已生成的内容保留在页面，可重试补齐。", "已取消，已產生的內容保留在頁面，可重試補齊。",
        "Cancelled. What was generated stays on the page; retry to fill in the rest.");
}

} // namespace velmora::LongSessionL10n
