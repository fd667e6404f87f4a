/*
 * Walks a meeting's windows in order, asks the model for the topic spans of each and decides at
 * the end whether the run can go on. scan() steps through m_pending; scanWindow() loads a window's
 * saved spans or makes the call and stores the answer, and it hands failures to
 * scanWindowFailed(), which marks the window, splits it or ends the scan. Finished and failed
 * windows are kept in m_run, which lets a resumed run skip what is done, while scan() rebuilds
 * m_pending, m_failed and m_spans. endOfScan() then finishes partial, completes without topics or
 * goes on to alignment.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPipelineRun.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesisRun.h"
#include "VelmoraTrovik/sessions/analysis/meeting/WindowTopicScanAnswer.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <QCoreApplication>

namespace velmora::PostMeetingAnalysis::meeting_pipeline {

namespace {

// Cut-off cloud answers in a row after which the scan stops.
constexpr int kOverLongLimit = 3;

} // namespace

QCoro::Task<Result<Outcome>> MeetingPipeline::scan()
{
    // A copy of the run's windows, because a split inserts into the list while the loop below
    // runs; its size is therefore read again on each pass.
    m_pending = m_run.windows;
    m_position = 0;
    m_failed = QSet<QString>(m_run.failedWindowIDs.begin(), m_run.failedWindowIDs.end());
    m_spans.clear();
    m_overLongStreak = 0;
    m_scanStartWindowCount = m_run.windows.size();
    if (m_run.completedWindowIDs.isEmpty() && !m_run.windows.isEmpty())
        co_await reportScanStart();
    while (m_position < m_pending.size()) {
        if (m_cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        // Copied, not referenced: splitScanWindow() inserts into m_pending while this window is
        // still in use, which could move the elements.
        const Window window = m_pending.at(m_position);
        const Result<Next> next = co_await scanWindow(window);
        if (!next)
            co_return std::unexpected(next.error());
        if (*next == Next::endScan)
            break;
        // After a split this lands on the first half, because the halves were inserted right
        // behind their parent.
        ++m_position;
    }
    Result<Outcome> outcome = co_await endOfScan();
    co_return outcome;
}

QCoro::Task<Result<MeetingPipeline::Next>> MeetingPipeline::scanWindow(const Window& window)
{
    const QString name = artifactName(QStringLiteral("topic-scan-"), window.id);
    // A window is skipped only when it is completed and not failed. One whose spans were all
    // dropped is both, so it is read again, and so is one whose saved spans cannot be loaded.
    if (m_run.completedWindowIDs.contains(window.id) && !m_failed.contains(window.id)) {
        if (auto saved = m_repository.loadArtifact<QList<MeetingWindowTopicSpan>>(m_run.id, name)) {
            m_spans.append(*saved);
            co_await reportScanWindow();
            co_return Next::nextWindow;
        }
    }

    LongSessionPostMeetingAnalysisStages::CallRequest call;
    call.input = extractionInput(window, m_unitsByID, !m_cloud);
    call.mode
        = makeMeetingTopicScanMode(modeInputLimit(call.input), m_cloud, m_request.transcriptLanguageHint);
    call.promptVersion = m_promptVersion;
    call.stage = LongSessionAnalysisAttemptStage::extract;
    call.unitID = window.id;
    call.sourceStartChar = window.coreStartChar;
    call.sourceEndChar = window.coreEndChar;
    call.maxOutputTokens = m_profile.extractionOutputTokens;
    Result<Analysis::CallResult> answer
        = co_await performCall(std::move(call), m_run, m_context, m_environment);
    if (!answer) {
        Result<Next> next = co_await scanWindowFailed(window, answer.error());
        co_return next;
    }

    const WindowTopicScanParseResult parsed
        = parseWindowTopicScan(answer->output, window, m_unitsByID, m_cloud);
    if (parsed.parseError) {
        // For the cloud an unreadable answer fails the whole run. The status must be set before
        // scanWindowFailed() is called, since that makes it return the error instead of noting the
        // window and going on. Locally only this window is marked failed.
        if (m_cloud) {
            m_run.status = Status::failed;
            m_run.error = *parsed.parseError;
            m_run.updatedAt = now();
            m_run.endedAt = m_run.updatedAt;
            if (const Result<void> stored = save(); !stored) {
                Result<Next> next = co_await scanWindowFailed(window, stored.error());
                co_return next;
            }
        }
        Result<Next> next
            = co_await scanWindowFailed(window, structureError(StructureError::Kind::malformedResponse));
        co_return next;
    }
    if (parsed.spans.isEmpty() && parsed.droppedCount >= 1) {
        // Every span failed the source checks: the window is done but adds
        // nothing, and a resumed run reads it again.
        Result<void> kept;
        if (auto saved = m_repository.saveArtifact(QList<MeetingWindowTopicSpan> {}, m_run.id, name); !saved)
            kept = std::unexpected(saved.error());
        if (kept) {
            // The id can be there already, as a window that is both completed and failed is read
            // again on resume.
            if (!m_run.completedWindowIDs.contains(window.id))
                m_run.completedWindowIDs.append(window.id);
            // Being in m_failed also makes the window uncovered in endOfScan(), so a cloud run
            // with such a window ends partial.
            m_failed.insert(window.id);
            m_run.failedWindowIDs = sortedIDs(m_failed);
            m_run.error = kSourceCheckDroppedError;
            m_run.updatedAt = now();
            kept = save();
        }
        if (!kept) {
            Result<Next> next = co_await scanWindowFailed(window, kept.error());
            co_return next;
        }
        co_return Next::nextWindow;
    }
    // No spans, none dropped and noValidContent not set: the answer counts as malformed. With
    // noValidContent set, the empty list is stored below like any other result.
    if (parsed.spans.isEmpty() && !parsed.noValidContent) {
        Result<Next> next
            = co_await scanWindowFailed(window, structureError(StructureError::Kind::malformedResponse));
        co_return next;
    }

    Result<void> kept;
    // The spans are stored before the run names the window as completed. In the other order, a
    // stop between the two would leave a completed window without its spans.
    if (auto saved = m_repository.saveArtifact(parsed.spans, m_run.id, name); !saved)
        kept = std::unexpected(saved.error());
    if (kept) {
        m_spans.append(parsed.spans);
        m_run.setDroppedCandidateCount(window.id, parsed.droppedCount);
        if (m_run.droppedCandidateCounts && m_run.droppedCandidateCounts->empty())
            m_run.droppedCandidateCounts.reset();
        if (!m_run.completedWindowIDs.contains(window.id))
            m_run.completedWindowIDs.append(window.id);
        m_failed.remove(window.id);
        m_run.failedWindowIDs = sortedIDs(m_failed);
        m_run.updatedAt = now();
        kept = save();
    }
    if (!kept) {
        Result<Next> next = co_await scanWindowFailed(window, kept.error());
        co_return next;
    }
    co_await reportScanWindow();
    m_overLongStreak = 0;
    co_return Next::nextWindow;
}

// Turns a failure into the next step, and the order of the checks matters. Truncation comes first
// because a split can still rescue the window, then cancellation and a failed cloud run pass the
// error up, and what is left is noted on the window while the scan goes on. A store that fails
// here ends the scan with its own error.
QCoro::Task<Result<MeetingPipeline::Next>> MeetingPipeline::scanWindowFailed(
    const Window& window, const Error& error)
{
    if (isStructureError(error, StructureError::Kind::outputTruncated)) {
        if (m_cloud) {
            // Halves count too: a window, its first half and the first half of that, cut off one
            // after another, reach 3 and end the scan without a further split.
            if (++m_overLongStreak >= kOverLongLimit) {
                // Marking the windows that were not completed as failed makes endOfScan() finish
                // the cloud run as partial.
                for (const Window& each : m_run.windows) {
                    if (!m_run.completedWindowIDs.contains(each.id))
                        m_failed.insert(each.id);
                }
                m_run.failedWindowIDs = sortedIDs(m_failed);
                m_run.updatedAt = now();
                m_run.error = kRepeatedTruncationError;
                if (const Result<void> stored = save(); !stored)
                    co_return std::unexpected(stored.error());
                co_return Next::endScan;
            }
            const QList<Window> halves = LongSessionSourceSegmenter::splitWindow(
                window, m_unitsByID, m_request.rawText, m_profile.contextCharactersPerSide);
            if (halves.size() < 2) {
                // Recorded with the run's next store.
                m_failed.insert(window.id);
                co_return Next::nextWindow;
            }
            if (const Result<void> split = splitScanWindow(window, halves); !split)
                co_return std::unexpected(split.error());
            co_return Next::nextWindow;
        }
        // Locally a window whose id contains '-' is not split again but marked failed. The cloud
        // branch above has no such rule and ends through the streak or when a split gives fewer
        // than two halves.
        const QList<Window> halves = window.id.contains(u'-')
            ? QList<Window> {}
            : LongSessionSourceSegmenter::splitWindow(
                window, m_unitsByID, m_request.rawText, m_profile.contextCharactersPerSide);
        if (halves.size() < 2) {
            m_failed.insert(window.id);
            m_run.failedWindowIDs = sortedIDs(m_failed);
            m_run.error = kTruncatedWindowError;
            m_run.updatedAt = now();
            if (const Result<void> stored = save(); !stored)
                co_return std::unexpected(stored.error());
            co_return Next::nextWindow;
        }
        if (const Result<void> split = splitScanWindow(window, halves); !split)
            co_return std::unexpected(split.error());
        co_return Next::nextWindow;
    }
    // Returned without touching m_run, so that a cancelled window is not recorded as failed.
    if (Analysis::isCancellationError(error))
        co_return std::unexpected(error);
    // The run already holds the reason for its failure; going on would overwrite m_run.error
    // below.
    if (m_cloud && m_run.status == Status::failed)
        co_return std::unexpected(error);
    m_failed.insert(window.id);
    m_run.failedWindowIDs = sortedIDs(m_failed);
    m_run.updatedAt = now();
    m_run.error = errorText(error);
    if (const Result<void> stored = save(); !stored)
        co_return std::unexpected(stored.error());
    co_return Next::nextWindow;
}

// Swaps the parent for its halves in both lists. With A and B pending and A split in two,
// m_pending becomes A, A1, A2, B and m_run.windows becomes B, A1, A2.
Result<void> MeetingPipeline::splitScanWindow(const Window& window, const QList<Window>& halves)
{
    m_pending.insert(m_position + 1, halves.size(), Window {});
    for (qsizetype i = 0; i < halves.size(); ++i)
        m_pending[m_position + 1 + i] = halves.at(i);
    m_run.windows.removeIf([&](const Window& each) { return each.id == window.id; });
    m_run.windows.append(halves);
    // The parent is replaced by its halves: an earlier completion of it must
    // not count against the halves at the end of the scan.
    m_run.completedWindowIDs.removeAll(window.id);
    m_failed.remove(window.id);
    m_run.failedWindowIDs = sortedIDs(m_failed);
    m_run.updatedAt = now();
    return save();
}

QCoro::Task<Result<Outcome>> MeetingPipeline::endOfScan()
{
    QSet<QString> all;
    for (const Window& window : m_run.windows)
        all.insert(window.id);
    // Failed ids that no longer name a window of the run are left out here.
    const QSet<QString> failed = all & m_failed;
    m_run.failedWindowIDs = sortedIDs(failed);
    const QSet<QString> completed(m_run.completedWindowIDs.begin(), m_run.completedWindowIDs.end());
    const QSet<QString> uncovered = (all - completed) | failed;
    // A local run may go on with gaps when it has spans and at most a quarter of the characters is
    // uncovered: 0.25 passes, 0.26 does not. A window both completed and failed counts as
    // uncovered. The cloud accepts no failed window.
    const bool coverageHolds = !m_cloud && !uncovered.isEmpty() && !m_spans.isEmpty()
        && m_run.uncoveredCharacterFraction(uncovered) <= 0.25;
    // Every window of the run must have been read; a split parent no longer
    // belongs to the run.
    const bool everyWindowCompleted = (all - completed).isEmpty();
    const bool goesOn = failed.isEmpty() ? (coverageHolds || everyWindowCompleted) : coverageHolds;
    if (!goesOn) {
        Result<Outcome> outcome = co_await finishPartial();
        co_return outcome;
    }
    // Since coverageHolds needs spans, an empty list gets here only when every window was
    // completed and none failed. The meeting then has no topics and is completed with an empty
    // list.
    if (m_spans.isEmpty()) {
        m_run.mergeRoundsCompleted = 1;
        m_run.updatedAt = now();
        if (const Result<void> stored = save(); !stored)
            co_return std::unexpected(stored.error());
        auto completing = complete({}, 2 + m_scanStartWindowCount);
        Result<Outcome> outcome = co_await std::move(completing);
        co_return outcome;
    }
    Result<Outcome> outcome = co_await alignAndSynthesize();
    co_return outcome;
}

QCoro::Task<> MeetingPipeline::reportScanStart()
{
    if (!m_onProgress)
        co_return;
    const qint64 windowCount = m_run.windows.size();
    // Filled before the hop, so that m_run is not read on the thread of qApp, where m_onProgress
    // is called.
    Analysis::ExtractionProgress progress;
    progress.runID = m_run.id;
    progress.completedWindowCount = 0;
    progress.totalWindowCount = scanTotalSteps(windowCount);
    progress.failedWindowCount = m_run.failedWindowIDs.size();
    progress.runStatus = m_run.status;
    progress.error = m_run.error;
    progress.meetingStage = MeetingProgressStage::scanningWindows(0, windowCount);
    co_await hopTo(qApp);
    m_onProgress(progress);
}

QCoro::Task<> MeetingPipeline::reportScanWindow()
{
    // Both numbers are read from m_run as it stands, so the total can grow during a scan:
    // splitting one of 4 windows in two makes it 5.
    const qint64 windowCount = m_run.windows.size();
    const qint64 completed = m_run.completedWindowIDs.size();
    auto reporting = emitMeetingStageProgress(m_run, completed, scanTotalSteps(windowCount), {},
        MeetingProgressStage::scanningWindows(completed, windowCount), m_onProgress);
    co_await std::move(reporting);
}

} // namespace velmora::PostMeetingAnalysis::meeting_pipeline
