#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/hash/UuidText.h"

namespace velmora {

namespace {

QString appended(const QString& directory, const QString& name)
{
    if (directory.endsWith(u'/'))
        return directory + name;
    return directory + u'/' + name;
}

} // namespace

LongSessionAnalysisRepository::LongSessionAnalysisRepository(
    LongSessionAnalysisRunTable& table, QString sessionDirectory)
    : m_table(&table)
    , m_sessionDirectory(std::move(sessionDirectory))
    , m_analysisDirectory(appended(m_sessionDirectory, QStringLiteral("analysis")))
    , m_keyPrefix(CanonicalPath::standardized(m_sessionDirectory) + u'#')
{
}

QString LongSessionAnalysisRepository::memoryKey(const QUuid& runID) const
{
    return m_keyPrefix + UuidText::format(runID);
}

std::expected<void, LongSessionAnalysisRepository::Error> LongSessionAnalysisRepository::createRun(
    const LongSessionAnalysisRun& run) const
{
    return m_table->create(memoryKey(run.id), run);
}

std::expected<void, LongSessionAnalysisRepository::Error> LongSessionAnalysisRepository::updateRun(
    const LongSessionAnalysisRun& run) const
{
    return m_table->update(memoryKey(run.id), run);
}

std::expected<LongSessionAnalysisRun, LongSessionAnalysisRepository::Error>
LongSessionAnalysisRepository::loadRun(const QUuid& runID) const
{
    return m_table->load(memoryKey(runID));
}

std::optional<LongSessionAnalysisRun> LongSessionAnalysisRepository::runToResume(
    const std::optional<QUuid>& runID, const LongSessionAnalysisRunIdentity& identity) const
{
    if (!runID)
        return std::nullopt;
    auto loaded = loadRun(*runID);
    if (!loaded || !loaded->hasIdentity(identity))
        return std::nullopt;
    return std::move(*loaded);
}

Result<QString> LongSessionAnalysisRepository::storeArtifact(
    const QUuid& runID, const QString& name, QByteArray bytes) const
{
    const auto stored = m_table->storeArtifact(memoryKey(runID), name, std::move(bytes));
    if (!stored)
        return std::unexpected(velmora::Error(stored.error()));
    return QStringLiteral("artifacts/") + name;
}

std::optional<QByteArray> LongSessionAnalysisRepository::artifactBytes(
    const QUuid& runID, const QString& name) const
{
    return m_table->artifactBytes(memoryKey(runID), name);
}

QString LongSessionAnalysisRepository::saveSourceRevision(const QString&, const QString& sha256) const
{
    return appended(
        m_analysisDirectory, QStringLiteral("source-revisions/") + sha256 + QStringLiteral(".txt"));
}

QList<LongSessionAnalysisRunTable::StoredRun> LongSessionAnalysisRepository::storedRuns() const
{
    return m_table->storedRuns(m_keyPrefix);
}

QString LongSessionAnalysisRepository::description(const Error& error) const
{
    return errorMessage(error, m_table->interfaceLanguage());
}

} // namespace velmora
