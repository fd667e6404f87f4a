#include "VelmoraTrovik/llm/StructureError.h"

#include "VelmoraBase/core/LocalizedText.h"

namespace velmora {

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
        return LocalizedText{QString::fromUtf8(zhCN), QString::fromUtf8(zhTW), QString::fromUtf8(en)}.text(language);
    };
    switch (error.kind) {
    case K::modelMissing:
        return pick("模型不存在：", "模型不存在：", "Model not found: ") + error.text;
    case K::http:
        return pick("HTTP 错误 ", "HTTP 錯誤 ", "HTTP error ") + QString::number(error.status);
    case K::providerUnavailable:
        return pick("AI 服务不可用：", "AI 服務無法使用：", "AI provider unavailable: ") + error.text;
    case K::underlying:
        return error.text;
    case K::emptyTranscript:
        return pick("没有可整理的文本", "沒有可整理的文字", "Nothing to structure");
    case K::emptyResponse:
        return pick("模型返回为空", "模型回傳為空", "The model returned nothing");
    case K::thinkingOnly:
        return pick("模型只返回了思考内容", "模型只回傳了思考內容", "The model returned only its reasoning");
    case K::queueDeadline:
        return pick("排队超时", "排隊逾時", "Queue timeout");
    case K::loadTimeout:
        return pick("模型加载超时", "模型載入逾時", "Model load timeout");
    case K::firstTokenTimeout:
        return pick("首字超时", "首字逾時", "First token timeout");
    case K::inferenceTimeout:
        return pick("推理超时", "推理逾時", "Inference timeout");
    case K::totalDeadline:
        return pick("整理总时长超时", "整理總時長逾時", "Total time limit reached (timeout)");
    case K::cloudResponseDeadline:
        return pick("云端响应超时", "雲端回應逾時", "Cloud response timeout");
    case K::cloudFirstResponseTimeout:
        return pick("云端首次响应超时", "雲端首次回應逾時", "Cloud first response timeout");
    case K::cloudResponseIdleTimeout:
        return pick("云端响应停顿超时", "雲端回應停頓逾時", "Cloud response idle timeout");
    case K::inputTruncated:
        return pick("输入过长被截断", "輸入過長被截斷", "Input was truncated");
    case K::outputTruncated:
        return pick("输出被截断", "輸出被截斷", "Output was truncated");
    case K::malformedResponse:
        return pick("模型返回格式错误", "模型回傳格式錯誤", "Malformed model response");
    case K::endpointNotFound:
        return pick("接口地址不存在（404）", "介面位址不存在（404）", "Endpoint not found (404)");
    case K::timeout:
        return pick("请求超时", "請求逾時", "Request timeout");
    case K::unauthorized:
        return pick("未授权，请检查 API Key", "未授權，請檢查 API Key", "Unauthorized — check the API key");
    case K::cancelled:
        return pick("已取消", "已取消", "Cancelled");
    case K::superseded:
        return pick("已被新的请求取代", "已被新的請求取代", "Superseded by a newer request");
    }
    return error.text;
}

} // namespace velmora
