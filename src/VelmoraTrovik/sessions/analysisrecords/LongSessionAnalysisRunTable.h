#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/core/AppLanguage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>

namespace velmora {

// The one table of analysis runs and their artifacts of the process, in
// memory only: nothing of it reaches the disk and all of it ends with the
// process. The application builds one and hands it to every user, who reach
// it through LongSessionAnalysisRepository values over their session
// directory; entries are keyed by that repository's run key.
//
// Any thread: one lock (not re-entrant, ranked analysisRepositoryWrite)
// guards the table, and each operation takes it once for a lookup and a copy
// and calls out to nothing while it holds it. Records cross it as copies, so
// the last update of a run wins.
class LongSessionAnalysisRunTable {
public:
    // A creation that leaves more runs than this trims ended runs.
    static constexpr std::size_t kRetainedRunCount = 16;

    // What a storage summary counts of one stored run.
    struct StoredRun {
        QString providerGroup;
        LongSessionAnalysisRunStatus status = LongSessionAnalysisRunStatus::running;
        // The encoded artifacts of the run, added up.
        qint64 artifactBytes = 0;

        bool operator==(const StoredRun&) const = default;
    };

    using Error = LongSessionAnalysisRepositoryError;

    // `interfaceLanguage` (required; the process stops without it) is asked
    // each time the description of an error is read.
    explicit LongSessionAnalysisRunTable(LanguageProvider interfaceLanguage);

    LongSessionAnalysisRunTable(const LongSessionAnalysisRunTable&) = delete;
    LongSessionAnalysisRunTable& operator=(const LongSessionAnalysisRunTable&) = delete;

    AppLanguage interfaceLanguage() const { return m_interfaceLanguage(); }

    // invalidRun when `key` is taken; the entry there stays as it was.
    // Otherwise adds the run without artifacts, then trims (see below).
    std::expected<void, Error> create(const QString& key, LongSessionAnalysisRun run);
    // invalidRun when `key` is free; otherwise replaces the record and keeps
    // the artifacts. Never trims.
    std::expected<void, Error> update(const QString& key, LongSessionAnalysisRun run);
    std::expected<LongSessionAnalysisRun, Error> load(const QString& key) const;
    // invalidRun when `key` is free; otherwise keeps `bytes` under `name`,
    // replacing an earlier artifact of that name.
    std::expected<void, Error> storeArtifact(const QString& key, const QString& name, QByteArray bytes);
    // None when the run or the name is not in the table.
    std::optional<QByteArray> artifactBytes(const QString& key, const QString& name) const;
    // The runs whose key is `keyPrefix` followed by a run id, in no set order.
    QList<StoredRun> storedRuns(const QString& keyPrefix) const;

private:
    struct InMemoryRunState {
        LongSessionAnalysisRun run;
        std::map<QString, QByteArray> artifacts;
        // When the entry was added; orders runs of equal `updatedAt`.
        quint64 insertion = 0;
    };

    // Beyond kRetainedRunCount runs, removes ended runs (partial ones
    // included) oldest `updatedAt` first until the count is back or no
    // candidate is left. Active runs stay, and so does a completed meeting
    // or personal run whose activation is pending while it is the latest
    // meeting or personal run of its session: a later one takes its place,
    // so it can no longer be activated. The write lock is held.
    void trimInMemoryRunsIfNeeded();

    const LanguageProvider m_interfaceLanguage;
    mutable OrderedMutex m_writeLock;
    std::map<QString, InMemoryRunState> m_inMemoryRuns;
    quint64 m_nextInsertion = 0;
};

} // namespace velmora
