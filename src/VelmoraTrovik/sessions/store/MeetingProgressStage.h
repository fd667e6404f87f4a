#pragma once

#include <QtGlobal>

#include <variant>

namespace velmora {

// The stage of a meeting analysis a run reports with its progress. Never
// stored. Two stages are equal when they are the same case with equal counts.
struct MeetingProgressStage {
    struct ScanningWindows {
        qint64 completed = 0;
        qint64 total = 0;
        bool operator==(const ScanningWindows&) const = default;
    };
    struct SynthesizingTopics {
        qint64 completed = 0;
        qint64 total = 0;
        bool operator==(const SynthesizingTopics&) const = default;
    };
    struct AligningTopics {
        bool operator==(const AligningTopics&) const = default;
    };
    struct GeneratingOverview {
        bool operator==(const GeneratingOverview&) const = default;
    };

    static MeetingProgressStage scanningWindows(qint64 completed, qint64 total)
    {
        return { ScanningWindows { completed, total } };
    }
    static MeetingProgressStage synthesizingTopics(qint64 completed, qint64 total)
    {
        return { SynthesizingTopics { completed, total } };
    }
    static MeetingProgressStage aligningTopics() { return { AligningTopics {} }; }
    static MeetingProgressStage generatingOverview() { return { GeneratingOverview {} }; }

    std::variant<ScanningWindows, SynthesizingTopics, AligningTopics, GeneratingOverview> stage;

    bool operator==(const MeetingProgressStage&) const = default;
};

} // namespace velmora
