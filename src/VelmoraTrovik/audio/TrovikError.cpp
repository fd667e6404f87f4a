#include "VelmoraTrovik/audio/TrovikError.h"

#include "VelmoraTrovik/audio/AudioTexts.h"

namespace velmora {

QString TrovikError::description(AppLanguage language) const
{
    switch (kind) {
    case Kind::audioSessionFailed:
        return AudioTexts::audioSessionFailed(language, text);
    case Kind::memoryEmergency:
        return AudioTexts::memoryEmergency(language, static_cast<quint64>(number) / 1048576);
    case Kind::exportFailed:
        return AudioTexts::exportFailed(language, text);
    case Kind::onDeviceRecognitionUnavailable:
        return AudioTexts::onDeviceRecognitionUnavailable(language, text);
    case Kind::speechRecognizerNotAuthorized:
        return AudioTexts::speechRecognizerNotAuthorized(language);
    case Kind::sessionTeardownTimeout:
        return AudioTexts::sessionTeardownTimeout(language);
    case Kind::recognizerCreationFailed:
        return AudioTexts::recognizerCreationFailed(language);
    case Kind::selectedRecognitionModelUnavailable:
        return AudioTexts::selectedRecognitionModelUnavailable(language);
    case Kind::longSessionBlocksShortDictation:
        return AudioTexts::longSessionBlocksShortDictation(language);
    case Kind::shortDictationBlocksLongSession:
        return AudioTexts::shortDictationBlocksLongSession(language);
    case Kind::armSuperseded:
        return {};
    case Kind::recognitionRuntimeNotInstalled:
        return AudioTexts::recognitionRuntimeNotInstalled(language);
    }
    return {};
}

QString errorDomain(const TrovikError&)
{
    return QStringLiteral("Velmora.TrovikError");
}

int errorCode(const TrovikError& error)
{
    return int(error.kind);
}

QString errorMessage(const TrovikError& error, AppLanguage language)
{
    return error.description(language);
}

QString TrovikError::languagePackMissingText(AppLanguage language)
{
    return AudioTexts::languagePackMissing(language);
}

QString TrovikError::microphoneNotAuthorizedText(AppLanguage language)
{
    return AudioTexts::microphoneNotAuthorized(language);
}

} // namespace velmora
