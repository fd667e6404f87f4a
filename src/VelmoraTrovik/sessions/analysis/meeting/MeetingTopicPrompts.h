#pragma once

#include "VelmoraTrovik/values/StructureMode.h"

#include <QMap>
#include <QString>

#include <span>

namespace velmora::PostMeetingAnalysis {

// Prompt lines joined by single line feeds, none at the end.
QString joinedPromptLines(std::span<const char16_t* const> lines);
// The lead lines, the four-kinds rules and the rest, one line feed between.
QString promptAroundFourKinds(std::span<const char16_t* const> lead, std::span<const char16_t* const> rest);

// What every mode of the meeting's topic road shares: the transcript as the
// whole user prompt, any model, no common prefix, the input cap, and the
// answer shape named for a local model only. Prompt, temperature and output
// budgets are the caller's.
StructureMode topicMode(QString id, bool cloudMeeting, LocalMeetingResponseShape shape,
    QMap<QString, QString> displayName, qint64 maxInputCharacters);

} // namespace velmora::PostMeetingAnalysis
