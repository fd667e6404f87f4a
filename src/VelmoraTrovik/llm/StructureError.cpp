#include "VelmoraTrovik/llm/StructureError.h"

#include "VelmoraBase/core/LocalizedText.h"

namespace velmora {

QString toString(StructureFailureKind kind)
{
    using F = StructureFailureKind;
    switch (kind) {
    case F::emptyTranscript:
        return QStringLiteral("emptyTranscript");
    case F::emptyResponse:
        return QStringLiteral("emptyResponse");
    case F::thinkingOnly:
        return QStringLiteral("thinkingOnly");
    case F::queueDeadline:
        return QStringLiteral("queueDeadline");
    case F::loadTimeout:
        return QStringLiteral("loadTimeout");
    case F::firstTokenTimeout:
        return QStringLiteral("firstTokenTimeout");
    case F::inferenceTimeout:
        return QStringLiteral("inferenceTimeout");
    case F::totalDeadline:
        return QStringLiteral("totalDeadline");
    case F::cloudResponseDeadline:
        return QStringLiteral("cloudResponseDeadline");
    case F::cloudFirstResponseTimeout:
        return QStringLiteral("cloudFirstResponseTimeout");
    case F::cloudResponseIdleTimeout:
        return QStringLiteral("cloudResponseIdleTimeout");
    case F::inputTruncated:
        return QStringLiteral("inputTruncated");
    case F::outputTruncated:
        return QStringLiteral("outputTruncated");
    case F::malformedResponse:
        return QStringLiteral("malformedResponse");
    case F::modelMissing:
        return QStringLiteral("modelMissing");
    case F::endpointNotFound:
        return QStringLiteral("endpointNotFound");
    case F::unauthorized:
        return QStringLiteral("unauthorized");
    case F::httpError:
        return QStringLiteral("httpError");
    case F::providerUnavailable:
        return QStringLiteral("providerUnavailable");
    case F::cancelled:
        return QStringLiteral("cancelled");
    case F::superseded:
        return QStringLiteral("superseded");
    case F::underlying:
        return QStringLiteral("underlying");
    }
    return QStringLiteral("underlying");
}

std::optional<StructureFailureKind> structureFailureKindFromString(const QString& raw)
{
    for (StructureFailureKind kind : kAllStructureFailureKinds) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

StructureFailureKind StructureError::failureKind() const
{
    using K = Kind;
    using F = StructureFailureKind;
    switch (kind) {
    case K::modelMissing:
        return F::modelMissing;
    case K::http:
        return F::httpError;
    case K::providerUnavailable:
        return F::providerUnavailable;
    case K::underlying:
        return F::underlying;
    case K::emptyTranscript:
        return F::emptyTranscript;
    case K::emptyResponse:
        return F::emptyResponse;
    case K::thinkingOnly:
        return F::thinkingOnly;
    case K::queueDeadline:
        return F::queueDeadline;
    case K::loadTimeout:
        return F::loadTimeout;
    case K::firstTokenTimeout:
        return F::firstTokenTimeout;
    case K::inferenceTimeout:
        return F::inferenceTimeout;
    case K::totalDeadline:
    case K::cloudResponseDeadline:
    case K::cloudFirstResponseTimeout:
    case K::cloudResponseIdleTimeout:
    case K::timeout:
        return F::totalDeadline;
    case K::inputTruncated:
        return F::inputTruncated;
    case K::outputTruncated:
        return F::outputTruncated;
    case K::malformedResponse:
        return F::malformedResponse;
    case K::endpointNotFound:
        return F::endpointNotFound;
    case K::unauthorized:
        return F::unauthorized;
    case K::cancelled:
        return F::cancelled;
    case K::superseded:
        return F::superseded;
    }
    return F::underlying;
}

QString errorDomain(const StructureError&)
{
    return QStringLiteral("Velmora.StructureError");
}

int errorCode(const StructureError& error)
{
    return static_cast<int>(error.kind) + 1;
}

bool errorIsCancellation(const StructureError& error)
{
    return error.kind == StructureError::Kind::cancelled;
}

QString errorMessage(const StructureError& error, AppLanguage language)
{
    using K = StructureError::Kind;
    auto pick = [language](const char* zhCN, const char* zhTW, const char* en) {
        return LocalizedText { QString::fromUtf8(zhCN), QString::fromUtf8(zhTW), QString::fromUtf8(en) }.text(
            language);
    };
    switch (error.kind) {
    case K::modelMissing:
        return pick("本机模型未安装：", "本機模型尚未安裝：", "Local model not installed: ") + error.text;
    case K::http:
        // 502 to 504 reach the user only after the providers' own retries.
        if (error.status >= 502 && error.status <= 504) {
            return pick("本机模型暂时忙不过来（已自动重试仍失败）。请稍后再说一句，无需手动关进程。",
                "本機模型暫時忙不過來（已自動重試仍失敗）。請稍後再試一次，無需手動關閉程序。",
                "Local model is temporarily busy after automatic retries. Try again shortly; no manual "
                "restart needed.");
        }
        return QStringLiteral("HTTP ") + QString::number(error.status);
    case K::providerUnavailable:
    case K::underlying:
        return error.text;
    case K::emptyTranscript:
        return pick("没有可整理的原文", "沒有可整理的原文", "No transcript to organize");
    case K::emptyResponse:
        return pick("模型返回为空", "模型回傳為空", "Model returned an empty response");
    case K::thinkingOnly:
        return pick("模型只返回了思考过程：当前为 thinking 类模型，请换非 thinking 模型或确认已关闭思考",
            "模型只回傳了思考過程：目前為 thinking 類模型，請換非 thinking 模型或確認已關閉思考",
            "Model returned reasoning only; switch to a non-thinking model or disable thinking mode");
    case K::queueDeadline:
        return pick("等待本地模型超时", "等待本機模型逾時", "Timed out waiting for local model");
    case K::loadTimeout:
        return pick("本地模型加载超时", "本機模型載入逾時", "Local model took too long to load");
    case K::firstTokenTimeout:
        return pick("模型启动后长时间没有返回内容", "模型啟動後長時間沒有回傳內容",
            "Model started but returned no tokens in time");
    case K::inferenceTimeout:
        return pick("AI 服务在设定时间内没有返回内容", "AI 服務在設定時間內沒有回傳內容",
            "AI service did not respond before the timeout");
    case K::totalDeadline:
    case K::timeout:
        return pick("整理在设定时间内没有完成", "整理在設定時間內沒有完成",
            "Organizing did not finish within the time limit");
    case K::cloudResponseDeadline:
        return pick("在线 AI 持续响应过久，已停止本次请求", "線上 AI 持續回應過久，已停止本次請求",
            "Online AI took too long to complete; request stopped");
    case K::cloudFirstResponseTimeout:
        return pick("在线 AI 长时间未返回任何响应", "線上 AI 長時間未回傳任何回應",
            "Online AI did not start responding in time");
    case K::cloudResponseIdleTimeout:
        return pick("在线 AI 响应中断过久", "線上 AI 回應中斷過久", "Online AI stream stalled for too long");
    case K::inputTruncated:
        return pick("原文超过当前模型的完整整理范围，已保留原文",
            "原文超過目前模型的完整整理範圍，已保留原文",
            "Transcript exceeded this model’s context window; original kept");
    case K::outputTruncated:
        return pick("整理结果被截断，已保留原文", "整理結果被截斷，已保留原文",
            "Organized output was truncated; original kept");
    case K::malformedResponse:
        return pick("模型返回格式无效", "模型回傳格式無效", "Model returned an invalid response format");
    case K::endpointNotFound:
        return pick("未找到模型服务端点", "找不到模型服務端點", "Model service endpoint not found");
    case K::unauthorized:
        return pick("API Key 无效或未授权", "API Key 無效或未授權", "Invalid or unauthorized API Key");
    case K::cancelled:
        return pick("已取消", "已取消", "Cancelled");
    case K::superseded:
        return pick(
            "已由更新的整理请求替代", "已由較新的整理請求取代", "Superseded by a newer organize request");
    }
    return error.text;
}

} // namespace velmora
