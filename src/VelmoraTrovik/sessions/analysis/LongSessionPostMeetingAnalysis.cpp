/*
 * Turns errors of an analysis into text that can be shown or stored, and makes file-name parts and
 * digests for its saved records. The error helpers look at the concrete error type first and pass
 * provider text through one masking function. Both digest overloads end in stableJsonDigest, so
 * lists and encoded records are hashed by the same rules.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

namespace velmora {

std::optional<QString> LongSessionPostMeetingAnalysis::providerFailureMessage(
    const Error& error, AppLanguage lang, const std::optional<QString>& apiKey)
{
    using Kind = StructureError::Kind;
    const StructureError* structure = error.as<StructureError>();
    if (!structure)
        return std::nullopt;
    const Kind kind = structure->kind;
    // Only these six kinds give a message. Others, such as malformedResponse or cancelled, give
    // none, and the caller has to cope with a failure that has no text.
    if (kind != Kind::modelMissing && kind != Kind::http && kind != Kind::providerUnavailable
        && kind != Kind::underlying && kind != Kind::endpointNotFound && kind != Kind::unauthorized)
        return std::nullopt;
    return OpenAICompatibleClient::sanitizedProviderErrorMessage(errorMessage(*structure, lang), apiKey);
}

std::optional<QString> LongSessionPostMeetingAnalysis::overviewRetryRefusalMessage(
    const Error& error, AppLanguage lang)
{
    using Kind = LongSessionAnalysisRepositoryError::Kind;
    const LongSessionAnalysisRepositoryError* refusal = error.as<LongSessionAnalysisRepositoryError>();
    if (!refusal)
        return std::nullopt;
    if (refusal->kind == Kind::invalidRun)
        return LongSessionL10n::overviewNeedsFinalNotes(lang);
    if (refusal->kind == Kind::sourceRevisionMismatch)
        return errorMessage(*refusal, lang);
    return std::nullopt;
}

Error LongSessionPostMeetingAnalysis::unavailableError()
{
    return Error(QStringLiteral("Velmora.LongSession.PostMeetingAnalysis"), 1,
        LocalizedText { QStringLiteral("会后整理暂不可用。"), QStringLiteral("會後整理暫不可用。"),
            QStringLiteral("The post-meeting analysis is not available.") });
}

// For a StructureError the kind alone decides, and the general cancellation flag is not consulted.
bool LongSessionPostMeetingAnalysis::isCancellationError(const Error& error)
{
    if (const StructureError* structure = error.as<StructureError>())
        return structure->kind == StructureError::Kind::cancelled;
    return error.isCancelled();
}

QString LongSessionPostMeetingAnalysis::safeAnalysisErrorMessage(
    const Error& error, AppLanguage lang, const std::optional<QString>& apiKey)
{
    const StructureError* structure = error.as<StructureError>();
    if (!structure && error.isCancelled())
        return QStringLiteral("cancelled");
    // Here the provider's own text is preferred to the localized message. If masking leaves
    // nothing of it, control falls through to the general case below.
    if (structure && structure->kind == StructureError::Kind::providerUnavailable) {
        if (std::optional<QString> masked
            = OpenAICompatibleClient::sanitizedProviderErrorMessage(structure->text, apiKey))
            return *masked;
    }
    // Every text may carry what a provider sent back, so every text is masked.
    if (std::optional<QString> masked
        = OpenAICompatibleClient::sanitizedProviderErrorMessage(error.message(lang), apiKey))
        return *masked;
    return QStringLiteral("Unknown error");
}

// Walks code points rather than UTF-16 units, so an emoji stored as a surrogate pair becomes one
// underscore, not two. For example, "a/b-1" becomes "a_b-1".
QString LongSessionPostMeetingAnalysis::safeFileComponent(const QString& identifier)
{
    QString safe;
    safe.reserve(identifier.size());
    for (const char32_t codePoint : identifier.toUcs4()) {
        const bool kept = QChar::isLetterOrNumber(codePoint) || codePoint == U'-';
        if (kept)
            safe.append(QString::fromUcs4(&codePoint, 1));
        else
            safe.append(u'_');
    }
    return safe;
}

// Hashing a JSON array keeps the borders between values: ["ab", "c"] and ["a", "bc"] give
// different digests, which plain joining would not. The order of the values matters too.
QString LongSessionPostMeetingAnalysis::stablePersonalDigest(const QStringList& values)
{
    JsonArray array;
    array.reserve(std::size_t(values.size()));
    for (const QString& value : values)
        array.emplace_back(value);
    return stableJsonDigest(JsonValue(std::move(array)));
}

QString LongSessionPostMeetingAnalysis::stableJsonDigest(const JsonValue& value)
{
    // Compact, keys in code-point order, "/" escaped and other characters
    // written as they are: the bytes are only ever compared with digests
    // made here.
    const JsonWriter::Options options { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted, true };
    const auto bytes = JsonWriter::write(value, options);
    // A value that cannot be written, or is neither an array nor an object, gets a fresh random
    // id. That id has 36 characters and a digest has 64, so it matches no stored digest and the
    // value is treated as changed.
    if (!bytes || (!value.asArray() && !value.asObject()))
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    return Sha256::hexDigest(*bytes);
}

} // namespace velmora
