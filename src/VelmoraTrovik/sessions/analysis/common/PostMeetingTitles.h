#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QString>

#include <optional>

// How the analysis asks for, measures and judges the titles it has a model
// write. Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

// The sentence that states the title length limit in the transcript's
// language: Chinese for a hint that begins with "zh" or names Chinese,
// English for one that begins with "en" or names English, else the rule for
// both.
QString titleLengthPromptDirective(const std::optional<QString>& transcriptLanguageHint);

// The mode that reads a meeting title from the whole transcript.
StructureMode makeSourceTitleMode(
    qint64 maxInputCharacters, const std::optional<QString>& transcriptLanguageHint);
// The mode of the one call that shortens a title over the limit.
StructureMode makeTitleShorteningMode(qint64 maxInputCharacters, LongSessionPromptPurpose purpose,
    const std::optional<QString>& transcriptLanguageHint);

// A personal title without its framing words, outer blanks and punctuation;
// none when nothing but a generic word is left.
std::optional<QString> normalizedPersonalTitle(const std::optional<QString>& title);

// Mostly CJK titles (at least one CJK character and no fewer than the other
// letters and digits) fit with at most 30 non-blank characters; others with
// one to twelve words, a word being a blank-separated piece that holds a
// letter, mark or digit.
bool titleFitsLanguageAwareLimit(const QString& title);

// Accepted when the cleaned title fits, over the limit when it does not,
// invalid when nothing usable is left. Only personal titles lose framing
// words and generic names.
LongSessionPostMeetingAnalysis::GeneratedTitleValidation validateGeneratedTitle(
    const std::optional<QString>& title, LongSessionPromptPurpose purpose);

} // namespace velmora::PostMeetingAnalysis
