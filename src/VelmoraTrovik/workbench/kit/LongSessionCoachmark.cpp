/*
 * Gives the tour's steps and flows their text names and ties each step to its flow. toString() and
 * steps() hold the tables; longSessionCoachmarkFromString() and flowOf() search them backwards by
 * running through the header's arrays. A new step or flow therefore has to be added both to the
 * tables and to those arrays to be found.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmark.h"

namespace velmora {

QString toString(LongSessionCoachmark step)
{
    switch (step) {
    case LongSessionCoachmark::shortDictation:
        return QStringLiteral("shortDictation");
    case LongSessionCoachmark::longRecording:
        return QStringLiteral("longRecording");
    case LongSessionCoachmark::importAudio:
        return QStringLiteral("importAudio");
    case LongSessionCoachmark::recordStart:
        return QStringLiteral("recordStart");
    case LongSessionCoachmark::speechModelDownload:
        return QStringLiteral("speechModelDownload");
    case LongSessionCoachmark::livePause:
        return QStringLiteral("livePause");
    case LongSessionCoachmark::liveFinish:
        return QStringLiteral("liveFinish");
    case LongSessionCoachmark::resultStructure:
        return QStringLiteral("resultStructure");
    }
    // Only a value outside the enum gets here, since the switch covers each case.
    return QStringLiteral("shortDictation");
}

std::optional<LongSessionCoachmark> longSessionCoachmarkFromString(const QString& raw)
{
    for (LongSessionCoachmark step : kAllLongSessionCoachmarks) {
        // An exact, case-sensitive match: "livePause" is found, "livepause" gives nullopt.
        if (toString(step) == raw)
            return step;
    }
    return std::nullopt;
}

QString identifier(CoachmarkFlow flow)
{
    switch (flow) {
    case CoachmarkFlow::homeActions:
        return QStringLiteral("homeActions");
    case CoachmarkFlow::recordPreparation:
        return QStringLiteral("recordPreparation");
    case CoachmarkFlow::modelSetup:
        return QStringLiteral("modelSetup");
    case CoachmarkFlow::liveRecording:
        return QStringLiteral("liveRecording");
    case CoachmarkFlow::recordingResult:
        return QStringLiteral("recordingResult");
    }
    return QStringLiteral("homeActions");
}

QList<LongSessionCoachmark> steps(CoachmarkFlow flow)
{
    using S = LongSessionCoachmark;
    switch (flow) {
    case CoachmarkFlow::homeActions:
        return { S::shortDictation, S::longRecording, S::importAudio };
    case CoachmarkFlow::recordPreparation:
        return { S::recordStart };
    case CoachmarkFlow::modelSetup:
        return { S::speechModelDownload };
    case CoachmarkFlow::liveRecording:
        return { S::livePause, S::liveFinish };
    case CoachmarkFlow::recordingResult:
        return { S::resultStructure };
    }
    return {};
}

CoachmarkFlow flowOf(LongSessionCoachmark step)
{
    for (CoachmarkFlow flow : kAllCoachmarkFlows) {
        // For livePause the first three flows lack the step, and liveRecording, the fourth, is
        // returned.
        if (steps(flow).contains(step))
            return flow;
    }
    // A step missing from each list in steps() would end here and count as homeActions.
    return CoachmarkFlow::homeActions;
}

} // namespace velmora
