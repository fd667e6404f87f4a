/*
 * Publishes a completed analysis run as the recording's final notes, and rebuilds interim results
 * for a run that has not completed. activateCompletedRun loads the run, lets activate check it
 * against the manifest, the current text and the final artifact, and records a failure on the run.
 * The two recovery functions start from the manifest's pending run id: one activates a completed
 * run, the other gathers the artifacts stored so far into a progress report and writes nothing.
 * Stored candidates refer to source units, so every path first compares text digests and then
 * rebuilds the units from the same text.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/CompletedRunActivation.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingDuplicates.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <QSet>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Status = LongSessionAnalysisRunStatus;
using Kind = LongSessionAnalysisRunKind;
using Candidates = QList<LongSessionMeetingCandidate>;

// Topic artifacts are looked for under the numbers T01 to T64; a topic stored under a higher
// number would not be found.
constexpr int kSynthesizedTopicLimit = 64;

Error activationFailed(const QString& why)
{
    return Error(LongSessionAnalysisRepositoryError::activationFailed(why));
}

// Drops the milliseconds: 10:15:30.730 becomes 10:15:30.000.
QDateTime wholeSecondsNow(const LongSessionTranscriptStore::Environment& environment)
{
    const QDateTime now = environment.clock.wallNow();
    return now.addMSecs(-qint64(now.time().msec()));
}

bool isPostMeetingKind(Kind kind)
{
    return kind == Kind::postMeeting || kind == Kind::postPersonal;
}

// Up to three lines, one for each kind of loss: notes without a valid place in the text,
// candidates dropped during extraction, and windows the model could not process. Empty when
// nothing was lost. The ids are filled in last, so a "%1" inside an id is not taken for a
// placeholder.
QString warningText(qsizetype published, const QStringList& skippedIDs, const LongSessionAnalysisRun& run)
{
    QStringList lines;
    if (!skippedIDs.isEmpty())
        lines.append(QStringLiteral("已发布 %1 条笔记；跳过 %2 条原文定位无效的笔记：%3")
                         .arg(published)
                         .arg(skippedIDs.size())
                         .arg(skippedIDs.join(QStringLiteral(", "))));
    if (const qint64 dropped = run.droppedCandidateTotal(); dropped > 0)
        lines.append(
            QStringLiteral("提取阶段有 %1 条观点未通过来源或数字核对，未收入笔记；原文未变。").arg(dropped));
    if (!run.failedWindowIDs.isEmpty())
        lines.append(QStringLiteral("有 %1 段原文（%2）模型未能整理，结果不含这些段。")
                         .arg(run.failedWindowIDs.size())
                         .arg(run.failedWindowIDs.join(QStringLiteral(", "))));
    return lines.join(u'\n');
}

// The steps after the run was found; any failure is the caller's to record.
Result<Analysis::Activation> activate(const QString& sessionDirectory, LongSessionAnalysisRun& run,
    const LongSessionAnalysisRepository& repository, const LongSessionTranscriptStore& store,
    const LongSessionTranscriptStore::Environment& environment, const EvidenceCheck& evidence)
{
    // The checks run before anything is written, so a run that fails one of them leaves the
    // manifest's current result in place.
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    if (!manifest)
        return std::unexpected(manifest.error());
    if (!isPostMeetingKind(run.kind))
        return std::unexpected(activationFailed(QStringLiteral("运行类型不是录音结束后的全局整理")));
    if (run.sessionID != manifest->sessionID)
        return std::unexpected(activationFailed(QStringLiteral("运行与录音会话不匹配")));
    if (run.status != Status::completed)
        return std::unexpected(activationFailed(QStringLiteral("运行尚未完整完成：") + toString(run.status)));
    // Activation hands the store a title, so the record's title may no longer be the one the run
    // was planned with. A run that is already active therefore skips this check and can be
    // activated again.
    if (manifest->activeAnalysisRunID != std::optional<QUuid>(run.id)) {
        if (const Result<void> context = validatePersonalRecordContext(run, sessionDirectory, environment);
            !context)
            return std::unexpected(context.error());
    }
    const std::optional<QString> presented = store.recoverPresentedRaw();
    if (!presented)
        return std::unexpected(activationFailed(QStringLiteral("当前原文不可读取")));
    const QString digest = LongSessionStableSHA256::hexDigest(*presented);
    // Candidates point into the exact text that was analysed. After any change to it their
    // positions could fall on other words, so the digest must be equal.
    if (digest != run.sourceRevisionSHA256)
        return std::unexpected(activationFailed(QStringLiteral("原文版本已经变化")));
    const std::optional<LongSessionMeetingArtifact> artifact
        = repository.loadArtifact<LongSessionMeetingArtifact>(run.id, QStringLiteral("final.json"));
    if (!artifact)
        return std::unexpected(activationFailed(QStringLiteral("最终工件不存在或无法解析")));
    // The artifact carries a digest of its own, which has to agree as well: a matching run does
    // not prove that its final.json was made from the same text.
    if (artifact->sourceRevisionSHA256 != digest)
        return std::unexpected(activationFailed(QStringLiteral("最终工件引用了其他原文版本")));

    const LongSessionSourceSegmenter::UnitsByID unitsByID
        = LongSessionSourceSegmenter::unitsByID(LongSessionSourceSegmenter::sourceUnits(*presented, digest));
    const QList<LongSessionInsightItem> made
        = materializeInsightItems(artifact->items, unitsByID, environment.clock.wallNow());
    // An item's seq is its candidate's position from 1.
    const QList<LongSessionInsightItem> kept = evidence(made, *presented);
    QSet<qint64> keptSeqs;
    for (const LongSessionInsightItem& item : kept)
        keptSeqs.insert(item.seq);
    QStringList skippedIDs;
    // The loop index is zero-based and seq starts at 1. With three candidates and kept seqs 1 and
    // 3, the candidate at index 1 is reported as skipped.
    for (qsizetype i = 0; i < artifact->items.size(); ++i) {
        if (!keptSeqs.contains(i + 1))
            skippedIDs.append(artifact->items.at(i).id);
    }
    // A candidate with a placement belongs to a structure, so one lost item fails the whole
    // activation. Without placements the remaining items are published and the lost ones are named
    // in the warning.
    const bool structured = std::any_of(artifact->items.begin(), artifact->items.end(),
        [](const LongSessionMeetingCandidate& c) { return c.personalPlacement || c.meetingPlacement; });
    if (structured && (!skippedIDs.isEmpty() || made.size() < artifact->items.size()))
        return std::unexpected(
            activationFailed(QStringLiteral("观点结构中的部分原文引用无效，已保留上次完整结果")));
    // An artifact with no items passes and publishes an empty list; one that had items and lost
    // them all is an error.
    if (!artifact->items.isEmpty() && kept.isEmpty())
        return std::unexpected(
            activationFailed(QStringLiteral("最终工件包含 %1 条笔记，但没有一条具有可用的原文定位")
                                 .arg(artifact->items.size())));

    // Renumbered to close the gaps, so kept seqs 1 and 3 become 1 and 2. This has to follow the
    // search for skipped ids, which relies on the original numbers.
    QList<LongSessionInsightItem> published = kept;
    for (qsizetype i = 0; i < published.size(); ++i)
        published[i].seq = i + 1;
    const std::optional<LongSessionInsightState>& existing = manifest->insights;
    const bool manualNote = manifest->isManualNote.value_or(false);
    LongSessionInsightState state;
    state.version = LongSessionInsightState::kCurrentVersion;
    state.enabled = existing ? existing->enabled : true;
    state.phase = QStringLiteral("completed");
    // The items already in the manifest are carried over unchanged; the result of this run goes
    // into finalItems, beside them.
    state.items = existing ? existing->items : QList<LongSessionInsightItem> {};
    state.summary = artifact->summary;
    state.overview = artifact->overview;
    state.rollingProgress = existing ? existing->rollingProgress : std::nullopt;
    // The earlier count is carried over but capped at the text's length: 800 digested characters
    // against a text of 500 give 500. Without an earlier state it is 0.
    state.digestedCharCount
        = std::min<qint64>(Graphemes::count(*presented), existing ? existing->digestedCharCount : 0);
    state.updatedAt = wholeSecondsNow(environment);
    state.finalItems = published;
    state.finalNotesGenerated = true;
    // A manual note is personal whatever kind of run produced it.
    state.promptPurpose = manualNote || run.kind == Kind::postPersonal ? LongSessionPromptPurpose::personal
                                                                       : LongSessionPromptPurpose::meeting;
    // A manual note counts as a user's choice, and so does a state that is absent or does not say;
    // only a stored false stays false.
    state.promptPurposeSelectedByUser
        = manualNote ? true : (existing ? existing->promptPurposeSelectedByUser.value_or(true) : true);

    const QString warning = warningText(published.size(), skippedIDs, run);
    // The run is stored as pending before the store is asked to switch results. If that update
    // fails, the manifest has not been touched yet. Error and time of an earlier attempt are
    // cleared, so they cannot be read as belonging to this one.
    run.activationStatus = LongSessionAnalysisActivationStatus::pending;
    run.activationError.reset();
    run.activationWarning = warning.isEmpty() ? std::nullopt : std::optional<QString>(warning);
    run.activatedAt.reset();
    run.updatedAt = wholeSecondsNow(environment);
    if (auto stored = repository.updateRun(run); !stored)
        return std::unexpected(Error(stored.error()));
    // The store applies the title only under its own title rules.
    Result<std::optional<QString>> title
        = store.activateAnalysisResult(state, run.id, artifact->meetingTitle);
    if (!title)
        return std::unexpected(title.error());
    // Set only after the store has accepted the result, so a run marked activated has its notes in
    // place. The warning set above stays, since a partial result is still a success.
    run.activationStatus = LongSessionAnalysisActivationStatus::activated;
    run.activationError.reset();
    run.activatedAt = wholeSecondsNow(environment);
    run.updatedAt = *run.activatedAt;
    if (auto stored = repository.updateRun(run); !stored)
        return std::unexpected(Error(stored.error()));
    // The title returned is the store's answer, which may be none even when the artifact proposed
    // one.
    return Analysis::Activation { run.id, std::move(state), std::move(*title) };
}

} // namespace

Result<Analysis::Activation> activateCompletedRun(const QString& sessionDirectory, const QUuid& runID,
    LongSessionAnalysisRunTable& runs, const LongSessionTranscriptStore::Environment& environment,
    const EvidenceCheck& evidence)
{
    const LongSessionAnalysisRepository repository(runs, sessionDirectory);
    // Without a loaded run there is no record to mark as failed, so this error is returned
    // directly.
    auto loaded = repository.loadRun(runID);
    if (!loaded)
        return std::unexpected(Error(loaded.error()));
    LongSessionAnalysisRun run = std::move(*loaded);
    const LongSessionTranscriptStore store(sessionDirectory, environment);
    Result<Analysis::Activation> activation
        = activate(sessionDirectory, run, repository, store, environment, evidence);
    // activate changes this same run object, so a late failure may leave it pending with a
    // warning; both are overwritten here. The outcome of storing the failure is ignored, so that
    // the caller gets the error that stopped the activation.
    if (!activation) {
        run.activationStatus = LongSessionAnalysisActivationStatus::failed;
        run.activationError
            = Analysis::safeAnalysisErrorMessage(activation.error(), runs.interfaceLanguage());
        run.activationWarning.reset();
        run.activatedAt.reset();
        run.updatedAt = wholeSecondsNow(environment);
        (void)repository.updateRun(run);
    }
    return activation;
}

Result<std::optional<Analysis::Activation>> recoverPendingCompletedRun(const QString& sessionDirectory,
    LongSessionAnalysisRunTable& runs, const LongSessionTranscriptStore::Environment& environment,
    const EvidenceCheck& evidence)
{
    const Result<LongSessionTranscriptStore::Manifest> manifest
        = LongSessionTranscriptStore(sessionDirectory, environment).load();
    if (!manifest)
        return std::unexpected(manifest.error());
    // An empty optional is a success that means there was nothing to recover; an error means that
    // reading the manifest or the activation failed.
    if (!manifest->pendingAnalysisRunID)
        return std::nullopt;
    // Runs are held by this process only: one it no longer holds is nothing
    // to recover.
    const auto run
        = LongSessionAnalysisRepository(runs, sessionDirectory).loadRun(*manifest->pendingAnalysisRunID);
    // A run still in progress or stopped early is not activated here;
    // recoverPendingExtractionProgress can report on it.
    if (!run || run->status != Status::completed)
        return std::nullopt;
    Result<Analysis::Activation> activation
        = activateCompletedRun(sessionDirectory, run->id, runs, environment, evidence);
    if (!activation)
        return std::unexpected(activation.error());
    return std::optional<Analysis::Activation>(std::move(*activation));
}

Result<std::optional<Analysis::ExtractionProgress>> recoverPendingExtractionProgress(
    const QString& sessionDirectory, const QString& rawText, LongSessionAnalysisRunTable& runs,
    const LongSessionTranscriptStore::Environment& environment)
{
    const Result<LongSessionTranscriptStore::Manifest> manifest
        = LongSessionTranscriptStore(sessionDirectory, environment).load();
    if (!manifest)
        return std::unexpected(manifest.error());
    if (!manifest->pendingAnalysisRunID)
        return std::nullopt;
    const LongSessionAnalysisRepository repository(runs, sessionDirectory);
    auto loaded = repository.loadRun(*manifest->pendingAnalysisRunID);
    // Unlike in recoverPendingCompletedRun, a pending run that cannot be loaded is an error here.
    if (!loaded)
        return std::unexpected(Error(loaded.error()));
    const LongSessionAnalysisRun& run = *loaded;
    const bool cloud = run.providerGroup == QStringLiteral("cloud");
    // Running and partial runs can be shown for either kind and engine. Failed and cancelled ones
    // are shown only for personal runs in the cloud, and a completed run is never reported as
    // progress.
    const bool recoverable = run.status == Status::running || run.status == Status::partial
        || (run.kind == Kind::postPersonal && cloud
            && (run.status == Status::failed || run.status == Status::cancelled));
    // The text comes from the caller, so it is hashed here: stored candidates must not be placed
    // in a different version of it.
    if (!isPostMeetingKind(run.kind) || run.sessionID != manifest->sessionID
        || LongSessionStableSHA256::hexDigest(rawText) != run.sourceRevisionSHA256 || !recoverable)
        return std::nullopt;

    const LongSessionSourceSegmenter::UnitsByID unitsByID = LongSessionSourceSegmenter::unitsByID(
        LongSessionSourceSegmenter::sourceUnits(rawText, run.sourceRevisionSHA256));
    // Topic numbers may skip: a missing one does not end the search.
    QList<SynthesizedMeetingTopic> topics;
    for (int n = 1; n <= kSynthesizedTopicLimit; ++n) {
        // The name is built from the zero-padded number, 1 giving "T01" and 12 giving "T12".
        if (auto topic = repository.loadArtifact<SynthesizedMeetingTopic>(
                run.id, synthesizedTopicArtifactName(cformat("T%02d", n))))
            topics.append(std::move(*topic));
    }
    Candidates candidates;
    // Topics synthesized for the run as a whole take precedence. As soon as one exists, the
    // artifacts of single windows are not read, so the two levels are never mixed in one list.
    if (!topics.isEmpty()) {
        candidates = materializeTopicsIntoCandidates(topics, unitsByID);
    } else {
        // Each completed window gives its topics if they were stored, otherwise its extracted
        // candidates. A window with neither adds nothing and does not stop the others.
        for (const QString& windowID : run.completedWindowIDs) {
            const QString safeID = Analysis::safeFileComponent(windowID);
            if (auto windowTopics = repository.loadArtifact<QList<SynthesizedMeetingTopic>>(
                    run.id, QStringLiteral("single-window-topics-") + safeID + QStringLiteral(".json"))) {
                candidates.append(materializeTopicsIntoCandidates(*windowTopics, unitsByID));
            } else if (auto extracted = repository.loadArtifact<Candidates>(
                           run.id, QStringLiteral("extracted-") + safeID + QStringLiteral(".json"))) {
                candidates.append(*extracted);
            }
        }
    }
    // Only a local meeting run uses the comparison that also consults the source units; cloud runs
    // and personal runs use the exact one.
    candidates = run.kind == Kind::postMeeting && !cloud
        ? deduplicateLocalMeetingCandidates(candidates, unitsByID)
        : deduplicateExactCandidates(candidates);
    // Sorted before the items are made, because an item's seq is its candidate's position.
    // Candidates with equal starts are ordered by id, so the numbering does not depend on the
    // order in which artifacts were read.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const LongSessionMeetingCandidate& a, const LongSessionMeetingCandidate& b) {
            if (a.firstSourceStartChar != b.firstSourceStartChar)
                return a.firstSourceStartChar < b.firstSourceStartChar;
            return a.id < b.id;
        });

    Analysis::ExtractionProgress progress;
    progress.runID = run.id;
    // The counts come from the run's window lists, not from the artifacts found, so a completed
    // window without a readable artifact still counts as completed.
    progress.completedWindowCount = run.completedWindowIDs.size();
    progress.totalWindowCount = run.windows.size();
    progress.items = materializeInsightItems(candidates, unitsByID, environment.clock.wallNow());
    progress.failedWindowCount = run.failedWindowIDs.size();
    progress.runStatus = run.status;
    progress.error = run.error;
    return std::optional<Analysis::ExtractionProgress>(std::move(progress));
}

} // namespace velmora::PostMeetingAnalysis
