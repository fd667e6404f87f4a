/*
 * Supplies the insight panel's wording by mapping an interface language, and for three of the
 * texts a count, to a finished QString. Fixed texts hand three literals to localizedLiteral in a
 * set order: Simplified Chinese, Traditional Chinese, English. Texts with a count choose their
 * template in a switch of their own, because the number has to be filled in after the language is
 * chosen. Nothing is cached, so after a language change the caller has to ask again and rebuild
 * whatever shows the old string.
 */
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

namespace velmora::LongSessionInsightPanelTexts {

QString transcriptChanged(AppLanguage language)
{
    return localizedLiteral(language, "原文已更新，当前结果尚未更新。", "原文已更新，目前結果尚未更新。",
        "The transcript has changed. This result has not been updated yet.");
}

QString paused(AppLanguage language)
{
    return localizedLiteral(language, "系统繁忙，观点已暂停，稍候自动恢复", "系統繁忙，觀點已暫停，稍候自動恢復",
        "System busy — insights paused, will resume automatically");
}

QString chooserTitle(AppLanguage language)
{
    return localizedLiteral(language, "本次观点", "本次觀點", "Viewpoint type");
}

QString chooserSubtitle(AppLanguage language)
{
    return localizedLiteral(language, "选择后开始提炼，不影响录音。", "選擇後開始提煉，不影響錄音。",
        "Starts extracting after you choose; does not affect recording.");
}

QString meetingTitle(AppLanguage language)
{
    return localizedLiteral(language, "会议", "會議", "Meeting");
}

QString meetingSubtitle(AppLanguage language)
{
    return localizedLiteral(
        language, "结论、待办与分歧", "結論、待辦與分歧", "Decisions, actions, and open points");
}

QString personalTitle(AppLanguage language)
{
    return localizedLiteral(language, "个人", "個人", "Personal");
}

QString personalSubtitle(AppLanguage language)
{
    return localizedLiteral(language, "想法、感受与计划", "想法、感受與計畫", "Thoughts, feelings, and plans");
}

QString chooserHint(AppLanguage language)
{
    // The purpose chooser sets this one hint as the accessible description of both tiles, so it
    // has to stay true whichever purpose is picked.
    return localizedLiteral(
        language, "选择后开始观点提炼", "選擇後開始觀點提煉", "Choose to start extracting insights");
}

QString cancel(AppLanguage language)
{
    // Delegates rather than holding its own literals, so a change to the shared word shows up here
    // as well.
    return SharedTexts::cancel(language);
}

QString generateOverview(AppLanguage language)
{
    return localizedLiteral(language, "生成总览", "產生總覽", "Generate overview");
}

QString extractInsights(AppLanguage language)
{
    return localizedLiteral(language, "观点提炼", "觀點提煉", "Extract insights");
}

QString extractAgain(AppLanguage language)
{
    // One of three recovery titles, along with extractFromBeginning and continueOrganizing. The
    // recovery row picks among them by Plan::Recovery value, and they can stand side by side, so
    // each has to read as a distinct action.
    return localizedLiteral(language, "重新提炼", "重新提煉", "Extract again");
}

QString extractFromBeginning(AppLanguage language)
{
    return localizedLiteral(language, "从头重新提炼", "從頭重新提煉", "Extract from the beginning");
}

QString continueOrganizing(AppLanguage language)
{
    return localizedLiteral(language, "继续整理", "繼續整理", "Continue organizing");
}

QString backToLatest(AppLanguage language)
{
    // The two Chinese forms happen to be identical here. Both are still passed, since the
    // arguments are told apart by position alone.
    return localizedLiteral(language, "回到最新", "回到最新", "Back to latest");
}

QString showMore(AppLanguage language)
{
    // Names the action a click will take, not the current state: the summary card uses it while
    // collapsed and showLess while expanded, both as the visible label and as the accessible name.
    return localizedLiteral(language, "展开", "展開", "Show more");
}

QString showLess(AppLanguage language)
{
    return localizedLiteral(language, "收起", "收合", "Show less");
}

QString locateInTranscript(AppLanguage language)
{
    return localizedLiteral(language, "定位对应原文", "定位對應原文", "Locate in transcript");
}

QString summary(AppLanguage language)
{
    // In both Chinese forms this is the same noun that generateOverview uses, while the English
    // texts say "Summary" here and "overview" there. A change to the Chinese term has to be made
    // in both places.
    return localizedLiteral(language, "总览", "總覽", "Summary");
}

QString appearsAfterGeneration(AppLanguage language)
{
    return localizedLiteral(language, "生成观点后会显示在这里", "產生觀點後會顯示在這裡",
        "Insights will appear here after generation");
}

QString appearsAutomatically(AppLanguage language)
{
    return localizedLiteral(language, "观点将自动出现", "觀點將自動出現", "Insights appear automatically");
}

QString extractAfterRecording(AppLanguage language)
{
    return localizedLiteral(
        language, "录音结束后可提炼观点", "錄音結束後可提煉觀點", "Extract insights after recording ends");
}

QString manualNoteHint(AppLanguage language)
{
    return localizedLiteral(language, "写下内容后，可以在这里提炼观点和总结。",
        "寫下內容後，可以在這裡提煉觀點和總結。",
        "Once you have written something, extract key points and a summary here.");
}

QString startRecordingHint(AppLanguage language)
{
    return localizedLiteral(language, "开始录音并出字后，观点会出现在这里", "開始錄音並出字後，觀點會出現在這裡",
        "Insights appear here after you start recording and get transcript text");
}

QString extracting(AppLanguage language)
{
    return localizedLiteral(language, "提炼中", "提煉中", "Extracting");
}

QString finalizingMinutes(AppLanguage language)
{
    return localizedLiteral(language, "正在整理正式纪要", "正在整理正式紀要", "Finalizing minutes");
}

QString generationFailed(AppLanguage language)
{
    return localizedLiteral(language, "生成失败", "產生失敗", "Generation failed");
}

QString checkSetupHint(AppLanguage language)
{
    return localizedLiteral(language, "请检查网络和 AI 配置后重试。", "請檢查網路和 AI 設定後重試。",
        "Check the network and AI setup, then retry.");
}

// No singular form: the count is written in digits in every language.
QString previousResultCount(AppLanguage language, qint64 count)
{
    // QString::number writes plain digits without group separators, so 1234 becomes "1234" in
    // every language.
    const QString n = QString::number(count);
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("本次提炼失败，当前显示之前的 %1 条观点。").arg(n);
    case AppLanguage::zhTW:
        return QStringLiteral("本次擷取失敗，目前顯示先前的 %1 條觀點。").arg(n);
    // English leaves the switch and takes the return below it, which also gives a value outside
    // the listed languages a text. With no default label, a compiler that checks enum switches can
    // point out a newly added language.
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("This extraction failed. Showing %1 viewpoints from the previous result.").arg(n);
}

QString partialRetryCount(AppLanguage language, qint64 count)
{
    // With a count of 3 in English this gives "Generated 3 viewpoints; the remaining content was
    // not completed. You can retry." A count of 0 gets no wording of its own.
    const QString n = QString::number(count);
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("已生成 %1 条观点；其余内容未完成，可重新提炼。").arg(n);
    case AppLanguage::zhTW:
        return QStringLiteral("已產生 %1 條觀點；其餘內容未完成，可重新擷取。").arg(n);
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("Generated %1 viewpoints; the remaining content was not completed. You can retry.")
        .arg(n);
}

QString preservedCount(AppLanguage language, qint64 count)
{
    const QString n = QString::number(count);
    switch (language) {
    case AppLanguage::zhCN:
        // Each translation needs its own %1, since arg() replaces the marker wherever the sentence
        // puts it: mid-sentence in both Chinese forms, first in English. A template without the
        // marker would lose the count.
        return QStringLiteral("当前保留 %1 条观点。").arg(n);
    case AppLanguage::zhTW:
        return QStringLiteral("目前保留 %1 條觀點。").arg(n);
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("%1 existing viewpoints are preserved.").arg(n);
}

QString refinedBadge(AppLanguage language)
{
    return localizedLiteral(language, "已补全", "已補全", "Refined");
}

QString directExcerptBadge(AppLanguage language)
{
    return localizedLiteral(language, "原文摘录", "原文摘錄", "Direct excerpt");
}

QString writingMinutes(AppLanguage language)
{
    return localizedLiteral(language, "正在撰写本议题纪要…", "正在撰寫本議題紀要…", "Writing minutes for this topic…");
}

QString queued(AppLanguage language)
{
    return localizedLiteral(language, "等待按序撰写…", "等待按序撰寫…", "Queued…");
}

} // namespace velmora::LongSessionInsightPanelTexts
