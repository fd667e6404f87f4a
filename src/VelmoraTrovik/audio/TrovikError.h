#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"

#include <QString>

#include <optional>

namespace velmora {

// Errors of the capture and dictation layer. Two values are equal when they
// are the same case with the same payload.
struct TrovikError {
    enum class Kind {
        audioSessionFailed, // detail
        memoryEmergency, // number
        exportFailed, // reason
        onDeviceRecognitionUnavailable, // locale
        speechRecognizerNotAuthorized,
        sessionTeardownTimeout,
        recognizerCreationFailed,
        selectedRecognitionModelUnavailable,
        longSessionBlocksShortDictation,
        shortDictationBlocksLongSession,
        armSuperseded,
        // The selected engine's programs are not installed (whisper.cpp's
        // whisper-cli); kept last so the other cases keep their codes.
        recognitionRuntimeNotInstalled,
    };

    Kind kind = Kind::audioSessionFailed;
    QString text; // detail, reason or locale, by case
    qint64 number = 0; // memoryEmergency only
    // audioSessionFailed only: the kind of a start failure the application
    // raised itself; none for a detail from outside, which is classified by
    // its text.
    std::optional<StartFailureCategory> startFailure;

    bool operator==(const TrovikError&) const = default;

    static TrovikError audioSessionFailed(QString detail)
    {
        return { Kind::audioSessionFailed, std::move(detail), 0, std::nullopt };
    }
    static TrovikError audioSessionFailed(StartFailureCategory category, QString detail)
    {
        return { Kind::audioSessionFailed, std::move(detail), 0, category };
    }
    static TrovikError memoryEmergency(qint64 value)
    {
        return { Kind::memoryEmergency, {}, value, std::nullopt };
    }
    static TrovikError exportFailed(QString reason)
    {
        return { Kind::exportFailed, std::move(reason), 0, std::nullopt };
    }
    static TrovikError onDeviceRecognitionUnavailable(QString locale)
    {
        return { Kind::onDeviceRecognitionUnavailable, std::move(locale), 0, std::nullopt };
    }
    static TrovikError of(Kind kind) { return { kind, {}, 0, std::nullopt }; }

    bool is(Kind k) const { return kind == k; }
    // The description in `language` (texts without translations are
    // English); empty for armSuperseded, which has none.
    QString description(AppLanguage language) const;

    // What a dictation tells the user when its start or its running session
    // fails for want of the on-device language pack or of the microphone
    // permission; the start and the session say it alike.
    static QString languagePackMissingText(AppLanguage language);
    static QString microphoneNotAuthorizedText(AppLanguage language);
};

QString errorDomain(const TrovikError& error);
int errorCode(const TrovikError& error);
QString errorMessage(const TrovikError& error, AppLanguage language);

} // namespace velmora
