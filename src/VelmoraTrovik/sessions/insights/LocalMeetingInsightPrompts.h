#pragma once

#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QString>
#include <QStringView>

#include <optional>

// The language instruction of local meeting prompts: which part of a prompt
// input is speech, whether that speech is mainly Chinese or English, and the
// "Language:" line that tells the model what to write in. Pure; any thread.
namespace velmora::LocalMeetingInsightPrompts {

// The text after "[CORE_SOURCE_UNITS]", cut before a later
// "[CONTEXT_AFTER_READ_ONLY]"; else the text after "[SOURCE_EVIDENCE]";
// else the whole text. Nothing is trimmed.
QString speechPortion(QStringView text);

// zh when Han characters are at least as many as ASCII letters, en when the
// letters are at least six times the Han characters, else none (also for a
// text with neither). Never mixed.
std::optional<LongSessionLanguage> leadingProse(QStringView text);

// "Language: <hint>. …" and, for the hint "mixed", the sentence that names
// the main prose language: the whole meeting's lead when it is "zh" or "en",
// else the one the transcript's speech shows, if any.
QString language(
    const QString& hint, const QString& transcript, const std::optional<QString>& wholeMeetingLead);

} // namespace velmora::LocalMeetingInsightPrompts
