// An analysis run's folder ("analysis/runs/<RUN ID>") as a crash or a synced
// copy left it: its "attempts.jsonl" reads as the attempts whose lines
// decode, the last attempt's progress is read from the end,
// and a request is read only from its own attempt's file inside the folder.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRunFolder.h"

#include <QDir>
#include <QFile>

using velmora::LongSessionAnalysisRunFolder;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(analysis_run_folder)
{
    const QString session = velmora::fuzz::scratchPath(QStringLiteral("session"));
    const QUuid runID(QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0001"));
    const LongSessionAnalysisRunFolder folder(session, runID);
    QDir(folder.path()).removeRecursively();
    QDir().mkpath(folder.path() + QStringLiteral("/requests"));
    QFile file(folder.path() + QStringLiteral("/attempts.jsonl"));
    if (!file.open(QIODevice::WriteOnly) || file.write(input.data(), input.size()) != input.size())
        return;
    file.close();
    // A request file beside the attempts, and one outside the folder that
    // no attempt may reach.
    const QString own
        = folder.path() + QStringLiteral("/requests/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0100.json");
    for (const QString& path : { own, session + QStringLiteral("/outside.json") }) {
        QFile request(path);
        if (request.open(QIODevice::WriteOnly))
            request.write(R"({"schemaVersion":2})");
    }

    const auto attempts = folder.attempts();
    require(attempts.size() <= input.count('\n') + 1, "at most one attempt a line");
    for (const auto& attempt : attempts) {
        folder.request(attempt);
        if (attempt.requestPath.contains(QStringLiteral("..")) || attempt.requestPath.startsWith(u'/'))
            require(!folder.request(attempt).has_value(), "a request outside the folder is never read");
    }
    const auto progress = folder.lastAttemptProgress();
    require(folder.lastAttemptProgress() == progress, "the progress reads the same twice");
    require(!folder.artifact(QStringLiteral("../outside.json")).has_value(),
        "an artifact outside is never read");
}
