#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <map>

namespace velmora {

class LongSessionAnalysisRunTable;

// How much post-meeting analysis data the long sessions hold: in total, and
// per session its bytes and its runs. A plain value; any thread.
struct LongSessionAnalysisStorageSummary {
    struct Session {
        // The session's identity, and the entry's when a view lists them.
        QUuid id;
        QString directory;
        QString title;
        QDateTime startedAt;
        qint64 bytes = 0;
        qint64 cloudRunCount = 0;
        // Runs made with local providers, by model.
        std::map<QString, qint64> localRunCounts;
        qint64 runCount = 0;
        // An analysis of the session is under way.
        bool isRunning = false;

        bool operator==(const Session&) const = default;
    };

    // What a loader knows of one session before its runs are counted.
    struct SessionListing {
        QUuid id;
        QString directory;
        QString title;
        QDateTime startedAt;
    };

    qint64 totalBytes = 0;
    qint64 totalRunCount = 0;
    QList<Session> sessions;

    bool operator==(const LongSessionAnalysisStorageSummary&) const = default;

    // One entry per listed session, in the listing's order, counted from the
    // runs `table` holds for its directory (the analysis data is held in
    // memory only): `bytes` are the encoded artifacts of its runs; a run
    // whose provider group is "cloud" is a cloud run, one whose group is
    // "local:" and a model counts under that model; every run counts in
    // `runCount`; a planning or running run makes the session running.
    static LongSessionAnalysisStorageSummary summarize(
        const QList<SessionListing>& sessions, LongSessionAnalysisRunTable& table);
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::LongSessionAnalysisStorageSummary)
