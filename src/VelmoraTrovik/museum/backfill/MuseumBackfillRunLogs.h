#pragma once

#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

class LongSessionAnalysisRunTable;

// What the insight backfill reads about the post-meeting analysis runs of a
// work folder: the interrupted run of the same text it may resume, and the
// stage to show while a run is under way. Only runs the process's run table
// still holds are seen; each is looked up by the name of its folder under
// "analysis/runs". Read only, never fails; any thread.
struct MuseumBackfillRunLogs {
    // The newest running, partial, failed or cancelled run of `sourceSHA`.
    static std::optional<QUuid> resumableRunID(
        LongSessionAnalysisRunTable& table, const QString& sessionDirectory, const QString& sourceSHA);
    // The stage of the newest run (of `sourceSHA` when given, finished or
    // not), from the last readable line of its attempts log.
    static std::optional<MuseumMessage> liveStageMessage(LongSessionAnalysisRunTable& table,
        const QString& sessionDirectory, const std::optional<QString>& sourceSHA);
    // The round of a merge unit "R<digits>...": R3 and R3-2 give 3, R12x 12;
    // R alone, Rx and others none.
    static std::optional<int> parseMergeRound(const std::optional<QString>& unitID);
};

} // namespace velmora
