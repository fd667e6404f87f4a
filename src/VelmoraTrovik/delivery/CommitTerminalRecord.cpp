#include "VelmoraTrovik/delivery/CommitTerminalRecord.h"

#include "VelmoraBase/hash/Sha256.h"

namespace velmora {

namespace {

JsonValue optionalString(const std::optional<QString>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

} // namespace

JsonObject CommitTerminalRecord::payload(const QString& source, const QString& text, const QString& outcome,
    const std::optional<AccessibilityWriter::PasteResult>& pasteResult)
{
    JsonObject payload;
    payload.insert(QStringLiteral("outcome"), outcome);
    payload.insert(QStringLiteral("commitSource"), source);
    payload.insert(QStringLiteral("contentHash"), Sha256::contentHash(text));
    payload.insert(QStringLiteral("contentLength"), AccessibilityWriter::characterCount(text));
    if (pasteResult)
        payload.insert(QStringLiteral("verification"), toString(pasteResult->verification));
    else
        payload.insert(QStringLiteral("verification"),
            outcome == QStringLiteral("empty") ? QStringLiteral("notApplicable")
                                               : QStringLiteral("unavailable"));
    payload.insert(QStringLiteral("insertedHash"),
        pasteResult ? optionalString(pasteResult->insertedHash) : JsonValue(nullptr));
    if (!pasteResult)
        return payload;
    payload.insert(QStringLiteral("failureStage"),
        pasteResult->failureStage ? JsonValue(toString(*pasteResult->failureStage)) : JsonValue(nullptr));
    payload.insert(QStringLiteral("pasteboardLength"),
        pasteResult->pasteboardLength ? JsonValue(*pasteResult->pasteboardLength) : JsonValue(nullptr));
    payload.insert(QStringLiteral("pasteboardHash"), optionalString(pasteResult->pasteboardHash));
    payload.insert(QStringLiteral("targetBundle"), optionalString(pasteResult->targetBundleIdentifier));
    payload.insert(QStringLiteral("focusRestored"), pasteResult->focusRestored);
    payload.insert(QStringLiteral("pasteSent"), pasteResult->didSendPaste());
    return payload;
}

} // namespace velmora
