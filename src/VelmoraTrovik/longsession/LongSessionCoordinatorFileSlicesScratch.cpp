// Stand-ins for steps of the file road's set-up that land separately.

#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <cmath>

namespace velmora {

void LongSessionCoordinator::finishFileSessionCleanup()
{
    (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory(), m_storeEnvironment);
    m_viewModel.refreshStatusDetail(m_settings.appLanguage());
    // The warm-up is cancelled before the engines are shut down, so that it is not left working
    // towards an engine that is going away.
    if (m_asrWarmupTask) {
        m_asrWarmupTask->cancel();
        m_asrWarmupTask.reset();
    }
    m_liveAsr->shutdown();
    m_whisperSession->shutdown();
    // Partial text needs a new coalescer after this; a resume creates its own.
    m_partialCoalescer.reset();
}

// Configures the glossary without a prepared revision input and finishes without suspending, so
// the answer is true each time.
QCoro::Task<bool> LongSessionCoordinator::prepareTranscriptRevisionGlossary(
    LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest)
{
    configureTranscriptRevisionGlossary(store, manifest, std::nullopt);
    co_return true;
}

void LongSessionCoordinator::prepareRollingInsightsForFileImport(
    const AppSettings&, std::optional<LongSessionInsightState>)
{
}

// None covers a file that does not open, a failed or absent reading, and a length that is
// infinite, NaN, zero or negative; 93.5 passes.
std::optional<double> LongSessionCoordinator::audioDurationSeconds(const QString& path)
{
    Result<std::unique_ptr<MediaReader>> asset = MediaReader::open(path);
    if (!asset)
        return std::nullopt;
    const Result<std::optional<double>> duration = (*asset)->durationSeconds(CancellationToken());
    // The two emptiness checks must stay ahead of the double dereference.
    if (!duration || !*duration || !std::isfinite(**duration) || **duration <= 0)
        return std::nullopt;
    return **duration;
}

} // namespace velmora
