// Steps of the recognition of a crashed live recording's segments: the
// engine they are recognised with, which of a segment's audio may go once
// its record is stored, and the message of a record that could not be
// stored, live or recovered.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;
using Record = Store::SegmentRecord;

} // namespace

bool LongSessionLiveSegments::adoptRecoveryConfiguration(bool askForEngine)
{
    const LongSessionRecognitionConfiguration configuration
        = m_engineResolver.selectedConfiguration(m_settings);
    if (!configuration.isReady) {
        if (askForEngine && m_operations.onEngineSelectionRequired)
            m_operations.onEngineSelectionRequired();
        return false;
    }
    Q_EMIT recognitionConfigurationChosen(configuration);
    return true;
}

QStringList LongSessionLiveSegments::settleRecoveredAudio(Record& record, const Record& cut)
{
    QStringList settled;
    if (LongSessionTranscriptionIntegrity::requiresRecoveryAudio(record.status, record.error))
        record.audioPath = cut.audioPath;
    else
        settled.append(*cut.audioPath);
    return settled;
}

void LongSessionLiveSegments::showStoreWriteFailure(const Error& error, const QString& directory)
{
    m_shownWriteFailure = LongSessionFileImportPreparation::storeWriteFailureMessage(error, directory);
    m_binding.errorReported(m_shownWriteFailure);
}

void LongSessionLiveSegments::clearStoreWriteFailure()
{
    if (!m_shownWriteFailure)
        return;
    // Only while the screen still shows it: a later message stays.
    if (m_sessionModel.errorMessageValue() == m_shownWriteFailure)
        m_binding.errorCleared();
    m_shownWriteFailure.reset();
}

} // namespace velmora
