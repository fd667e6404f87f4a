// The insight button of a history card: the session is opened with running
// insights cancelled, and its final insights start at once when its purpose
// is settled; otherwise the user picks the purpose first. A card that shows
// no text has the text its record presents read on the store's writer first.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"

#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QPointer>

namespace velmora {

void LongSessionFinalInsights::prepareHistoricalInsightPromptSelection(const HistoryItem& item)
{
    if (m_sessionModel.isDeletingSession() || m_sessionModel.isLiveActive())
        return;
    if (TextTrimming::isBlank(item.rawText)) {
        // Not waited for: the open follows once the text is read.
        (void)selectHistoricalInsightPromptOfPresentedText(item);
        return;
    }
    // Not waited for: the run follows once the record is open.
    (void)selectHistoricalInsightPrompt(item, item.rawText);
}

QCoro::Task<> LongSessionFinalInsights::selectHistoricalInsightPromptOfPresentedText(HistoryItem item)
{
    const QPointer<LongSessionFinalInsights> self(this);
    const std::optional<QString> shownDirectory = m_sessionModel.activeSessionDirectory();
    const QUuid runID = m_run.insightRunID();
    auto read = [store = LongSessionTranscriptStore(item.directory, m_storeEnvironment)] {
        return store.recoverPresentedRaw();
    };
    const std::optional<QString> presented = co_await m_storeWriter.run(std::move(read));
    // Another session was bound or another run began meanwhile: the click is
    // outlived.
    if (!self || m_sessionModel.activeSessionDirectory() != shownDirectory || m_run.insightRunID() != runID
        || m_sessionModel.isDeletingSession() || m_sessionModel.isLiveActive())
        co_return;
    // Nothing to analyse.
    if (!presented || TextTrimming::isBlank(*presented))
        co_return;
    QCoro::Task<> selecting = selectHistoricalInsightPrompt(std::move(item), *presented);
    co_await std::move(selecting);
}

QCoro::Task<> LongSessionFinalInsights::selectHistoricalInsightPrompt(HistoryItem item, QString text)
{
    const QPointer<LongSessionFinalInsights> self(this);
    HistoryItem copy = item;
    copy.rawText = text;
    QString previewSource;
    if (std::optional<QString> summary = HistoryItem::summaryPreview(item.manifest))
        previewSource = *summary;
    else if (!text.isEmpty())
        previewSource = text;
    else
        previewSource = item.manifest.previewText.value_or(QString());
    copy.preview = VelmoraInlineMarkdown::listPreviewText(previewSource);

    // Opened as every road opens a record: read back first, off the main
    // thread.
    QCoro::Task<> opening = m_host.openHistoricalSessionAsync(std::move(copy), true, false);
    co_await std::move(opening);
    // The road went, or the open was refused or outlived.
    if (!self || !m_sessionModel.isActiveSessionDirectory(item.directory)
        || m_sessionModel.isDeletingSession() || m_sessionModel.isLiveActive())
        co_return;
    // The binding showed the running cloud job again; no second run starts.
    if (hasLiveCloudFinalInsightJob(item.directory))
        co_return;
    // A manual note's purpose is personal; a record keeps the one its user
    // chose.
    std::optional<LongSessionPromptPurpose> settledPurpose;
    if (m_sessionModel.isManualNote()) {
        settledPurpose = LongSessionPromptPurpose::personal;
    } else if (const std::optional<HistoryItem>& selected = m_sessionModel.history().selectedHistoryItem();
               selected && selected->manifest.insights
               && selected->manifest.insights->promptPurposeSelectedByUser == true
               && selected->manifest.insights->promptPurpose) {
        settledPurpose = selected->manifest.insights->promptPurpose;
    }
    m_insightsState.historyCardInsightAsked(settledPurpose);
    if (m_sessionModel.insightPromptPurposeSelectedByUser() && m_sessionModel.insightPromptPurpose())
        runFinalInsightSummary(m_settings, true, false);
}

} // namespace velmora
