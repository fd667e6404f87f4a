/*
 * Turns a StructureError into what the rest of the program can record or show: a failure kind with
 * a fixed string, a domain and number, and a message in the given language. The failure kind is
 * the coarser view, since it merges time-outs that errorMessage words separately, so a new Kind
 * needs a decision in both switches. The switches have no default branch, which lets a compiler
 * that checks enum coverage report a forgotten case.
 */
#include "VelmoraTrovik/llm/StructureError.h"

#include "VelmoraTrovik/llm/LanguageModelTexts.h"

namespace velmora {

// structureFailureKindFromString searches these strings, so no two kinds may share one, and
// renaming one makes text written under the old name unreadable.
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
    // Reached only by a value outside the enum, such as one cast from an integer.
    return QStringLiteral("underlying");
}

std::optional<StructureFailureKind> structureFailureKindFromString(const QString& raw)
{
    // Parsing compares against toString instead of keeping a second table, so the two directions
    // cannot drift apart. A kind absent from kAllStructureFailureKinds would still print but never
    // parse. Unknown or empty input gives nullopt.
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
    // Code that must tell these five apart has to read kind itself. The cloud values of
    // StructureFailureKind do not come out of this function: a cloudResponseIdleTimeout error
    // yields totalDeadline.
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
    // The code is the position in Kind counted from 1: modelMissing, declared first, gives 1 and
    // superseded, declared last, gives 23. No valid kind therefore yields 0.
    return static_cast<int>(error.kind) + 1;
}

bool errorIsCancellation(const StructureError& error)
{
    // A superseded run answers false here, although it too was stopped before its own result
    // counted.
    return error.kind == StructureError::Kind::cancelled;
}

QString errorMessage(const StructureError& error, AppLanguage language)
{
    using K = StructureError::Kind;
    namespace T = LanguageModelTexts;
    switch (error.kind) {
    case K::modelMissing:
        return T::modelNotInstalled(language, error.text);
    case K::http:
        // 502 to 504 reach the user only after the providers' own retries.
        if (error.status >= 502 && error.status <= 504)
            return T::localModelBusy(language);
        // Any other status is shown as a bare, untranslated number: 500 reads "HTTP 500", and an
        // http error built without a status reads "HTTP 0".
        return QStringLiteral("HTTP ") + QString::number(error.status);
    case K::providerUnavailable:
    case K::underlying:
        // The stored text is first offered for translation. When fixedMessage yields nothing, it
        // is shown unchanged, in whatever language it was written.
        return T::fixedMessage(error.text, language).value_or(error.text);
    case K::emptyTranscript:
        return T::noTranscript(language);
    case K::emptyResponse:
        return T::emptyModelResponse(language);
    case K::thinkingOnly:
        return T::reasoningOnly(language);
    case K::queueDeadline:
        return T::localModelQueueTimedOut(language);
    case K::loadTimeout:
        return T::localModelLoadTimedOut(language);
    case K::firstTokenTimeout:
        return T::noFirstToken(language);
    case K::inferenceTimeout:
        return T::noResponseInTime(language);
    // These two share one message, while the three cloud time-outs below have their own, although
    // failureKind puts all five together.
    case K::totalDeadline:
    case K::timeout:
        return T::organizeDeadline(language);
    case K::cloudResponseDeadline:
        return T::cloudResponseTooLong(language);
    case K::cloudFirstResponseTimeout:
        return T::cloudNoFirstResponse(language);
    case K::cloudResponseIdleTimeout:
        return T::cloudStreamStalled(language);
    case K::inputTruncated:
        return T::transcriptTooLong(language);
    case K::outputTruncated:
        return T::outputTruncated(language);
    case K::malformedResponse:
        return T::malformedResponse(language);
    case K::endpointNotFound:
        return T::endpointNotFound(language);
    case K::unauthorized:
        return T::unauthorized(language);
    case K::cancelled:
        return T::cancelled(language);
    case K::superseded:
        return T::superseded(language);
    }
    // Only a value outside the enum gets here; the message may then be empty.
    return error.text;
}

} // namespace velmora
