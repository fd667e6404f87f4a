#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The texts the short-dictation recognisers show the user, in the interface
// language.
namespace velmora::RecognitionTexts {

// The parts of the message after a full recognition failed or timed out:
// the head, then whether the live text stands in, then the way on.
QString fullTranscriptionFailed(AppLanguage language);
QString fullTranscriptionTimedOut(AppLanguage language);
QString liveTextMayBeIncomplete(AppLanguage language);
QString noFullTextAvailable(AppLanguage language);
QString canRecordAgain(AppLanguage language);

} // namespace velmora::RecognitionTexts
