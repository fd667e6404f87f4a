#pragma once

#include <QString>

#include <span>

namespace velmora::PostMeetingAnalysis {

// Prompt lines joined by single line feeds, none at the end.
QString joinedPromptLines(std::span<const char16_t* const> lines);
// The lead lines, the four-kinds rules and the rest, one line feed between.
QString promptAroundFourKinds(std::span<const char16_t* const> lead, std::span<const char16_t* const> rest);

} // namespace velmora::PostMeetingAnalysis
