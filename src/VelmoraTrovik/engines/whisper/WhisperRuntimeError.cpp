/*
 * Maps each kind of runtime install error to a localized message and a stable domain and code, and
 * tells a cancellation from the real failures.
 */
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeError.h"

#include "VelmoraTrovik/engines/EngineTexts.h"

namespace velmora {

QString WhisperRuntimeError::localizedMessage(AppLanguage language) const
{
    switch (kind) {
    case Kind::authenticationFailed:
        return EngineTexts::whisperRuntimeAuthorizationFailed(language);
    case Kind::downloadFailed:
        return EngineTexts::whisperRuntimeDownloadFailed(language);
    case Kind::checksumMismatch:
        return EngineTexts::whisperRuntimeVerificationFailed(language);
    case Kind::installFailed:
        return EngineTexts::whisperRuntimeInstallUnfinished(language);
    case Kind::unsupportedPlatform:
        return EngineTexts::whisperRuntimeUnsupportedPlatform(language);
    case Kind::cancelled:
        return EngineTexts::downloadCancelled(language);
    }
    // Reached only by a value outside the enumerators; the message is then empty.
    return {};
}

QString errorDomain(const WhisperRuntimeError&)
{
    return QStringLiteral("Velmora.WhisperRuntimeManager.RuntimeError");
}

int errorCode(const WhisperRuntimeError& error)
{
    // The enumeration starts at 1, so downloadFailed gives 2 and cancelled gives 6. Inserting or
    // reordering kinds changes the codes that callers and logs see.
    return int(error.kind);
}

QString errorMessage(const WhisperRuntimeError& error, AppLanguage language)
{
    return error.localizedMessage(language);
}

bool errorIsCancellation(const WhisperRuntimeError& error)
{
    return error.kind == WhisperRuntimeError::Kind::cancelled;
}

} // namespace velmora
