/*
 * Builds user-visible sentences from literals held in the code. Where a language is given,
 * localizedLiteral receives three wordings, Simplified Chinese, Traditional Chinese and English in
 * that order, so position decides which reader sees which text. Functions without a language
 * return a Simplified Chinese literal, some with a number or name spliced in. Details passed by
 * callers are joined on unchanged, in whatever language they arrive. fixedMessage works the other
 * way round: it recognises a finished sentence by comparison and words it again, which makes the
 * texts in its table matching keys as well as display text.
 */
#include "VelmoraTrovik/llm/LanguageModelTexts.h"

#include "VelmoraTrovik/values/ValueTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::LanguageModelTexts {

QString cancelled(AppLanguage language)
{
    // Both Chinese arguments hold the same characters because the two scripts share them here. The
    // repeated one still has to be passed, as each position stands for one language.
    return localizedLiteral(language, "已取消", "已取消", "Cancelled");
}

// ---- The Ollama runtime

QString ollamaDownloadFailed(AppLanguage language, const QString& detail)
{
    // The separator belongs to the literal: a full-width colon without a space in Chinese, a colon
    // and a space in English. An empty detail therefore leaves the message ending in its
    // separator.
    return localizedLiteral(
               language, "下载 Ollama 失败：", "下載 Ollama 失敗：", "Failed to download Ollama: ")
        + detail;
}

QString ollamaInstallFailed(AppLanguage language, const QString& detail)
{
    return localizedLiteral(
               language, "安装 Ollama 失败：", "安裝 Ollama 失敗：", "Failed to install Ollama: ")
        + detail;
}

QString ollamaStartFailed(AppLanguage language, const QString& detail)
{
    return localizedLiteral(language, "启动 Ollama 失败：", "啟動 Ollama 失敗：", "Failed to start Ollama: ")
        + detail;
}

QString ollamaAutomaticSetupUnsupported(AppLanguage language)
{
    // The English text is two adjacent literals that the compiler joins into one argument; the
    // space ending the first keeps "existing" and "Ollama" apart.
    return localizedLiteral(language,
        "当前系统暂不支持自动安装 Ollama。可复用已安装的 Ollama；否则将回退原文。",
        "目前系統暫不支援自動安裝 Ollama。可沿用已安裝的 Ollama；否則將保留原文。",
        "Automatic Ollama setup is not supported on this system. You can still reuse an existing "
        "Ollama installation, otherwise original text is kept.");
}

QString ollamaPackageVerificationFailed(AppLanguage language)
{
    // Says the incomplete files are already gone. Nothing is deleted here, so the sentence is true
    // only once the caller has removed them.
    return localizedLiteral(language, "Ollama 安装包校验失败，已删除未完成文件。",
        "Ollama 安裝包校驗失敗，已刪除未完成檔案。",
        "Ollama package verification failed; incomplete files were removed.");
}

QString ollamaServiceNotReady(AppLanguage language)
{
    return localizedLiteral(language, "Ollama 服务未就绪，已保留原文。", "Ollama 服務尚未就緒，已保留原文。",
        "Ollama service is not ready yet; original text was kept.");
}

QString ollamaPackageMissingComponents(AppLanguage language)
{
    // The two program names stay untranslated, and the text does not tell which of them is absent.
    return localizedLiteral(language, "安装包缺少 ollama 或 llama-server",
        "安裝包缺少 ollama 或 llama-server", "Package is missing ollama or llama-server");
}

// Concerns components after installation, whereas ollamaPackageMissingComponents concerns the
// contents of the package.
QString ollamaComponentsUnavailable(AppLanguage language)
{
    return localizedLiteral(language, "Ollama 完整运行组件安装后不可用", "Ollama 完整執行元件安裝後無法使用",
        "Installed Ollama runtime components are unavailable");
}

QString runtimeDownloadProgress(qint64 megabytes)
{
    // The count is printed as given, with no conversion from bytes and no total: 512 ends the line
    // in "512 MB".
    return QStringLiteral("正在下载 Ollama 运行组件… ") + QString::number(megabytes) + QStringLiteral(" MB");
}

QString runtimeDownloadRetrying(int attempt)
{
    // The limit of 8 is part of the literal and attempt is not clamped: 3 reads "3/8", 9 would
    // read "9/8". Changing the number of retries means changing this text too.
    return QStringLiteral("Ollama 下载中断，正在重试（") + QString::number(attempt) + QStringLiteral("/8）…");
}

QString runtimeVerifyingAndInstalling()
{
    return QStringLiteral("正在校验并安装 Ollama…");
}

QString runtimeDownloadingManaged()
{
    return QStringLiteral("正在下载 Velmora 管理的 Ollama 运行时…");
}

QString ollamaStarting()
{
    return QStringLiteral("正在启动 Ollama…");
}

QString ollamaWaitingForService()
{
    return QStringLiteral("等待 Ollama 服务…");
}

QString ollamaReady()
{
    return QStringLiteral("Ollama 已就绪");
}

// ---- Model downloads and removals

QString ollamaCannotConnect(AppLanguage language)
{
    return localizedLiteral(language, "无法连接 Ollama", "無法連接 Ollama", "Cannot connect to Ollama");
}

QString pullModelNameMissing(AppLanguage language)
{
    return localizedLiteral(language, "请输入模型名称", "請輸入模型名稱", "Please enter a model name");
}

QString pullCancelled(AppLanguage language)
{
    // pullCancelledStatus repeats the Simplified Chinese wording as a literal of its own, so
    // rewording one does not reach the other.
    return localizedLiteral(language, "下载已取消", "下載已取消", "Download cancelled");
}

QString ollamaChecking()
{
    return QStringLiteral("检查 Ollama…");
}

QString ollamaPreparing()
{
    return QStringLiteral("正在准备 Ollama…");
}

QString pullQueued(const QString& model)
{
    // The space before the name sits in the literal; the name follows as passed, without trimming.
    return QStringLiteral("已排队下载 ") + model;
}

QString pullPreparing()
{
    return QStringLiteral("准备下载…");
}

QString pullPreparingModel()
{
    return QStringLiteral("准备下载模型…");
}

QString pullCompleted()
{
    return QStringLiteral("下载完成");
}

QString pullCancelledStatus()
{
    return QStringLiteral("下载已取消");
}

QString pullFailedStatus()
{
    return QStringLiteral("下载失败");
}

QString pullInterrupted()
{
    // Tells the user that the model is incomplete and that the download should be tried again, so
    // it suits a broken connection and not a download the user cancelled.
    return QStringLiteral("模型下载连接中断，尚未完成。请重试下载。");
}

QString removalTimedOut()
{
    // A command that ran out of time has no exit code to show, hence a text apart from
    // removalFailed.
    return QStringLiteral("ollama rm 超时，请确认本地 Ollama 服务状态后重试");
}

QString removalFailed(int exitCode)
{
    // Exit code 1 gives "ollama rm 失败 (1)"; a negative code keeps its minus sign.
    return QStringLiteral("ollama rm 失败 (") + QString::number(exitCode) + QLatin1Char(')');
}

QString ollamaCommandNotFound()
{
    return QStringLiteral("未找到 ollama 命令");
}

QString modelNotRemoved()
{
    return QStringLiteral("Ollama 未删除该模型");
}

// ---- Structure failures

QString modelNotInstalled(AppLanguage language, const QString& model)
{
    // The name comes last and unaltered, so the user sees exactly the name the caller passed.
    return localizedLiteral(language, "本机模型未安装：", "本機模型尚未安裝：", "Local model not installed: ")
        + model;
}

QString localModelBusy(AppLanguage language)
{
    // Claims that automatic retries have already failed, so it fits only after the last retry and
    // not after a first busy answer.
    return localizedLiteral(language,
        "本机模型暂时忙不过来（已自动重试仍失败）。请稍后再说一句，无需手动关进程。",
        "本機模型暫時忙不過來（已自動重試仍失敗）。請稍後再試一次，無需手動關閉程序。",
        "Local model is temporarily busy after automatic retries. Try again shortly; no manual "
        "restart needed.");
}

QString noTranscript(AppLanguage language)
{
    return localizedLiteral(language, "没有可整理的原文", "沒有可整理的原文", "No transcript to organize");
}

// For an answer with nothing in it. Reasoning without content has its own text in reasoningOnly,
// whose advice to change the model or disable thinking would mislead here.
QString emptyModelResponse(AppLanguage language)
{
    return localizedLiteral(language, "模型返回为空", "模型回傳為空", "Model returned an empty response");
}

QString reasoningOnly(AppLanguage language)
{
    return localizedLiteral(language,
        "模型只返回了思考过程：当前为 thinking 类模型，请换非 thinking 模型或确认已关闭思考",
        "模型只回傳了思考過程：目前為 thinking 類模型，請換非 thinking 模型或確認已關閉思考",
        "Model returned reasoning only; switch to a non-thinking model or disable thinking mode");
}

// This and the next two texts name successive stages: waiting for the model, loading it, and a
// started model that stays silent. Swapping them would point the user to the wrong cause.
QString localModelQueueTimedOut(AppLanguage language)
{
    return localizedLiteral(
        language, "等待本地模型超时", "等待本機模型逾時", "Timed out waiting for local model");
}

QString localModelLoadTimedOut(AppLanguage language)
{
    return localizedLiteral(
        language, "本地模型加载超时", "本機模型載入逾時", "Local model took too long to load");
}

QString noFirstToken(AppLanguage language)
{
    return localizedLiteral(language, "模型启动后长时间没有返回内容", "模型啟動後長時間沒有回傳內容",
        "Model started but returned no tokens in time");
}

QString noResponseInTime(AppLanguage language)
{
    return localizedLiteral(language, "AI 服务在设定时间内没有返回内容", "AI 服務在設定時間內沒有回傳內容",
        "AI service did not respond before the timeout");
}

// Speaks of the organizing as a whole, not of one stage or one service as the neighbouring
// timeouts do.
QString organizeDeadline(AppLanguage language)
{
    return localizedLiteral(language, "整理在设定时间内没有完成", "整理在設定時間內沒有完成",
        "Organizing did not finish within the time limit");
}

// The three online timeouts differ in what did arrive: here the answer kept coming for too long,
// in cloudNoFirstResponse nothing came, and in cloudStreamStalled it began and then paused.
QString cloudResponseTooLong(AppLanguage language)
{
    return localizedLiteral(language, "在线 AI 持续响应过久，已停止本次请求",
        "線上 AI 持續回應過久，已停止本次請求", "Online AI took too long to complete; request stopped");
}

QString cloudNoFirstResponse(AppLanguage language)
{
    return localizedLiteral(language, "在线 AI 长时间未返回任何响应", "線上 AI 長時間未回傳任何回應",
        "Online AI did not start responding in time");
}

QString cloudStreamStalled(AppLanguage language)
{
    return localizedLiteral(
        language, "在线 AI 响应中断过久", "線上 AI 回應中斷過久", "Online AI stream stalled for too long");
}

QString transcriptTooLong(AppLanguage language)
{
    // Concerns the input side, while outputTruncated concerns the answer. The English text has a
    // typographic apostrophe, so a comparison with a plain one would not match.
    return localizedLiteral(language, "原文超过当前模型的完整整理范围，已保留原文",
        "原文超過目前模型的完整整理範圍，已保留原文",
        "Transcript exceeded this model’s context window; original kept");
}

QString outputTruncated(AppLanguage language)
{
    return localizedLiteral(language, "整理结果被截断，已保留原文", "整理結果被截斷，已保留原文",
        "Organized output was truncated; original kept");
}

QString malformedResponse(AppLanguage language)
{
    return localizedLiteral(
        language, "模型返回格式无效", "模型回傳格式無效", "Model returned an invalid response format");
}

QString endpointNotFound(AppLanguage language)
{
    return localizedLiteral(
        language, "未找到模型服务端点", "找不到模型服務端點", "Model service endpoint not found");
}

QString unauthorized(AppLanguage language)
{
    return localizedLiteral(
        language, "API Key 无效或未授权", "API Key 無效或未授權", "Invalid or unauthorized API Key");
}

QString superseded(AppLanguage language)
{
    return localizedLiteral(language, "已由更新的整理请求替代", "已由較新的整理請求取代",
        "Superseded by a newer organize request");
}

// From here to streamEndedWithoutDone each function is also an entry in fixedMessage. Its wording
// in the carried language must differ from the other entries, or the lookup would return the
// earlier one's text.
QString loopbackRequired(AppLanguage language)
{
    // Names only the two usual spellings; LocalHTTPEndpointPolicy also accepts the IPv6 loopback
    // address and other addresses beginning with 127.
    return localizedLiteral(language,
        "本机整理仅允许回环地址（127.0.0.1 / localhost）。远程端点请改用「云端」引擎。",
        "本機整理僅允許迴環位址（127.0.0.1 / localhost）。遠端端點請改用「雲端」引擎。",
        "Local clean-up accepts only a loopback address (127.0.0.1 / localhost). Use the online engine for a "
        "remote endpoint.");
}

QString noModelChosen(AppLanguage language)
{
    return localizedLiteral(language, "未选择模型", "尚未選擇模型", "No model selected");
}

QString enterServiceAddress(AppLanguage language)
{
    return localizedLiteral(language, "请填写服务地址", "請填寫服務位址", "Enter the service address");
}

QString enterAPIKey(AppLanguage language)
{
    return localizedLiteral(language, "请填写 API Key", "請填寫 API Key", "Enter the API key");
}

QString apiKeyNotReadFromKeyring(AppLanguage language)
{
    // Asks for the keyring to be unlocked, not for the key to be typed again, which sets it apart
    // from enterAPIKey.
    return localizedLiteral(language, "未能从系统密钥环读取 API Key，请解锁密钥环后重试",
        "未能從系統鑰匙圈讀取 API Key，請解鎖鑰匙圈後重試",
        "The API key could not be read from the system keyring; unlock the keyring and try again");
}

QString enterCloudModelName(AppLanguage language)
{
    return localizedLiteral(language, "请填写模型名称", "請填寫模型名稱", "Enter the model name");
}

QString confirmCloudPrivacy(AppLanguage language)
{
    return localizedLiteral(language, "请先在设置中确认云端隐私提示（听写原文会发送到该在线服务）",
        "請先在設定中確認雲端隱私提示（聽寫原文會傳送到該線上服務）",
        "Confirm the online privacy notice in Settings first (the dictated text is sent to that service)");
}

QString platformModelUnavailable(AppLanguage language)
{
    return localizedLiteral(language, "当前系统不提供系统本机模型。请改用「本地 AI」或「在线 AI」。",
        "目前系統不提供系統本機模型。請改用「本地 AI」或「線上 AI」。",
        "This system offers no built-in model. Use Local AI or Online AI instead.");
}

QString streamEndedWithoutEndMarker(AppLanguage language)
{
    return localizedLiteral(language, "流式响应中断（未收到结束标记）", "串流回應中斷（未收到結束標記）",
        "The streamed answer was cut off (no end marker arrived)");
}

QString streamEndedWithoutDone(AppLanguage language)
{
    // "done" stays as it is in all three wordings, since it names the message that was awaited;
    // streamEndedWithoutEndMarker is the general form.
    return localizedLiteral(language, "流式响应中断（未收到 done）", "串流回應中斷（未收到 done）",
        "The streamed answer was cut off (no done message arrived)");
}

// Translates a message without any code or identifier travelling with it. If carried equals
// noModelChosen in the carried language and English is asked for, the result is "No model
// selected".
std::optional<QString> fixedMessage(const QString& carried, AppLanguage language)
{
    using Text = QString (*)(AppLanguage);
    // Holds functions, not strings, because a matching entry is called twice, in the carried
    // language and in the requested one. Only messages that take nothing but a language fit; one
    // with a detail or model name cannot be listed. A new fixed refusal stays untranslated until
    // it is added here.
    static const Text texts[] = { &loopbackRequired, &noModelChosen, &enterServiceAddress, &enterAPIKey,
        &apiKeyNotReadFromKeyring, &enterCloudModelName, &confirmCloudPrivacy, &platformModelUnavailable, &streamEndedWithoutEndMarker,
        &streamEndedWithoutDone, &ValueTexts::cloudHttpsRequired };
    for (const Text text : texts) {
        // The whole string must be equal, including case and punctuation; one extra space prevents
        // a match.
        if (text(ValueTexts::kCarriedRefusalLanguage) == carried)
            return text(language);
    }
    // An empty result tells the caller that the text is not a listed one and leaves it to decide
    // what to show.
    return std::nullopt;
}

// ---- A short dictation's structuring

QString waitingForLocalModel(AppLanguage language)
{
    return localizedLiteral(
        language, "本地模型准入等待中…", "本地模型准入等待中…", "Waiting for local model…");
}

QString organizingWithAI(AppLanguage language)
{
    return localizedLiteral(language, "AI整理中…", "AI整理中…", "Organizing with AI…");
}

QString preparingStructure(AppLanguage language)
{
    return localizedLiteral(language, "AI 整理准备中…", "AI 整理準備中…", "Preparing AI structuring…");
}

QString structureStartToast(AppLanguage language)
{
    return localizedLiteral(
        language, "AI整理中，请稍候…", "AI整理中，請稍候…", "Organizing with AI, please wait…");
}

// The texts ending in "pasted original text" report a finished paste as well as its reason, so
// they belong after the paste.
QString noModelSelectedPastedOriginal(AppLanguage language)
{
    return localizedLiteral(language, "未选择模型，已贴原文", "尚未選擇模型，已貼原文",
        "No model selected; pasted original text");
}

QString organizeSkippedPastedOriginal(AppLanguage language)
{
    return localizedLiteral(
        language, "已跳过 AI 整理，已贴原文", "已略過 AI 整理，已貼原文", "AI clean-up skipped; pasted original text");
}

QString shortInputSkipped(qint64 length, qint64 threshold)
{
    // The sign is fixed in the text, so callers must have found length at or below threshold;
    // equal values count as short. With 4 and 6 it reads "4≤6".
    return QStringLiteral("短句跳过整理（%1≤%2 字）").arg(length).arg(threshold);
}

QString integrityCheckFailedPastedOriginal(AppLanguage language)
{
    return localizedLiteral(language, "AI 清理稿未通过完整性校验，已贴原文",
        "AI 清理稿未通過完整性校驗，已貼原文", "AI draft failed integrity check; pasted original text");
}

QString emptyResultPastedOriginal(AppLanguage language)
{
    return localizedLiteral(language, "AI 返回为空，已贴原文", "AI 回傳為空，已貼原文",
        "AI returned empty; pasted original text");
}

// The three "pasted" results exclude one another: this one for a changed text,
// pastedOrganizedUnchanged for an identical one, pastedPunctuationOnly for changes that leave the
// words alone.
QString pastedOrganized(AppLanguage language)
{
    return localizedLiteral(language, "已粘贴 AI 整理稿", "已貼上 AI 整理稿", "Pasted AI organized text");
}

QString pastedOrganizedUnchanged(AppLanguage language)
{
    return localizedLiteral(language, "已粘贴原文（AI 整理无改动）", "已貼上原文（AI 整理無變動）",
        "Pasted dictated text (AI clean-up changed nothing)");
}

QString pastedPunctuationOnly(AppLanguage language)
{
    return localizedLiteral(language, "已粘贴原文，AI 仅调整了标点", "已貼上原文，AI 僅調整了標點",
        "Pasted dictated text with AI punctuation only");
}

QString pastedOriginalDraftReady(AppLanguage language)
{
    return localizedLiteral(language, "已贴原文；AI 整理已就绪（菜单栏可采用）",
        "已貼原文；AI 整理已就緒（選單列可採用）", "Pasted original; AI draft ready (apply from menu bar)");
}

QString pastedOriginalNoChanges(AppLanguage language, const QString& providerId)
{
    // The prefix opens a bracket that the last piece closes, full-width in Chinese and ASCII in
    // English, so both calls need the same language.
    return localizedLiteral(language, "已贴原文（AI 整理无改动 · ", "已貼原文（AI 整理無變動 · ",
               "Pasted original (AI made no changes · ")
        + providerId + localizedLiteral(language, "）", "）", ")");
}

QString organizeFailedPastedOriginal(AppLanguage language, const QString& description)
{
    // The closing piece starts with its own comma or semicolon, so description should come without
    // final punctuation: "AI organize failed: Model returned an empty response; pasted original
    // text".
    return localizedLiteral(language, "AI 整理失败：", "AI 整理失敗：", "AI organize failed: ") + description
        + localizedLiteral(language, "，已贴原文", "，已貼原文", "; pasted original text");
}

QString failedRunModelHint(AppLanguage language)
{
    // Starts with a full stop because it continues a sentence that has none, such as the result of
    // organizeFailedPastedOriginal. Shown alone it would begin with stray punctuation.
    return localizedLiteral(language, "。可在设置改用较小本地模型或核对模型名（ollama list）",
        "。可在設定改用較小本機模型或核對模型名（ollama list）",
        ". Try a smaller local model or verify the model name (ollama list)");
}

QString slowRunModelHint(AppLanguage language)
{
    return localizedLiteral(language, "。整理较慢：可在设置改用较小本地模型（须 ollama list 已有）",
        "。整理較慢：可在設定改用較小本機模型（須 ollama list 已有）",
        ". Structuring is slow — try a smaller local model in Settings (must appear in ollama list)");
}

// ---- Structure modes

QString cleanTranscriptModeName(AppLanguage language)
{
    // The Chinese names add in brackets that the meaning is kept; the English name leaves that
    // out.
    return localizedLiteral(language, "清理稿（保留原意）", "清理稿（保留原意）", "Clean transcript");
}

QString formalModeName(AppLanguage language)
{
    return localizedLiteral(language, "正式方正", "正式方正", "Formal prose");
}

} // namespace velmora::LanguageModelTexts
