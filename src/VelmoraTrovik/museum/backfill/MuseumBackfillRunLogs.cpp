/*
 * Finds a session's analysis runs by matching folder names against the run table, then picks one
 * to resume or to describe as a progress message. Both lookups rebuild the same list at each call,
 * sorted newest first, so the first entry that passes their tests is the newest such run. The
 * resume lookup tests text and status; the stage lookup ignores status and reads the attempts log,
 * falling back to the window counts in the run's record.
 */
#include "VelmoraTrovik/museum/backfill/MuseumBackfillRunLogs.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRunFolder.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"

#include "VelmoraBase/hash/UuidText.h"

#include <QDir>

#include <algorithm>

namespace velmora {

namespace {

struct FoundRun {
    LongSessionAnalysisRun run;
    // Parsed from the folder name; the stage lookup opens the run's folder with it, while the
    // resume lookup returns the record's own id.
    QUuid id;
};

// The runs listed under "analysis/runs" that the table holds, newest first;
// runs of one date keep the listing order.
QList<FoundRun> foundRuns(LongSessionAnalysisRunTable& table, const QString& sessionDirectory)
{
    const QDir runs(sessionDirectory + QStringLiteral("/analysis/runs"));
    const LongSessionAnalysisRepository repository(table, sessionDirectory);
    QList<FoundRun> found;
    // Plain files are listed too; the UUID parse below drops every name that is not an id.
    for (const QString& name : runs.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        const std::optional<QUuid> id = UuidText::parse(name);
        if (!id)
            continue;
        auto run = repository.loadRun(*id);
        if (!run)
            continue;
        found.push_back({ std::move(*run), *id });
    }
    std::stable_sort(found.begin(), found.end(),
        [](const FoundRun& a, const FoundRun& b) { return a.run.updatedAt > b.run.updatedAt; });
    return found;
}

// Both callers pass a total of at least 1.
MuseumMessage windowMessage(qsizetype done, qsizetype total)
{
    return { MuseumL10n::Key::extractStageWindow, { MuseumL10n::percentString(int(done), int(total)) } };
}

} // namespace

std::optional<QUuid> MuseumBackfillRunLogs::resumableRunID(
    LongSessionAnalysisRunTable& table, const QString& sessionDirectory, const QString& sourceSHA)
{
    using Status = LongSessionAnalysisRunStatus;
    for (const FoundRun& found : foundRuns(table, sessionDirectory)) {
        if (found.run.sourceRevisionSHA256 != sourceSHA)
            continue;
        const Status status = found.run.status;
        // A run in another status does not end the search: an older failed run of the same text
        // behind it is still returned.
        if (status == Status::running || status == Status::partial || status == Status::failed
            || status == Status::cancelled)
            return found.run.id;
    }
    return std::nullopt;
}

std::optional<MuseumMessage> MuseumBackfillRunLogs::liveStageMessage(LongSessionAnalysisRunTable& table,
    const QString& sessionDirectory, const std::optional<QString>& sourceSHA)
{
    const QList<FoundRun> runs = foundRuns(table, sessionDirectory);
    const auto newest = std::find_if(runs.begin(), runs.end(),
        [&](const FoundRun& found) { return !sourceSHA || found.run.sourceRevisionSHA256 == *sourceSHA; });
    if (newest == runs.end())
        return std::nullopt;
    const LongSessionAnalysisRun& run = newest->run;
    const auto tail = LongSessionAnalysisRunFolder(sessionDirectory, newest->id).lastAttemptProgress();
    // Without a log entry or a stage in it, no comparison below matches and the window counts
    // decide.
    const std::optional<QString> stage = tail ? tail->stage : std::nullopt;
    if (stage == u"summary")
        return MuseumMessage { MuseumL10n::Key::extractStageSummary, {} };
    if (stage == u"organization")
        return MuseumMessage { MuseumL10n::Key::extractStageOrganize, {} };
    if (stage == u"merge" || stage == u"globalMerge") {
        // "R3-2" shows round 3; a unit without a round, after 2 completed rounds, also shows 3.
        const int round
            = parseMergeRound(tail->unitID).value_or(int(std::max<qint64>(run.mergeRoundsCompleted + 1, 1)));
        return MuseumMessage { MuseumL10n::Key::extractStageMerge, { QString::number(round) } };
    }
    if (stage == u"extract")
        return windowMessage(run.completedWindowIDs.size(), std::max<qsizetype>(run.windows.size(), 1));
    if (!run.windows.isEmpty())
        return windowMessage(run.completedWindowIDs.size(), run.windows.size());
    return MuseumMessage { MuseumL10n::Key::extractStagePreparing, {} };
}

std::optional<int> MuseumBackfillRunLogs::parseMergeRound(const std::optional<QString>& unitID)
{
    if (!unitID || !unitID->startsWith(u'R'))
        return std::nullopt;
    qsizetype end = 1;
    // Stops at the first non-digit; `end` still at 1 means no digit followed the "R".
    while (end < unitID->size() && unitID->at(end).isDigit())
        ++end;
    if (end == 1)
        return std::nullopt;
    bool ok = false;
    const int round = unitID->mid(1, end - 1).toInt(&ok, 10);
    // Digits too large for an int, as in "R99999999999", give no round.
    if (!ok)
        return std::nullopt;
    return round;
}

} // namespace velmora
