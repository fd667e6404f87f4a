#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisArtifactCodec.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"

#include "VelmoraBase/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace velmora {

// The analysis runs of one session directory and the named artifacts each
// run produces, kept in the process's one run table (nothing is written to
// disk). A light value: copies, and new repositories over the same
// directory, see the same runs; the same run id under two directories names
// two runs. Runs and artifacts go only when the table trims ended runs.
//
// Any thread. Keys are formed and values encoded before the table's lock is
// taken, and decoded after it is released.
class LongSessionAnalysisRepository {
public:
    using Error = LongSessionAnalysisRepositoryError;

    // `table` must outlive the repository. `sessionDirectory` is kept as
    // given; the run keys use its lexical form.
    LongSessionAnalysisRepository(LongSessionAnalysisRunTable& table, QString sessionDirectory);

    const QString& sessionDirectory() const { return m_sessionDirectory; }
    // The session directory's "analysis" folder. Nothing is stored there.
    const QString& analysisDirectory() const { return m_analysisDirectory; }

    // The standardized session directory (no ".", "..", doubled or trailing
    // separator; links untouched), "#" and the run id in upper case.
    QString memoryKey(const QUuid& runID) const;

    // invalidRun when a run with this id is already kept; the table is then
    // unchanged.
    std::expected<void, Error> createRun(const LongSessionAnalysisRun& run) const;
    // invalidRun when no run with this id is kept. Sets no field itself.
    std::expected<void, Error> updateRun(const LongSessionAnalysisRun& run) const;
    std::expected<LongSessionAnalysisRun, Error> loadRun(const QUuid& runID) const;
    // The kept run a request asks to resume, when there is one and it has
    // `identity`; whether its state lets it go on is the caller's.
    std::optional<LongSessionAnalysisRun> runToResume(
        const std::optional<QUuid>& runID, const LongSessionAnalysisRunIdentity& identity) const;

    // Encodes `value` and keeps the bytes under `name`, replacing an earlier
    // artifact of that name, and gives "artifacts/" + name. An encoding
    // failure comes back as is and stores nothing; a run that is not kept
    // gives invalidRun.
    template <class T>
    Result<QString> saveArtifact(const T& value, const QUuid& runID, const QString& name) const
    {
        auto bytes = analysis_artifact::write(LongSessionAnalysisArtifactCodec<T>::encode(value));
        if (!bytes)
            return std::unexpected(velmora::Error(bytes.error()));
        return storeArtifact(runID, name, std::move(*bytes));
    }

    // The artifact as a T; none when the run or the name is not kept or the
    // bytes do not decode as a T.
    template <class T> std::optional<T> loadArtifact(const QUuid& runID, const QString& name) const
    {
        const std::optional<QByteArray> bytes = artifactBytes(runID, name);
        if (!bytes)
            return std::nullopt;
        const std::optional<QJsonValue> json = analysis_artifact::parse(*bytes);
        if (!json)
            return std::nullopt;
        JsonReadResult<T> value = LongSessionAnalysisArtifactCodec<T>::decode(*json, QString());
        if (!value)
            return std::nullopt;
        return std::move(*value);
    }

    // Whether any bytes are kept under `name`, decodable or not.
    bool holdsArtifact(const QUuid& runID, const QString& name) const
    {
        return artifactBytes(runID, name).has_value();
    }

    // Where a source revision would lie: "source-revisions/<sha256>.txt"
    // under the analysis folder. Nothing is written.
    QString saveSourceRevision(const QString& text, const QString& sha256) const;

    // The runs of this session directory as a storage summary counts them.
    QList<LongSessionAnalysisRunTable::StoredRun> storedRuns() const;

    // The error's text in the interface language of this moment.
    QString description(const Error& error) const;

private:
    Result<QString> storeArtifact(const QUuid& runID, const QString& name, QByteArray bytes) const;
    std::optional<QByteArray> artifactBytes(const QUuid& runID, const QString& name) const;

    LongSessionAnalysisRunTable* m_table;
    QString m_sessionDirectory;
    QString m_analysisDirectory;
    // The key's first part, "<standardized directory>#".
    QString m_keyPrefix;
};

} // namespace velmora
