#pragma once

#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QString>

namespace velmora {

// A recognised text in the Chinese script its recognition language names:
// zhCN gives Simplified characters, zhTW Traditional ones, through ICU's
// Hant-Hans and Hans-Hant transforms. Whisper is asked for "zh" either way
// and writes whichever script it favours, so a dictation puts its text into
// the chosen script before anything else reads it.
//
// Only the runs of Han characters are converted: Latin words, digits and
// punctuation stay as they came (ICU's transforms alone would turn 「」
// into “” and back). automatic and en leave the text as it is, and so does
// a transform ICU cannot build (logged the first time). Safe from any thread.
QString inRecognitionLanguageScript(RecognitionLanguage language, const QString& text);

} // namespace velmora
