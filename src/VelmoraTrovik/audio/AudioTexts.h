#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The texts the capture layer shows the user, in the interface language.
// A text without translations is the same in every language.
namespace velmora::AudioTexts {

// Errors of the capture and dictation layer (TrovikError).
QString audioSessionFailed(AppLanguage language, const QString& detail);
QString memoryEmergency(AppLanguage language, quint64 megabytes);
QString exportFailed(AppLanguage language, const QString& reason);
QString onDeviceRecognitionUnavailable(AppLanguage language, const QString& locale);
QString speechRecognizerNotAuthorized(AppLanguage language);
QString sessionTeardownTimeout(AppLanguage language);
QString recognizerCreationFailed(AppLanguage language);
QString selectedRecognitionModelUnavailable(AppLanguage language);
QString longSessionBlocksShortDictation(AppLanguage language);
QString shortDictationBlocksLongSession(AppLanguage language);
QString recognitionRuntimeNotInstalled(AppLanguage language);
QString languagePackMissing(AppLanguage language);
QString microphoneNotAuthorized(AppLanguage language);
// The detail of a start refused while the recognition session is rebuilt;
// one text in every language.
QString sessionRebuilding();

// A microphone start failure, by its kind (StartFailureCategory).
QString micChannelUnavailable(AppLanguage language);
QString systemAudioBusy(AppLanguage language);
QString micFormatUnreadable(AppLanguage language);
QString noMicrophoneDetected(AppLanguage language);
QString microphonePermissionNotGranted(AppLanguage language);
QString micDidNotRecover(AppLanguage language);
QString microphoneFailedToStart(AppLanguage language);

// A recording stopped at its longest allowed duration; one text in every
// language.
QString maxRecordingDurationReached(long minutes);

// Why meeting audio stopped or could not start (MeetingAudioFailure).
QString meetingComputerAudioUnavailable(AppLanguage language);
QString meetingAudioSourceUnknown(AppLanguage language);
QString meetingComputerAudioCaptureFailed(AppLanguage language);
QString meetingAudioInterrupted(AppLanguage language);

} // namespace velmora::AudioTexts
