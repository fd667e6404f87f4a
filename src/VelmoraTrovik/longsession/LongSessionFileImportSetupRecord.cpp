// The set-up's steps on the record of a new file import: its creation, the
// revision glossary read from it, its mark as running, and the rolling
// insights that start without a stored state. They are the set-up's only
// steps that see the store's records.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

namespace velmora {

namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

const QString kRunningStatus = QStringLiteral("running");

} // namespace

bool LongSessionFileImport::createImportRecord(const LongSessionTranscriptStore& store,
    const QDateTime& started, const std::optional<QString>& folderName)
{
    const Result<Manifest> created = store.create(started, folderName, std::nullopt);
    return bool(created);
}

QCoro::Task<std::optional<bool>> LongSessionFileImport::prepareImportGlossary(LongSessionTranscriptStore store)
{
    if (const Result<Manifest> manifest = store.load())
        co_return co_await m_context.prepareTranscriptRevisionGlossary(store, *manifest);
    co_return std::nullopt;
}

Result<void> LongSessionFileImport::markImportRunning(
    const LongSessionTranscriptStore& store, std::optional<double> duration) const
{
    const Result<Manifest> running
        = store.updateManifest([this, duration](Manifest& manifest) -> Result<LongSessionTranscriptStore::ManifestChange> {
              if (duration) {
                  manifest.sourceDurationSeconds = *duration;
                  manifest.durationSeconds = *duration;
              }
              manifest.transcriptionStatus = kRunningStatus;
              manifest.updatedAt = m_clock.wallNow();
              return LongSessionTranscriptStore::ManifestChange::write;
          });
    if (!running)
        return std::unexpected(running.error());
    return {};
}

void LongSessionFileImport::prepareNewImportInsights()
{
    m_insights.prepareRollingInsightsForFileImport(m_settings, std::nullopt);
}

} // namespace velmora
