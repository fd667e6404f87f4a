/*
 * Words a bootstrap failure in the language the caller passes, choosing the sentence by kind, and
 * supplies two texts that the archive install puts into an installFailed error. The payload in
 * `text` was worded when the error was made.
 */
#include "VelmoraTrovik/llm/OllamaBootstrapError.h"

#include "VelmoraTrovik/llm/LanguageModelTexts.h"

namespace velmora {

QString OllamaBootstrapError::localizedDescription(AppLanguage language) const
{
    switch (kind) {
    case Kind::downloadFailed:
        return LanguageModelTexts::ollamaDownloadFailed(language, text);
    case Kind::installFailed:
        return LanguageModelTexts::ollamaInstallFailed(language, text);
    case Kind::startFailed:
        return LanguageModelTexts::ollamaStartFailed(language, text);
    case Kind::unsupportedOS:
        // No runtime is pinned for this system, so none is downloaded.
        return LanguageModelTexts::ollamaAutomaticSetupUnsupported(language);
    case Kind::checksumMismatch:
        return LanguageModelTexts::ollamaPackageVerificationFailed(language);
    case Kind::stillUnreachable:
        return LanguageModelTexts::ollamaServiceNotReady(language);
    case Kind::cancelled:
        return LanguageModelTexts::cancelled(language);
    }
    // Reached only when `kind` holds a value outside the enumerators. The switch has no default,
    // so a compiler that warns about unhandled enumerators can point at a new kind here.
    return {};
}

QString OllamaBootstrapError::packageMissingComponentsText(AppLanguage language)
{
    return LanguageModelTexts::ollamaPackageMissingComponents(language);
}

QString OllamaBootstrapError::componentsUnavailableText(AppLanguage language)
{
    return LanguageModelTexts::ollamaComponentsUnavailable(language);
}

} // namespace velmora
