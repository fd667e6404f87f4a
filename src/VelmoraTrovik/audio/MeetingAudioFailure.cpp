/*
 * Maps each failure to a localized text, a log name and a domain and code pair; the error
 * functions at the end are thin adapters over the enum and the message lookup.
 */
#include "VelmoraTrovik/audio/MeetingAudioFailure.h"

#include "VelmoraTrovik/audio/AudioTexts.h"

namespace velmora {

QString meetingAudioFailureMessage(MeetingAudioFailure failure, AppLanguage language)
{
    switch (failure) {
    case MeetingAudioFailure::unavailable:
        return AudioTexts::meetingComputerAudioUnavailable(language);
    case MeetingAudioFailure::unknownSource:
        return AudioTexts::meetingAudioSourceUnknown(language);
    case MeetingAudioFailure::capture:
        return AudioTexts::meetingComputerAudioCaptureFailed(language);
    // These three share the general interruption text, which also serves as the result for a value
    // outside the enum.
    case MeetingAudioFailure::timeline:
    case MeetingAudioFailure::conversion:
    case MeetingAudioFailure::interrupted:
        break;
    }
    return AudioTexts::meetingAudioInterrupted(language);
}

QString meetingAudioFailureName(MeetingAudioFailure failure)
{
    switch (failure) {
    case MeetingAudioFailure::unavailable:
        return QStringLiteral("unavailable");
    case MeetingAudioFailure::unknownSource:
        return QStringLiteral("unknownSource");
    case MeetingAudioFailure::capture:
        return QStringLiteral("capture");
    case MeetingAudioFailure::timeline:
        return QStringLiteral("timeline");
    case MeetingAudioFailure::conversion:
        return QStringLiteral("conversion");
    case MeetingAudioFailure::interrupted:
        return QStringLiteral("interrupted");
    }
    return QString();
}

QString errorDomain(MeetingAudioFailure)
{
    return QStringLiteral("Velmora.MeetingAudioFailure");
}

// The code is the enumerator's position, from 0 for unavailable to 5 for interrupted, so
// reordering or inserting cases changes the codes that callers see.
int errorCode(MeetingAudioFailure failure)
{
    return int(failure);
}

QString errorMessage(MeetingAudioFailure failure, AppLanguage language)
{
    return meetingAudioFailureMessage(failure, language);
}

} // namespace velmora
