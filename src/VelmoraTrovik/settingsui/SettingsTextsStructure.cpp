/*
 * Supplies the wording of the text cleanup page: what happens after speaking, which AI provider
 * and model to use, the cloud privacy prompts, and the list of Ollama models with its states.
 * Almost all functions choose among three fixed translations and keep no state. ollamaListFailed
 * is the exception, turning a failed fetch of the model list into a sentence that depends on the
 * kind of failure. Some hints quote button labels or option names defined elsewhere in these
 * functions, so a renamed label has to be followed into the hints.
 */
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

// The text cleanup page.
namespace velmora::SettingsTexts {

QString structureShortDictationTitle(AppLanguage l)
{
    return localizedLiteral(l, "短录音（快捷键听写）", "短錄音（快捷鍵聽寫）", "Short dictation");
}

QString structureLongRecordingTitle(AppLanguage l)
{
    return localizedLiteral(l, "长录音", "長錄音", "Long recording");
}

QString structureModelTitle(AppLanguage l)
{
    return localizedLiteral(l, "AI 整理模型", "AI 整理模型", "AI cleanup model");
}

// Heads the choice whose options are worded by the three postAction functions below.
QString afterSpeaking(AppLanguage l)
{
    return localizedLiteral(l, "说完后处理", "說完後處理", "After speaking");
}

QString postActionPasteRaw(AppLanguage l)
{
    return localizedLiteral(l, "仅贴原文", "僅貼原文", "Paste raw only");
}

// Differs from postActionPasteStructured in that the raw text is pasted first and the structuring
// comes after it, while there the structured text is what gets pasted.
QString postActionStructureThenPaste(AppLanguage l)
{
    return localizedLiteral(l, "先贴原文并整理", "先貼原文並整理", "Paste raw, then structure");
}

QString postActionPasteStructured(AppLanguage l)
{
    return localizedLiteral(l, "贴 AI 整理稿", "貼 AI 整理稿", "Paste AI structured");
}

// Quotes two other labels: "Use" from ollamaUse and "Paste AI structured" from
// postActionPasteStructured. The refusal misleads if either is renamed without it.
QString pasteStructuredRefusal(AppLanguage l)
{
    return localizedLiteral(l, "请先下载本地模型并点击“使用”，再选择贴 AI 整理稿。",
        "請先下載本機模型並點擊「使用」，再選擇貼 AI 整理稿。",
        "Download a local model and click Use before selecting Paste AI structured.");
}

QString outputStyle(AppLanguage l)
{
    return localizedLiteral(l, "整理成什么样子", "整理成什麼樣子", "Output style");
}

QString liveViewpoints(AppLanguage l)
{
    return localizedLiteral(
        l, "录音时自动提炼观点", "錄音時自動提煉觀點", "Extract viewpoints while recording");
}

// The next three functions word the answers to this setting, from local models only, through
// always, to never on its own.
QString autoCleanTranscript(AppLanguage l)
{
    return localizedLiteral(l, "结束后自动整理正文", "結束後自動整理正文", "Clean up transcript when done");
}

QString autoCleanLocalOnly(AppLanguage l)
{
    return localizedLiteral(l, "仅用本地模型时自动", "僅用本地模型時自動", "Auto with local AI");
}

QString autoCleanAlways(AppLanguage l)
{
    // Names the cloud in brackets because with this choice a transcript may leave the computer
    // without a further click.
    return localizedLiteral(l, "始终自动（含云端）", "始終自動（含雲端）", "Always auto (incl. Cloud)");
}

QString autoCleanOff(AppLanguage l)
{
    return localizedLiteral(l, "不自动", "不自動", "Manual only");
}

QString separateModels(AppLanguage l)
{
    return localizedLiteral(
        l, "短录音与长录音分别配置", "短錄音與長錄音分別設定", "Separate models for short & long");
}

QString modelSource(AppLanguage l)
{
    return localizedLiteral(l, "模型来源", "模型來源", "Model source");
}

// Repeats the words of shortRecording on the recognition page, and scopeLongRecording those of
// structureLongRecordingTitle. They are separate functions, so changing one leaves the other as it
// was.
QString scopeShortRecording(AppLanguage l)
{
    return localizedLiteral(l, "短录音", "短錄音", "Short recording");
}

QString scopeLongRecording(AppLanguage l)
{
    return localizedLiteral(l, "长录音", "長錄音", "Long recording");
}

QString providerCloud(AppLanguage l)
{
    return localizedLiteral(l, "在线 AI", "線上 AI", "Online AI");
}

QString providerLocal(AppLanguage l)
{
    return localizedLiteral(l, "本地 AI", "本地 AI", "Local AI");
}

QString cloudFieldsNote(AppLanguage l)
{
    return localizedLiteral(l, "以下仅在选择「云端」时需要填写。", "以下僅在選擇「雲端」時需要填寫。",
        "Only needed when Cloud is selected.");
}

QString connectionAndAdvanced(AppLanguage l)
{
    return localizedLiteral(l, "连接与高级设置", "連線與進階設定", "Connection & advanced");
}

// Promises that no cloud request runs before the confirmation, so the code that sends requests has
// to check the acknowledgement first. confirmAndEnable words the matching button.
QString cloudPrivacyNotice(AppLanguage l)
{
    return localizedLiteral(l, "尚未确认云端隐私提示。在线整理会把听写发送到服务端，确认前不会发起云端请求。",
        "尚未確認雲端隱私提示。線上整理會把聽寫傳送到伺服器，確認前不會發起雲端請求。",
        "Cloud privacy not acknowledged yet. Online structuring sends dictation to the server; no cloud "
        "request runs until you confirm.");
}

QString confirmAndEnable(AppLanguage l)
{
    return localizedLiteral(l, "确认并启用", "確認並啟用", "Confirm & enable");
}

QString cloudPrivacyAlertTitle(AppLanguage l)
{
    return localizedLiteral(l, "确认使用在线 AI？", "確認使用線上 AI？", "Use Online AI?");
}

// Used when there is no valid address to name. It tells the user that a confirmation belongs to
// one host, so changing the host makes an earlier confirmation void.
QString cloudPrivacyAlertNoHost(AppLanguage l)
{
    return localizedLiteral(l, "请先填写有效的 HTTPS 服务地址。确认时会回显目标主机；更换主机后需重新确认。",
        "請先填寫有效的 HTTPS 服務地址。確認時會回顯目標主機；更換主機後需重新確認。",
        "Enter a valid HTTPS service URL first. Confirm echoes the host; changing the host requires a new "
        "confirmation.");
}

// Shares its words with modelCancel and uninstallCancel through SharedTexts, so a change there
// reaches all three.
QString cancel(AppLanguage l)
{
    return SharedTexts::cancel(l);
}

// The offline promise for local AI goes with loopbackHint, which limits the local address to this
// computer.
QString structureProviderDesc(AppLanguage l)
{
    return localizedLiteral(l, "在线 AI / 本地 AI。本地不出网；在线需 API Key。",
        "線上 AI / 本地 AI。本地不上網；線上需 API Key。",
        "Online AI / Local AI. Local stays offline; online needs an API key.");
}

QString cloudModelName(AppLanguage l)
{
    return localizedLiteral(l, "模型名称", "模型名稱", "Model name");
}

QString cloudModelPlaceholder(AppLanguage l)
{
    return localizedLiteral(
        l, "输入服务商提供的模型名称", "輸入服務商提供的模型名稱", "Model name from your provider");
}

QString cloudServiceURL(AppLanguage l)
{
    return localizedLiteral(l, "服务地址", "服務位址", "Service URL");
}

QString cloudAPIKey(AppLanguage l)
{
    return localizedLiteral(l, "API 密钥", "API 金鑰", "API key");
}

QString ollamaServerURL(AppLanguage l)
{
    return localizedLiteral(l, "Ollama 服务地址", "Ollama 服務位址", "Ollama server URL");
}

// One address serves both recording lengths, even when separateModels gives each its own model.
QString ollamaServerURLDesc(AppLanguage l)
{
    return localizedLiteral(l, "长短录音共用连接", "長短錄音共用連線", "Shared by short and long recording");
}

// Describes which hosts the local engine accepts; a change to that check has to be reflected here.
// A refusal for this reason is worded by ollamaListFailed under refusedAddress.
QString loopbackHint(AppLanguage l)
{
    return localizedLiteral(l,
        "仅本机回环：地址须为 127.0.0.1 / localhost（示例 "
        "http://127.0.0.1:11434/v1）。远程请改用云端引擎。模型名与 ollama list 一致。",
        "僅本機迴環：位址須為 127.0.0.1 / localhost（示例 "
        "http://127.0.0.1:11434/v1）。遠端請改用雲端引擎。模型名與 ollama list 一致。",
        "Loopback only: URL must be 127.0.0.1 / localhost (e.g. http://127.0.0.1:11434/v1). Use Cloud for "
        "remote endpoints. Model name as in `ollama list`.");
}

QString localStructureTimeout(AppLanguage l)
{
    return localizedLiteral(l, "本机整理超时", "本機整理逾時", "Local structure timeout");
}

QString cloudStructureTimeout(AppLanguage l)
{
    return localizedLiteral(l, "云端整理超时", "雲端整理逾時", "Cloud structure timeout");
}

QString skipShortPhrases(AppLanguage l)
{
    return localizedLiteral(l, "短句跳过整理", "短句略過整理", "Skip short phrases");
}

// The limit itself is not skipped: with 10, a text of 9 characters stays raw and one of 10 is
// structured. The value 0 turns the skipping off.
QString skipShortPhrasesDesc(AppLanguage l)
{
    return localizedLiteral(l, "少于该字数直接使用原文；0 为关闭", "少於該字數直接使用原文；0 為關閉",
        "Use raw text below this length; 0 disables");
}

QString localModelsHeader(AppLanguage l)
{
    return localizedLiteral(l, "本地模型", "本地模型", "Local models");
}

QString otherInstalledOllamaModelsHeader(AppLanguage l)
{
    return localizedLiteral(l, "本机其他已安装模型", "本機其他已安裝模型", "Other installed Ollama models");
}

// The sample has the name:tag form that Ollama uses, and it stays the same in each language.
QString ollamaPullFieldPlaceholder(AppLanguage l)
{
    return localizedLiteral(
        l, "下载其它模型，例如 qwen3:8b", "下載其它模型，例如 qwen3:8b", "Pull another model, e.g. qwen3:8b");
}

QString ollamaDownload(AppLanguage l)
{
    return localizedLiteral(l, "下载", "下載", "Download");
}

QString ollamaRefreshList(AppLanguage l)
{
    return localizedLiteral(l, "刷新列表", "重新整理列表", "Refresh list");
}

QString ollamaPreparingDownload(AppLanguage l)
{
    return localizedLiteral(l, "正在准备模型下载…", "正在準備模型下載…", "Preparing model download…");
}

// Asks the user to press the button worded by ollamaDownload again.
QString ollamaPullFailed(AppLanguage l)
{
    return localizedLiteral(l, "模型下载未完成，请检查网络后重新点击下载。",
        "模型下載未完成，請檢查網路後重新點擊下載。",
        "Model download did not finish. Check your connection and try Download again.");
}

QString ollamaStatusUnconfirmedHint(AppLanguage l)
{
    return localizedLiteral(
        l, "暂时无法确认下载状态", "暫時無法確認下載狀態", "Download status temporarily unavailable");
}

// Each kind of failure gets its own sentence, since the user's remedy differs: correct the
// address, start Ollama, or point the address at the right server. The placeholders are filled
// from the failure, %1 with the address and %2 with the HTTP status.
QString ollamaListFailed(AppLanguage l, const OllamaModelListing::FetchFailure& failure)
{
    using Kind = OllamaModelListing::FetchFailure::Kind;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added later.
    switch (failure.kind) {
    // The address was turned down before a request was made, so the text names no server and has
    // no placeholder to fill.
    case Kind::refusedAddress:
        return localizedLiteral(l, "本地服务地址不在本机，未读取模型列表。",
            "本機服務位址不在這台電腦上，未讀取模型列表。",
            "The local endpoint is not an address on this computer, so the model list was not read.");
    case Kind::unreachable:
        return localizedLiteral(l, "无法连接 %1 上的 Ollama。请启动 Ollama 或检查本地服务地址，然后刷新列表。",
            "無法連線 %1 上的 Ollama。請啟動 Ollama 或檢查本機服務位址，然後重新整理列表。",
            "Could not reach Ollama at %1. Start Ollama or check the local endpoint, then refresh the list.")
            .arg(failure.address);
    // The server answered with a status that rules out a model list. Both values go in through one
    // arg() call, which fills them in a single pass, so a "%2" inside the address would not be
    // replaced by the status. With status 404 the text says "answered HTTP 404".
    case Kind::notOllamaStatus:
        return localizedLiteral(l, "%1 上的服务返回 HTTP %2，不是 Ollama 的模型列表。请确认本地服务地址指向 Ollama。",
            "%1 上的服務回傳 HTTP %2，不是 Ollama 的模型列表。請確認本機服務位址指向 Ollama。",
            "The server at %1 answered HTTP %2, not an Ollama model list. Check that the local endpoint is "
            "Ollama.")
            .arg(failure.address, QString::number(failure.status));
    // Here the server answered and the status was not the problem; the content was. No status is
    // shown, as it would not explain anything.
    case Kind::notOllamaBody:
        return localizedLiteral(l, "%1 上的服务有回应，但不是 Ollama 的模型列表。请确认本地服务地址指向 Ollama。",
            "%1 上的服務有回應，但不是 Ollama 的模型列表。請確認本機服務位址指向 Ollama。",
            "The server at %1 answered, but not with an Ollama model list. Check that the local endpoint is "
            "Ollama.")
            .arg(failure.address);
    }
    // Reached only when kind holds a value outside the four cases; the caller then gets a null
    // string, which shows as no text.
    return QString();
}

QString ollamaPillInUse(AppLanguage l)
{
    return localizedLiteral(l, "使用中", "使用中", "In use");
}

// The three pill texts tell apart a chosen model that is ready, one that still has to be fetched,
// and one whose state could not be read.
QString ollamaPillDownloadNeeded(AppLanguage l)
{
    return localizedLiteral(l, "已选 · 待下载", "已選 · 待下載", "Selected · download needed");
}

QString ollamaPillStatusUnconfirmed(AppLanguage l)
{
    return localizedLiteral(l, "已选 · 状态待确认", "已選 · 狀態待確認", "Selected · status unconfirmed");
}

QString ollamaUninstalling(AppLanguage l)
{
    return localizedLiteral(l, "卸载中…", "卸載中…", "Uninstalling…");
}

QString ollamaQueued(AppLanguage l)
{
    // Marks a model waiting for its turn; ollamaRemoveFromQueue words the action that takes it out
    // again.
    return localizedLiteral(l, "排队下载", "排隊下載", "Queued");
}

QString ollamaRemoveFromQueue(AppLanguage l)
{
    return localizedLiteral(l, "取消排队", "取消排隊", "Remove from queue");
}

QString ollamaUse(AppLanguage l)
{
    return localizedLiteral(l, "使用", "使用", "Use");
}

} // namespace velmora::SettingsTexts
