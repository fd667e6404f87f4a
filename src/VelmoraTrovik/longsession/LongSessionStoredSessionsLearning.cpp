// What the user's own edit of a transcript teaches the learned corrections,
// in the background, and the language of the road's messages; both read the
// settings as they are now.

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/correction/CorrectionSampleExtractor.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

AppLanguage LongSessionStoredSessions::appLanguage() const
{
    return m_settings.appLanguage();
}

void LongSessionStoredSessions::recordLearnedCorrections(
    const QString& previous, const QString& edited, const QString& sessionDirectory)
{
    if (!m_settings.autoCorrectionEnabled())
        return;
    const QString folderName = longSessionRecordFolderName(sessionDirectory, m_historyFolderName);
    LearnedCorrectionStore* corrections = &m_learnedCorrections;
    const QDateTime now = m_clock.wallNow();
    // The store guards itself; the step holds copies of the texts. The
    // editor's texts are taken as they are: its Markdown marks are not
    // stripped before the comparison.
    auto learn = [corrections, now, previous, edited, folderName] {
        const QList<CorrectionSample> samples = CorrectionSampleExtractor::extract(previous, edited);
        if (samples.isEmpty())
            return;
        corrections->record(samples, folderName, now);
    };
    auto work = [learn = std::move(learn)](CancellationToken) mutable -> QCoro::Task<> {
        co_await runBlocking(std::move(learn));
    };
    m_learnedCorrectionsTask = spawnTask(std::move(work));
}

} // namespace velmora
