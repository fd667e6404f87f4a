#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace velmora {

// One step of the workbench's first-use tour: a small card that points at
// one control and says what it does. The raw values are the case names.
enum class LongSessionCoachmark {
    shortDictation,
    longRecording,
    importAudio,
    recordStart,
    speechModelDownload,
    livePause,
    liveFinish,
    resultStructure,
};

inline constexpr std::array<LongSessionCoachmark, 8> kAllLongSessionCoachmarks {
    LongSessionCoachmark::shortDictation, LongSessionCoachmark::longRecording,
    LongSessionCoachmark::importAudio, LongSessionCoachmark::recordStart,
    LongSessionCoachmark::speechModelDownload, LongSessionCoachmark::livePause,
    LongSessionCoachmark::liveFinish, LongSessionCoachmark::resultStructure
};

QString toString(LongSessionCoachmark step);
std::optional<LongSessionCoachmark> longSessionCoachmarkFromString(const QString& raw);

// A short tour of related steps, shown once: a finished or skipped flow is
// remembered by its identifier (the case name) and not offered again.
enum class CoachmarkFlow { homeActions, recordPreparation, modelSetup, liveRecording, recordingResult };

inline constexpr std::array<CoachmarkFlow, 5> kAllCoachmarkFlows { CoachmarkFlow::homeActions,
    CoachmarkFlow::recordPreparation, CoachmarkFlow::modelSetup, CoachmarkFlow::liveRecording,
    CoachmarkFlow::recordingResult };

QString identifier(CoachmarkFlow flow);
// The flow's steps in the order they are shown.
QList<LongSessionCoachmark> steps(CoachmarkFlow flow);
// Every step belongs to exactly one flow.
CoachmarkFlow flowOf(LongSessionCoachmark step);

} // namespace velmora
