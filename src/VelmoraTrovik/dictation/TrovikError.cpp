/*
 * Turns an error value into readable text and into the domain, code and message that free
 * functions expose for it. The kind selects the sentence, and some kinds add the text or number
 * stored in the error.
 */
#include "VelmoraTrovik/dictation/TrovikError.h"

namespace velmora {

QString TrovikError::description() const
{
    // The switch has no default, so compilers that check enum switches can warn when a new kind
    // lacks a sentence.
    switch (kind) {
    case Kind::audioSessionFailed:
        return QStringLiteral("Audio session failed to configure: ") + text;
    case Kind::memoryEmergency:
        // With number 87 this gives "Memory emergency: 87".
        return QStringLiteral("Memory emergency: %1").arg(number);
    case Kind::exportFailed:
        return QStringLiteral("Export failed: ") + text;
    case Kind::onDeviceRecognitionUnavailable:
        return QStringLiteral("On-device speech recognition is unavailable for ") + text;
    case Kind::speechRecognizerNotAuthorized:
        return QStringLiteral("Speech recognition is not authorized. Please enable it in the system settings.");
    case Kind::sessionTeardownTimeout:
        return QStringLiteral("Speech session teardown timed out.");
    case Kind::recognizerCreationFailed:
        return QStringLiteral("Failed to create the speech recognizer instance.");
    case Kind::selectedRecognitionModelUnavailable:
        return QStringLiteral("The selected recognition model is unavailable.");
    case Kind::longSessionBlocksShortDictation:
        return QStringLiteral("A long session is recording; short dictation is unavailable.");
    case Kind::shortDictationBlocksLongSession:
        return QStringLiteral("A short dictation is recording; the long session cannot start.");
    case Kind::armSuperseded:
        return QStringLiteral("A newer recording request superseded this one.");
    }
    // Reached when kind holds a value outside the cases above; the result is then a null QString.
    return {};
}

QString errorDomain(const TrovikError&)
{
    return QStringLiteral("Velmora.TrovikError");
}

int errorCode(const TrovikError& error)
{
    // The code is the enumerator's numeric value, so reordering or renumbering the kinds changes
    // the codes reported.
    return int(error.kind);
}

QString errorMessage(const TrovikError& error, AppLanguage)
{
    // The language argument is ignored: the message is the same English sentence for every
    // AppLanguage.
    return error.description();
}

} // namespace velmora
