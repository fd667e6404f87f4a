/*
 * Supplies the wording of the recognition and quality pages and of the local model rows, including
 * download progress and failure. Most functions choose among three fixed translations; some first
 * pick a variant by a flag, and others fill numbered placeholders with a number or a model name.
 * Placeholders must be present in each translation, since arg() runs on whichever text was chosen.
 * The Cancel labels come from SharedTexts, so they stay in step with the rest of the program.
 */
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"

// The recognition and quality pages and the local speech models.
namespace velmora::SettingsTexts {

QString shortRecording(AppLanguage l)
{
    return localizedLiteral(l, "短录音", "短錄音", "Short recording");
}

QString longRecordingAndImport(AppLanguage l)
{
    return localizedLiteral(l, "长录音与文件导入", "長錄音與檔案匯入", "Long recording & import");
}

QString localModels(AppLanguage l)
{
    return localizedLiteral(l, "本地模型", "本機模型", "Local models");
}

QString systemDictationOption(AppLanguage l)
{
    return localizedLiteral(l, "系统听写（Linux 上不可用）", "系統聽寫（Linux 上無法使用）",
        "System dictation (not available on Linux)");
}

// The English text starts with a space and the Chinese ones with a full-width bracket, so it is
// appended straight to a name without a separator.
QString notDownloadedSuffix(AppLanguage l)
{
    return localizedLiteral(l, "（未下载）", "（未下載）", " (not downloaded)");
}

QString downloadBeforeSelecting(AppLanguage l)
{
    return localizedLiteral(l, "请先在下方下载该模型后再选择。", "請先在下方下載該模型後再選擇。",
        "Download this model below before selecting it.");
}

// A model that is not ready keeps its scope and gains a pending note: "Short & long" becomes
// "Short & long · pending download". scopeShort and scopeLong follow the same pattern.
QString scopeShortAndLong(AppLanguage l, bool ready)
{
    return ready
        ? localizedLiteral(l, "短录音 · 长录音", "短錄音 · 長錄音", "Short & long")
        : localizedLiteral(l, "短/长录音 · 待下载", "短/長錄音 · 待下載", "Short & long · pending download");
}

QString scopeShort(AppLanguage l, bool ready)
{
    return ready ? localizedLiteral(l, "短录音", "短錄音", "Short")
                 : localizedLiteral(l, "短录音 · 待下载", "短錄音 · 待下載", "Short · pending download");
}

QString scopeLong(AppLanguage l, bool ready)
{
    return ready ? localizedLiteral(l, "长录音", "長錄音", "Long")
                 : localizedLiteral(l, "长录音 · 待下载", "長錄音 · 待下載", "Long · pending download");
}

// ollamaPillStatusUnconfirmed carries the same words for the text cleanup page; change both
// together to keep the pages alike.
QString selectedStatusUnconfirmed(AppLanguage l)
{
    return localizedLiteral(l, "已选 · 状态待确认", "已選 · 狀態待確認", "Selected · status unconfirmed");
}

QString downloadCancelled(AppLanguage l)
{
    return localizedLiteral(l, "下载已取消", "下載已取消", "Download cancelled");
}

// The environment variable's name is part of the instruction and must match the one the program
// reads, so it is not translated.
QString qwenSetupUnsupported(AppLanguage l)
{
    return localizedLiteral(l,
        "Linux 上没有 Qwen 的自动安装。要使用 Qwen，请用环境变量 VELMORA_QWEN_PYTHON 指定一个已装好 Qwen "
        "语音包的 Python（见 README）。",
        "Linux 上沒有 Qwen 的自動安裝。要使用 Qwen，請用環境變數 VELMORA_QWEN_PYTHON 指定一個已裝好 Qwen "
        "語音套件的 Python（見 README）。",
        "The managed Qwen setup is not available on Linux. To use Qwen, set VELMORA_QWEN_PYTHON to a Python "
        "environment that has the Qwen speech package (see the README).");
}

QString modelDownload(AppLanguage l)
{
    return localizedLiteral(l, "下载", "下載", "Download");
}

QString modelCancel(AppLanguage l)
{
    return SharedTexts::cancel(l);
}

QString modelUninstall(AppLanguage l)
{
    return localizedLiteral(l, "卸载", "卸載", "Uninstall");
}

QString modelRetry(AppLanguage l)
{
    return localizedLiteral(l, "重试", "重試", "Retry");
}

QString modelContinueDownload(AppLanguage l)
{
    return localizedLiteral(l, "继续下载", "繼續下載", "Continue download");
}

QString modelRepair(AppLanguage l)
{
    return localizedLiteral(l, "修复", "修復", "Repair");
}

// In "%1%" only "%1" is the placeholder and the second percent sign is printed: 42 gives "42%
// downloaded". The number is not clamped here, so the caller passes 0 to 100. The text also quotes
// the label from modelContinueDownload.
QString downloadKeptShare(AppLanguage l, int percent)
{
    return localizedLiteral(l, "已下载 %1%，继续下载会从这里接着下载", "已下載 %1%，繼續下載會從這裡接續",
        "%1% downloaded; Continue download picks up from there")
        .arg(percent);
}

// The first arg() fills %1 with the seconds and the second fills %2 with the attempt, so their
// order matters. With 5 and 2 the English text reads "retrying in 5 s (attempt 2)".
QString downloadRetrying(AppLanguage l, int seconds, int attempt)
{
    return localizedLiteral(l, "下载暂时中断，%1 秒后重试（第 %2 次尝试）",
        "下載暫時中斷，%1 秒後重試（第 %2 次嘗試）", "Download interrupted; retrying in %1 s (attempt %2)")
        .arg(seconds)
        .arg(attempt);
}

QString downloadRestartedAfterMismatch(AppLanguage l)
{
    return localizedLiteral(l, "下载的文件与发布的模型不一致，正在重新下载",
        "下載的檔案與發布的模型不一致，正在重新下載",
        "The downloaded file did not match the published model; downloading it again");
}

// Refers to the button labelled by modelDownload, so the two wordings belong together.
QString whisperFileNotPublishedModel(AppLanguage l)
{
    return localizedLiteral(l, "此文件不是发布的模型，无法用于识别；下载会换成发布的模型",
        "此檔案不是發布的模型，無法用於辨識；下載會換成發布的模型",
        "This file is not the published model and is not used; Download replaces it with the published one");
}

QString qualityCurrentPair(AppLanguage l)
{
    return localizedLiteral(l, "当前组合", "目前組合", "Current pair");
}

// Gives the meaning of the ratings on the page; the 5 named here has to stay the top of the scale
// the page draws.
QString qualityExplanation(AppLanguage l)
{
    return localizedLiteral(l,
        "以下组合同时包含语音识别和文字整理。体积为模型的大致占用；质量和速度是相对参考，5 "
        "为最高，实际效果因内容和设备而异。",
        "以下組合同時包含語音辨識和文字整理。體積為模型的大致占用；品質和速度是相對參考，5 "
        "為最高，實際效果因內容和裝置而異。",
        "Each combination includes speech recognition and text processing. Sizes are approximate; quality "
        "and speed are relative guides (5 is highest) and vary by content and device.");
}

QString qualityApply(AppLanguage l)
{
    return localizedLiteral(l, "应用", "套用", "Apply");
}

QString qualityNoModel(AppLanguage l)
{
    return localizedLiteral(l, "无", "無", "none");
}

QString qualitySystemRecognitionUnavailable(AppLanguage l)
{
    return localizedLiteral(l, "语音识别部分不可用：Linux 没有系统语音识别。应用后保留当前的识别引擎。",
        "語音辨識部分無法使用：Linux 沒有系統語音辨識。套用後保留目前的辨識引擎。",
        "Speech recognition part unavailable: Linux has no system speech recognition. Applying keeps "
        "your current recognition engine.");
}

// The model name lands after the colon. The text says that applying still keeps the current
// engine, so it describes a pair that can be applied in part.
QString qualityRecognitionModelMissing(AppLanguage l, const QString& model)
{
    return localizedLiteral(l, "语音识别部分未安装：%1。应用后保留当前的识别引擎，请先在「语音识别」中下载。",
        "語音辨識部分未安裝：%1。套用後保留目前的辨識引擎，請先在「語音辨識」中下載。",
        "Speech recognition part not installed: %1. Applying keeps your current recognition engine; "
        "download it in Speech recognition first.")
        .arg(model);
}

// One arg() call is enough for both places, since it replaces each occurrence of %1. For
// "qwen3:8b" the text names the model and ends in "ollama pull qwen3:8b". No full stop follows the
// command, as it would be copied along with it.
QString qualityProcessingModelMissing(AppLanguage l, const QString& model)
{
    return localizedLiteral(l, "文字整理模型 %1 未安装。可在终端用 Ollama 安装：ollama pull %1",
        "文字整理模型 %1 未安裝。可在終端機用 Ollama 安裝：ollama pull %1",
        "Text processing model %1 is not installed. Install it with Ollama in a terminal: ollama pull %1")
        .arg(model);
}

QString uninstallModelTitle(AppLanguage l)
{
    return localizedLiteral(l, "卸载这个模型？", "卸載這個模型？", "Uninstall this model?");
}

QString uninstallCancel(AppLanguage l)
{
    return SharedTexts::cancel(l);
}

QString uninstallConfirm(AppLanguage l)
{
    return localizedLiteral(l, "卸载", "卸載", "Uninstall");
}

QString uninstallFailed(AppLanguage l)
{
    return localizedLiteral(l, "卸载失败", "卸載失敗", "Uninstall failed");
}

QString modelDownloadDidNotFinish(AppLanguage l)
{
    return localizedLiteral(l, "模型下载未完成，请重试。", "模型下載未完成，請重試。",
        "Model download did not finish. Please try again.");
}

// Goes directly before a size: the Chinese texts bring their own trailing space, while "~" touches
// the number.
QString approximately(AppLanguage l)
{
    return localizedLiteral(l, "约 ", "約 ", "~");
}

QString runtimeNotReady()
{
    return QStringLiteral("运行组件未就绪");
}

} // namespace velmora::SettingsTexts
