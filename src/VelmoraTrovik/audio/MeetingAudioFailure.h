#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// Why meeting audio (microphone plus computer audio) stopped or could not
// start. The same type is reported by the mixer and by the meeting capture.
enum class MeetingAudioFailure {
    unavailable,
    unknownSource,
    capture,
    timeline,
    conversion,
    interrupted,
};

// The user-facing text shown when live recording pauses or cannot resume.
QString meetingAudioFailureMessage(MeetingAudioFailure failure, AppLanguage language);
// The case name, for logs ("timeline").
QString meetingAudioFailureName(MeetingAudioFailure failure);

QString errorDomain(MeetingAudioFailure failure);
int errorCode(MeetingAudioFailure failure);
QString errorMessage(MeetingAudioFailure failure, AppLanguage language);

} // namespace velmora
