#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;
using Candidates = Stages::Candidates;
using Status = LongSessionAnalysisRunStatus;
using OverviewStatus = LongSessionOverviewState::Status;
using Window = LongSessionAnalysisWindow;

const QString kFinalArtifactName = QStringLiteral("final.json");
const QString kConsolidatedArtifactName = QStringLiteral("consolidated-personal.json");
const QString kOrganizedArtifactName = QStringLiteral("organized-personal.json");
const QString kCloudPromptVersion = QStringLiteral("post-personal-source-units-json-v10-fidelity-style");
const QString kLocalPromptVersion = QStringLiteral("post-personal-source-units-json-v7-distilled");
const QString kCloudTitlePromptVersion = QStringLiteral("post-personal-final-title-json-v7-sharp");
const QString kLocalTitlePromptVersion = QStringLiteral("post-personal-final-title-json-v5-sharp");
const QString kMaterializationFailed = QStringLiteral("final-artifact-source-materialization-failed");
const QString kSourceValidationFailed = QStringLiteral("personal-structure-source-validation-failed");
const QString kSummaryFailed = QStringLiteral("personal-summary-failed");
const QString kSummaryCancelled = QStringLiteral("personal-summary-cancelled");

Error structureError(StructureError::Kind kind)
{
    return Error(StructureError { kind, {}, 0 });
}

bool isStructureError(const Error& error, StructureError::Kind kind)
{
    const StructureError* structure = error.as<StructureError>();
    return structure && structure->kind == kind;
}

QStringList sortedIDs(const QSet<QString>& ids)
{
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Dates of the analysis records are kept in whole seconds.
QDateTime wholeSeconds(const QDateTime& date)
{
    return date.addMSecs(-qint64(date.time().msec()));
}

std::optional<QString> nonEmptyString(const QString& text)
{
    QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Candidates by their place in the source, then by id; equal keys keep
// their order.
void sortBySourcePosition(Candidates& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const LongSessionMeetingCandidate& a, const LongSessionMeetingCandidate& b) {
            if (a.firstSourceStartChar != b.firstSourceStartChar)
                return a.firstSourceStartChar < b.firstSourceStartChar;
            return a.id < b.id;
        });
}

// One call of a personal run: the values fixed at its start and the working
// state of its stages. It lives in the coroutine frame of `run` and is only
// touched between awaits.
class PersonalRun {
public:
    PersonalRun(const LongSessionPostMeetingAnalysisRun::Dependencies& dependencies,
        LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest,
        Analysis::RunRequest request, const AppSettings& settings,
        Analysis::ProgressHandler onExtractionProgress, CancellationToken cancel)
        : m_stages(dependencies.stages)
        , m_clock(dependencies.clock)
        , m_store(std::move(store))
        , m_manifest(std::move(manifest))
        , m_repository(dependencies.runs, request.sessionDirectory)
        , m_request(std::move(request))
        , m_settings(settings)
        , m_onProgress(std::move(onExtractionProgress))
        , m_cancel(std::move(cancel))
        , m_context { m_repository, m_settings, m_request.transcriptLanguageHint, m_request.pipeline,
            m_request.sessionDirectory, m_cancel }
    {
    }

    QCoro::Task<Result<Analysis::Outcome>> execute()
    {
        const Result<void> prepared = prepare();
        if (!prepared)
            co_return std::unexpected(prepared.error());
        if (m_cloud && !m_freshWindows.isEmpty()) {
            const Result<void> frame = co_await m_stages.resolvePersonalSourceFrame(
                m_freshWindows.front(), m_unitsByID, m_recordContext, m_profile, m_run, m_context);
            if (!frame)
                co_return std::unexpected(failRun(frame.error()));
        }
        Result<Analysis::Outcome> outcome = co_await schedule();
        co_return outcome;
    }

private:
    enum class Next { nextWindow, leaveLoop };

    // ---- Set-up ----

    Result<void> prepare()
    {
        m_sourceRevision = LongSessionStableSHA256::hexDigest(m_request.rawText);
        (void)m_repository.saveSourceRevision(m_request.rawText, m_sourceRevision);

        m_cloud = m_settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud;
        m_kind = m_cloud ? StructureProviderKind::cloud : StructureProviderKind::localHTTP;
        if (m_cloud)
            m_recordContext = m_stages.personalRecordContext(m_manifest.displayTitle);
        m_promptVersion = m_cloud ? kCloudPromptVersion : kLocalPromptVersion;
        if (!m_recordContext.isEmpty())
            m_promptVersion
                += QStringLiteral("|context-") + LongSessionStableSHA256::hexDigest(m_recordContext);

        // Reading the long-session configuration may seed its cloud
        // connection once; the settings object itself is never read-only.
        m_config = longSessionStructureRuntimeConfig(const_cast<AppSettings&>(m_settings));
        m_profile = PostMeetingCapabilityProfile::resolved(
            m_kind, LongSessionPromptPurpose::personal, std::nullopt, std::nullopt);
        m_modelID = LongSessionGenerationProvenance::safeRuntimeIdentifier(
            m_cloud ? std::optional<QString>(m_config.cloudModel) : m_config.localHTTPModel,
            QStringLiteral("unknown-model"));
        m_endpoint = LongSessionAnalysisRun::endpointSHA256For(
            m_cloud ? m_config.cloudBaseURL : m_config.localHTTPBaseURL);
        m_providerGroup = m_cloud ? QStringLiteral("cloud") : QStringLiteral("local:") + m_modelID;

        const QList<LongSessionSourceUnit> units
            = LongSessionSourceSegmenter::sourceUnits(m_request.rawText, m_sourceRevision);
        for (const LongSessionSourceUnit& unit : units)
            m_unitsByID.insert(unit.id, unit);
        Result<QList<Window>> windows = m_stages.windows(units, m_request.rawText, m_profile);
        if (!windows)
            return std::unexpected(windows.error());
        m_freshWindows = std::move(*windows);
        m_startTime = m_clock.wallNow();

        if (m_cloud) {
            m_runtimeIdentity = m_stages.personalRuntimeIdentity(
                m_settings, m_request.transcriptLanguageHint, m_request.sessionDirectory);
            const QStringList lines { m_manifest.sessionID.toString(QUuid::WithoutBraces).toUpper(),
                QStringLiteral("postPersonal"), m_sourceRevision, m_recordContext, m_promptVersion,
                m_runtimeIdentity, Analysis::stablePersonalDigest(m_profile),
                QStringLiteral("source-units-v1"), QStringLiteral("post-personal-source-frame-json-v2"),
                QStringLiteral("post-personal-fidelity-review-json-v6-role-correction-style"),
                QStringLiteral("personal-core-only-review-context-v2") };
            m_recoveryIdentity = LongSessionStableSHA256::hexDigest(lines.join(u'\n'));
        }

        if (std::optional<LongSessionAnalysisRun> resumed = resumableRun()) {
            m_run = std::move(*resumed);
            if (m_run.windows.isEmpty())
                m_run.windows = m_freshWindows;
            m_run.status = Status::running;
            m_run.updatedAt = m_startTime;
            m_run.error.reset();
            m_run.providerErrorMessage.reset();
            m_run.endedAt.reset();
            if (m_cloud && m_request.userInitiatedContinuation)
                m_run.personalExecutionID = QUuid::createUuid();
            if (auto stored = m_repository.updateRun(m_run); !stored)
                return std::unexpected(Error(stored.error()));
        } else {
            m_run = newRun();
            if (auto created = m_repository.createRun(m_run); !created)
                return std::unexpected(Error(created.error()));
        }
        return m_store.setPendingAnalysisRunID(m_run.id);
    }

    // The stored run the caller asked to continue, when it was made for this
    // session, text, model, provider and prompts and may still go on.
    std::optional<LongSessionAnalysisRun> resumableRun() const
    {
        if (!m_request.preferredResumeRunID)
            return std::nullopt;
        auto loaded = m_repository.loadRun(*m_request.preferredResumeRunID);
        if (!loaded)
            return std::nullopt;
        const LongSessionAnalysisRun& run = *loaded;
        if (run.sessionID != m_manifest.sessionID || run.sourceRevisionSHA256 != m_sourceRevision
            || run.modelID != m_modelID || run.providerGroup != m_providerGroup
            || run.kind != LongSessionAnalysisRunKind::postPersonal || run.promptVersion != m_promptVersion)
            return std::nullopt;
        if (m_cloud && run.personalRecoveryIdentity != std::optional<QString>(m_recoveryIdentity))
            return std::nullopt;
        const bool resumable = run.status == Status::running || run.status == Status::partial
            || (m_cloud && (run.status == Status::failed || run.status == Status::cancelled));
        if (!resumable)
            return std::nullopt;
        return std::move(*loaded);
    }

    LongSessionAnalysisRun newRun() const
    {
        LongSessionAnalysisRun run;
        run.schemaVersion = 2;
        run.id = QUuid::createUuid();
        run.sessionID = m_manifest.sessionID;
        run.kind = LongSessionAnalysisRunKind::postPersonal;
        run.providerGroup = m_providerGroup;
        run.modelID = m_modelID;
        run.endpointSHA256 = m_endpoint;
        run.sourceRevisionSHA256 = m_sourceRevision;
        run.promptVersion = m_promptVersion;
        run.capabilityProfile = m_profile;
        run.windows = m_freshWindows;
        run.mergeRoundsCompleted = 0;
        run.startedAt = m_startTime;
        run.updatedAt = m_startTime;
        run.status = Status::running;
        if (m_cloud) {
            run.personalRecoveryIdentity = m_recoveryIdentity;
            run.personalRuntimeIdentity = m_runtimeIdentity;
            run.personalRecordContextSHA = LongSessionStableSHA256::hexDigest(m_recordContext);
            run.personalExecutionID = QUuid::createUuid();
            run.personalExtractionHashes = std::map<QString, QString> {};
        }
        return run;
    }

    // ---- The window loop ----

    QCoro::Task<Result<Analysis::Outcome>> schedule()
    {
        m_gathered.clear();
        m_pending = m_run.windows;
        m_failed = QSet<QString>(m_run.failedWindowIDs.begin(), m_run.failedWindowIDs.end());
        m_index = 0;
        m_truncationStreak = 0;
        while (m_index < m_pending.size()) {
            // A cancel between windows leaves the run as it stands, so it
            // can be resumed.
            if (m_cancel.isCancelled())
                co_return std::unexpected(Error::cancelled());
            const Window window = m_pending.at(m_index);
            const Result<Next> next = co_await processWindow(window);
            if (!next)
                co_return std::unexpected(next.error());
            if (*next == Next::leaveLoop)
                break;
            ++m_index;
        }
        Result<Analysis::Outcome> outcome = co_await finishingDecision();
        co_return outcome;
    }

    QCoro::Task<Result<Next>> processWindow(const Window& window)
    {
        const QString name
            = QStringLiteral("extracted-") + Analysis::safeFileComponent(window.id) + QStringLiteral(".json");
        QString identity;
        if (m_cloud) {
            identity = Analysis::stablePersonalDigest(
                QStringList { m_run.personalRecoveryIdentity.value_or(QString()),
                    m_stages.personalSourceFrameContext(m_run), Analysis::stablePersonalDigest(window) });
        }

        if (std::optional<Candidates> stored = reusableResult(window, name, identity)) {
            m_gathered.append(*stored);
            co_await emitProgress();
            co_return Next::nextWindow;
        }

        Result<void> taken;
        if (m_cloud) {
            const Result<Candidates> reviewed = co_await m_stages.extractAndReviewPersonalWindow(
                window, m_unitsByID, m_request.rawText, m_recordContext, m_profile, m_run, m_context);
            taken = reviewed ? takeReviewed(window, name, identity, *reviewed)
                             : Result<void>(std::unexpected(reviewed.error()));
        } else {
            const QString input = m_stages.extractionInput(window, m_unitsByID, false);
            Stages::CallRequest call;
            call.input = input;
            call.mode = m_stages.makeExtractionMode(std::max<qint64>(3000, Graphemes::count(input) + 128),
                LongSessionPromptPurpose::personal, false, true, std::nullopt, std::nullopt);
            call.promptVersion = m_run.promptVersion;
            call.stage = LongSessionAnalysisAttemptStage::extract;
            call.unitID = window.id;
            call.sourceStartChar = window.coreStartChar;
            call.sourceEndChar = window.coreEndChar;
            call.maxOutputTokens = m_profile.extractionOutputTokens;
            const Result<Analysis::CallResult> answer
                = co_await m_stages.performCall(std::move(call), m_run, m_context);
            taken = answer ? takeDirect(window, name, answer->output)
                           : Result<void>(std::unexpected(answer.error()));
        }
        if (!taken) {
            const Result<Next> handled = co_await windowFailed(window, taken.error());
            co_return handled;
        }
        co_await emitProgress();
        m_truncationStreak = 0;
        co_return Next::nextWindow;
    }

    // The window's stored candidates when an earlier call completed it and
    // nothing it depends on changed since.
    std::optional<Candidates> reusableResult(
        const Window& window, const QString& name, const QString& identity) const
    {
        if (!m_run.completedWindowIDs.contains(window.id) || m_failed.contains(window.id))
            return std::nullopt;
        std::optional<Candidates> stored = m_repository.loadArtifact<Candidates>(m_run.id, name);
        if (!stored)
            return std::nullopt;
        if (m_cloud) {
            if (!m_run.personalExtractionHashes)
                return std::nullopt;
            const auto entry = m_run.personalExtractionHashes->find(window.id);
            if (entry == m_run.personalExtractionHashes->end()
                || entry->second != extractionHash(*stored, identity))
                return std::nullopt;
        }
        return stored;
    }

    static QString extractionHash(const Candidates& candidates, const QString& identity)
    {
        return Analysis::stablePersonalDigest(
            QStringList { Analysis::stablePersonalDigest(candidates), identity });
    }

    // Marks the window completed with `candidates`; the changes made before
    // a failed save stay.
    Result<void> completeWindow(const Window& window, const Candidates& candidates)
    {
        m_gathered.append(candidates);
        if (!m_run.completedWindowIDs.contains(window.id))
            m_run.completedWindowIDs.append(window.id);
        m_failed.remove(window.id);
        m_run.failedWindowIDs = sortedIDs(m_failed);
        m_run.updatedAt = now();
        return Result<void>();
    }

    Result<void> takeReviewed(
        const Window& window, const QString& name, const QString& identity, const Candidates& candidates)
    {
        if (Result<QString> saved = m_repository.saveArtifact(candidates, m_run.id, name); !saved)
            return std::unexpected(saved.error());
        if (m_run.personalExtractionHashes)
            (*m_run.personalExtractionHashes)[window.id] = extractionHash(candidates, identity);
        (void)completeWindow(window, candidates);
        m_run.error.reset();
        return save();
    }

    Result<void> takeDirect(const Window& window, const QString& name, const QString& output)
    {
        const QSet<QString> allowed(window.coreSourceIDs.begin(), window.coreSourceIDs.end());
        const Stages::ParsedExtraction parsed = m_stages.parseExtraction(
            output, window.id, allowed, m_unitsByID, LongSessionPromptPurpose::personal);
        if (parsed.candidates.isEmpty() && !parsed.noValidContent)
            return std::unexpected(structureError(StructureError::Kind::malformedResponse));
        if (Result<QString> saved = m_repository.saveArtifact(parsed.candidates, m_run.id, name); !saved)
            return std::unexpected(saved.error());
        std::map<QString, qint64> dropped
            = m_run.droppedCandidateCounts.value_or(std::map<QString, qint64> {});
        if (parsed.droppedCount >= 1)
            dropped[window.id] = parsed.droppedCount;
        else
            dropped.erase(window.id);
        if (dropped.empty())
            m_run.droppedCandidateCounts.reset();
        else
            m_run.droppedCandidateCounts = std::move(dropped);
        (void)completeWindow(window, parsed.candidates);
        return save();
    }

    // A window whose extraction or whose storing failed: split it, give it
    // up, stop the extraction or end the run, by the kind of failure and
    // the provider.
    QCoro::Task<Result<Next>> windowFailed(const Window& window, const Error& error)
    {
        if (isStructureError(error, StructureError::Kind::malformedResponse)) {
            if (window.id.contains(QStringLiteral("-F"))) {
                const Result<void> marked = markWindowFailed(
                    window, errorText(structureError(StructureError::Kind::malformedResponse)));
                if (!marked)
                    co_return std::unexpected(marked.error());
                co_return Next::nextWindow;
            }
            QList<Window> pieces
                = LongSessionSourceSegmenter::splitWindow(window, m_unitsByID, m_request.rawText, 0);
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                pieces[i].id = window.id + cformat("-F%lld", static_cast<long long>(i + 1));
                pieces[i].contextBefore.clear();
                pieces[i].contextAfter.clear();
            }
            const Result<void> replaced = replaceWindow(window, pieces, true);
            if (!replaced)
                co_return std::unexpected(replaced.error());
            co_await emitProgress();
            co_return Next::nextWindow;
        }

        if (isStructureError(error, StructureError::Kind::outputTruncated)) {
            if (m_cloud && m_truncationStreak + 1 > 2) {
                for (const Window& planned : std::as_const(m_run.windows)) {
                    if (!m_run.completedWindowIDs.contains(planned.id))
                        m_failed.insert(planned.id);
                }
                m_run.failedWindowIDs = sortedIDs(m_failed);
                m_run.updatedAt = now();
                m_run.error = LongSessionPostMeetingAnalysisRun::kRepeatedTruncationError;
                const Result<void> saved = save();
                if (!saved)
                    co_return std::unexpected(saved.error());
                co_return Next::leaveLoop;
            }
            // A local piece is never split again for a cut-off answer.
            if (!m_cloud && window.id.contains(u'-')) {
                const Result<void> marked
                    = markWindowFailed(window, LongSessionPostMeetingAnalysisRun::kTruncatedWindowError);
                if (!marked)
                    co_return std::unexpected(marked.error());
                co_return Next::nextWindow;
            }
            const QList<Window> pieces = LongSessionSourceSegmenter::splitWindow(
                window, m_unitsByID, m_request.rawText, m_profile.contextCharactersPerSide);
            if (pieces.size() < 2) {
                if (m_cloud) {
                    // Picked up by the next save of the loop.
                    m_failed.insert(window.id);
                    ++m_truncationStreak;
                    co_return Next::nextWindow;
                }
                const Result<void> marked
                    = markWindowFailed(window, LongSessionPostMeetingAnalysisRun::kTruncatedWindowError);
                if (!marked)
                    co_return std::unexpected(marked.error());
                co_return Next::nextWindow;
            }
            const Result<void> replaced = replaceWindow(window, pieces, false);
            if (!replaced)
                co_return std::unexpected(replaced.error());
            if (m_cloud) {
                co_await emitProgress();
                ++m_truncationStreak;
            }
            co_return Next::nextWindow;
        }

        const bool cancellation = Analysis::isCancellationError(error);
        if (m_cloud) {
            if (!cancellation)
                m_failed.insert(window.id);
            m_run.failedWindowIDs = sortedIDs(m_failed);
            co_return std::unexpected(failRun(error));
        }
        if (cancellation)
            co_return std::unexpected(error);
        const Result<void> marked = markWindowFailed(window, errorText(error));
        if (!marked)
            co_return std::unexpected(marked.error());
        co_return Next::nextWindow;
    }

    Result<void> markWindowFailed(const Window& window, const QString& message)
    {
        m_failed.insert(window.id);
        m_run.failedWindowIDs = sortedIDs(m_failed);
        m_run.updatedAt = now();
        m_run.error = message;
        logWindowFailure(window.id, message);
        return save();
    }

    // Puts `pieces` in the window's place: next in the loop, at the end of
    // the run's windows. The window leaves the completed list too, so an
    // earlier completion of it cannot keep the run from completing.
    Result<void> replaceWindow(const Window& window, const QList<Window>& pieces, bool clearError)
    {
        for (qsizetype i = 0; i < pieces.size(); ++i)
            m_pending.insert(m_index + 1 + i, pieces.at(i));
        m_run.windows.removeIf([&](const Window& planned) { return planned.id == window.id; });
        m_run.windows.append(pieces);
        m_run.completedWindowIDs.removeAll(window.id);
        m_failed.remove(window.id);
        m_run.failedWindowIDs = sortedIDs(m_failed);
        m_run.updatedAt = now();
        if (clearError)
            m_run.error.reset();
        return save();
    }

    // ---- After the windows ----

    QCoro::Task<Result<Analysis::Outcome>> finishingDecision()
    {
        QSet<QString> planned;
        for (const Window& window : std::as_const(m_run.windows))
            planned.insert(window.id);
        const QSet<QString> failed = planned & m_failed;
        m_run.failedWindowIDs = sortedIDs(failed);
        m_failed = failed;
        const QSet<QString> completed(m_run.completedWindowIDs.begin(), m_run.completedWindowIDs.end());
        const QSet<QString> notCompleted = planned - completed;
        const QSet<QString> uncovered = failed | notCompleted;
        const bool acceptableGaps = !m_cloud && !uncovered.isEmpty() && !m_gathered.isEmpty()
            && m_run.uncoveredCharacterFraction(uncovered) <= 0.25;
        // Every window of the run must be completed; ids of windows the run
        // no longer has do not count against it.
        const bool proceed = failed.isEmpty() ? (notCompleted.isEmpty() || acceptableGaps) : acceptableGaps;
        if (!proceed) {
            m_run.status = Status::partial;
            m_run.updatedAt = now();
            m_run.endedAt = m_run.updatedAt;
            if (auto stored = m_repository.updateRun(m_run); !stored)
                co_return std::unexpected(Error(stored.error()));
            co_return Analysis::Outcome::partial(m_run.id, m_run.failedWindowIDs);
        }

        m_gathered = m_stages.deduplicateExactCandidates(m_gathered);
        m_windowCandidates = m_gathered;
        m_working = m_gathered;
        if (m_working.isEmpty()) {
            Result<Analysis::Outcome> outcome = co_await finish(std::nullopt, std::nullopt, std::nullopt);
            co_return outcome;
        }
        if (m_cloud) {
            Result<Analysis::Outcome> outcome = co_await organize();
            co_return outcome;
        }
        Result<Analysis::Outcome> outcome = co_await summarize(m_working);
        co_return outcome;
    }

    QCoro::Task<Result<Analysis::Outcome>> organize()
    {
        QStringList parts;
        if (!m_recordContext.isEmpty())
            parts.append(m_recordContext);
        if (const QString frame = m_stages.personalSourceFrameContext(m_run); !frame.isEmpty())
            parts.append(frame);
        const QString context = parts.join(u'\n');

        const Result<Candidates> consolidated = co_await m_stages.consolidatePersonalCandidates(
            m_working, m_unitsByID, m_request.rawText, context, m_profile, m_run, m_context);
        if (!consolidated)
            co_return std::unexpected(failRun(consolidated.error()));
        if (Result<QString> saved
            = m_repository.saveArtifact(*consolidated, m_run.id, kConsolidatedArtifactName);
            !saved)
            co_return std::unexpected(failRun(saved.error()));
        const Result<Candidates> organized = co_await m_stages.organizePersonalCandidates(
            *consolidated, context, m_profile, m_run, m_context);
        if (!organized)
            co_return std::unexpected(failRun(organized.error()));
        const Result<Candidates> reviewed = co_await m_stages.reviewPersonalTopicPriorities(
            *organized, context, m_profile, m_run, m_context);
        if (!reviewed)
            co_return std::unexpected(failRun(reviewed.error()));
        m_working = *reviewed;
        if (Result<QString> saved = m_repository.saveArtifact(m_working, m_run.id, kOrganizedArtifactName);
            !saved)
            co_return std::unexpected(failRun(saved.error()));
        if (m_working.isEmpty()) {
            Result<Analysis::Outcome> outcome = co_await finish(std::nullopt, std::nullopt, std::nullopt);
            co_return outcome;
        }
        Result<Analysis::Outcome> outcome = co_await summarize(m_working);
        co_return outcome;
    }

    // The summary of `candidates`, which also become the title's input.
    QCoro::Task<Result<Analysis::Outcome>> summarize(Candidates candidates)
    {
        const Result<std::optional<QString>> generated
            = co_await m_stages.generatePersonalSummary(candidates, m_profile, m_run, m_context);
        std::optional<QString> summary;
        std::optional<LongSessionOverviewState> overview;
        std::optional<Error> failure;
        if (generated) {
            summary = m_stages.safePresentationField(*generated, m_request.rawText);
            if (!summary)
                failure = structureError(StructureError::Kind::malformedResponse);
            else if (!m_cloud)
                overview = LongSessionOverviewState { OverviewStatus::completed, 0, 0, std::nullopt };
        } else {
            failure = generated.error();
        }
        if (failure) {
            const bool cancellation = Analysis::isCancellationError(*failure);
            if (cancellation || m_cloud)
                co_return std::unexpected(
                    failRun(*failure, cancellation ? kSummaryCancelled : kSummaryFailed));
            summary.reset();
            overview = LongSessionOverviewState { OverviewStatus::failed, 0, 0,
                Analysis::providerFailureMessage(*failure, m_settings.appLanguage(), m_config.cloudAPIKey) };
        }
        Result<Analysis::Outcome> outcome = co_await title(std::move(candidates), summary, overview);
        co_return outcome;
    }

    QCoro::Task<Result<Analysis::Outcome>> title(Candidates candidates, std::optional<QString> summary,
        std::optional<LongSessionOverviewState> overview)
    {
        const QString frame = m_stages.personalSourceFrameContext(m_run);
        const qint64 limit
            = m_profile.mergeInputCharacterLimit - Graphemes::count(frame) - (frame.isEmpty() ? 0 : 2);
        const QString body
            = m_stages.finalTitleInput(candidates, summary, limit, LongSessionPromptPurpose::personal);
        QStringList parts;
        if (!frame.isEmpty())
            parts.append(frame);
        if (!body.isEmpty())
            parts.append(body);
        Stages::CallRequest call;
        call.input = parts.join(QStringLiteral("\n\n"));
        call.mode = m_stages.makePersonalTitleMode(std::max<qint64>(3000, Graphemes::count(call.input) + 128),
            m_request.transcriptLanguageHint, m_cloud);
        call.promptVersion = m_cloud ? kCloudTitlePromptVersion : kLocalTitlePromptVersion;
        call.stage = LongSessionAnalysisAttemptStage::summary;
        call.unitID = QStringLiteral("personal-title");
        call.maxOutputTokens = 256;

        std::optional<QString> accepted;
        const Result<Analysis::CallResult> answer
            = co_await m_stages.performCall(std::move(call), m_run, m_context);
        if (answer) {
            const Stages::Presentation presentation = m_stages.parsePresentation(answer->output, 1200);
            Analysis::GeneratedTitleValidation validation
                = m_stages.validateGeneratedTitle(presentation.title, LongSessionPromptPurpose::personal);
            const Result<std::optional<QString>> shortened
                = co_await m_stages.acceptedTitleAfterOptionalShortening(std::move(validation),
                    LongSessionPromptPurpose::personal, QStringLiteral("personal-title-shortening"), m_run,
                    m_context);
            if (shortened)
                accepted = *shortened;
            else if (Analysis::isCancellationError(shortened.error()))
                co_return std::unexpected(shortened.error());
        } else if (Analysis::isCancellationError(answer.error())) {
            co_return std::unexpected(answer.error());
        }
        // Any other failure of the title leaves the run without one.
        Result<Analysis::Outcome> outcome = co_await finish(accepted, summary, overview);
        co_return outcome;
    }

    // The cloud's last checks that the result still belongs to the
    // session's record, settings and text.
    Result<void> checkStillCurrent() const
    {
        if (m_cancel.isCancelled())
            return std::unexpected(Error::cancelled());
        if (Result<void> valid = m_stages.validatePersonalRecordContext(m_run, m_request.sessionDirectory);
            !valid)
            return valid;
        const QString identity = m_stages.personalRuntimeIdentity(
            m_settings, m_request.transcriptLanguageHint, m_request.sessionDirectory);
        if (m_run.personalRuntimeIdentity != std::optional<QString>(identity))
            return std::unexpected(structureError(StructureError::Kind::superseded));
        const std::optional<QString> presented = m_store.recoverPresentedRaw();
        if (!presented || LongSessionStableSHA256::hexDigest(*presented) != m_sourceRevision)
            return std::unexpected(structureError(StructureError::Kind::superseded));
        return {};
    }

    // Every personal run that does not fail earlier ends here: with a
    // title, summary and overview, or with none of them when nothing was
    // left to summarise.
    QCoro::Task<Result<Analysis::Outcome>> finish(std::optional<QString> meetingTitle,
        std::optional<QString> summary, std::optional<LongSessionOverviewState> overview)
    {
        if (!m_cloud) {
            sortBySourcePosition(m_working);
            QStringList ids;
            for (const LongSessionMeetingCandidate& candidate : std::as_const(m_windowCandidates))
                ids.append(candidate.id);
            for (const LongSessionMeetingCandidate& candidate : std::as_const(m_working))
                ids.append(candidate.id);
            if (meetingTitle)
                meetingTitle = nonEmptyString(
                    m_stages.removingInternalCandidateReferences(*meetingTitle, ids, m_request.rawText));
            if (summary)
                summary = nonEmptyString(
                    m_stages.removingInternalCandidateReferences(*summary, ids, m_request.rawText));
            if (overview && overview->status == OverviewStatus::completed && !summary)
                overview->status = OverviewStatus::failed;
        } else if (Result<void> current = checkStillCurrent(); !current) {
            co_return std::unexpected(failRun(current.error()));
        }

        LongSessionMeetingArtifact artifact;
        artifact.schemaVersion = 2;
        artifact.sourceRevisionSHA256 = m_sourceRevision;
        artifact.meetingTitle = meetingTitle;
        artifact.summary = summary;
        artifact.items = m_working;
        // Stored in whole seconds, so the artifact returned equals the one
        // read back.
        artifact.createdAt = wholeSeconds(now());
        if (!m_cloud) {
            if (overview) {
                overview->completedBatchCount = 0;
                overview->totalBatchCount = 0;
                artifact.overview = overview;
            } else {
                artifact.overview = LongSessionOverviewState {
                    summary ? OverviewStatus::completed : OverviewStatus::notGenerated, 0, 0, std::nullopt
                };
            }
        }
        const Result<QString> path = m_repository.saveArtifact(artifact, m_run.id, kFinalArtifactName);
        if (!path)
            co_return std::unexpected(path.error());

        QList<LongSessionInsightItem> items = m_stages.materializeInsightItems(m_working, m_unitsByID);
        if (items.size() != m_working.size())
            co_return std::unexpected(failWithReasonCode(kMaterializationFailed));
        if (m_cloud
            && m_stages.evidenceBackedInsightGroup(items, m_request.rawText).size() != m_working.size())
            co_return std::unexpected(failWithReasonCode(kSourceValidationFailed));

        m_run.status = Status::completed;
        m_run.finalArtifactPath = *path;
        if (!m_run.actualProviderID)
            m_run.actualProviderID = toString(m_kind);
        m_run.error.reset();
        m_run.activationStatus = LongSessionAnalysisActivationStatus::pending;
        m_run.activationError.reset();
        m_run.activatedAt.reset();
        m_run.updatedAt = now();
        m_run.endedAt = m_run.updatedAt;
        if (auto stored = m_repository.updateRun(m_run); !stored)
            co_return std::unexpected(Error(stored.error()));
        co_return Analysis::Outcome::completed(m_run.id, std::move(artifact), std::move(items));
    }

    // ---- Progress and failures ----

    // One report of the windows so far, delivered on the main thread; the
    // run goes on once the handler returned.
    QCoro::Task<> emitProgress()
    {
        if (!m_onProgress)
            co_return;
        Candidates candidates = m_stages.deduplicateExactCandidates(m_gathered);
        sortBySourcePosition(candidates);
        Analysis::ExtractionProgress progress;
        progress.runID = m_run.id;
        progress.completedWindowCount = m_run.completedWindowIDs.size();
        progress.totalWindowCount = m_run.windows.size();
        progress.items = m_stages.materializeInsightItems(candidates, m_unitsByID);
        progress.failedWindowCount = m_run.failedWindowIDs.size();
        progress.runStatus = m_run.status;
        progress.error = m_run.error;
        co_await hopTo(qApp);
        m_onProgress(progress);
    }

    // Ends the run after a stage failed: cancelled or failed, with the
    // error's text or `reasonCode`. Gives the error to throw: the stage's,
    // or the store's when the record could not be stored.
    Error failRun(const Error& error, const std::optional<QString>& reasonCode = std::nullopt)
    {
        m_run.status = Analysis::isCancellationError(error) ? Status::cancelled : Status::failed;
        m_run.error = reasonCode ? *reasonCode : errorText(error);
        m_run.updatedAt = now();
        m_run.endedAt = m_run.updatedAt;
        TROVLOG_WARNING(Trovlog::session(),
            "LongSessionPostMeetingAnalysis: run %{public}@ ended %{public}@: %@",
            m_run.id.toString(QUuid::WithoutBraces), toString(m_run.status), *m_run.error);
        if (auto stored = m_repository.updateRun(m_run); !stored)
            return Error(stored.error());
        return error;
    }

    // Ends the run as failed with `reasonCode` after a check of its final
    // artifact failed.
    Error failWithReasonCode(const QString& reasonCode)
    {
        m_run.status = Status::failed;
        m_run.error = reasonCode;
        m_run.updatedAt = now();
        m_run.endedAt = m_run.updatedAt;
        TROVLOG_WARNING(Trovlog::session(),
            "LongSessionPostMeetingAnalysis: run %{public}@ failed: %{public}@",
            m_run.id.toString(QUuid::WithoutBraces), reasonCode);
        if (auto stored = m_repository.updateRun(m_run); !stored)
            return Error(stored.error());
        return Error(LongSessionAnalysisRepositoryError::invalidRun());
    }

    void logWindowFailure(const QString& windowID, const QString& message) const
    {
        TROVLOG_WARNING(Trovlog::session(), "LongSessionPostMeetingAnalysis: window %{public}@ failed: %@",
            windowID, message);
    }

    // The stored text of an error, provider texts masked with the
    // configured key.
    QString errorText(const Error& error) const
    {
        return Analysis::safeAnalysisErrorMessage(error, m_settings.appLanguage(), m_config.cloudAPIKey);
    }

    Result<void> save() const
    {
        if (auto stored = m_repository.updateRun(m_run); !stored)
            return std::unexpected(Error(stored.error()));
        return {};
    }

    QDateTime now() const { return m_clock.wallNow(); }

    const Stages& m_stages;
    Clock& m_clock;
    LongSessionTranscriptStore m_store;
    LongSessionTranscriptStore::Manifest m_manifest;
    LongSessionAnalysisRepository m_repository;
    Analysis::RunRequest m_request;
    const AppSettings& m_settings;
    Analysis::ProgressHandler m_onProgress;
    CancellationToken m_cancel;
    LongSessionAnalysisStageContext m_context;

    // Fixed at the start.
    bool m_cloud = false;
    StructureProviderKind m_kind = StructureProviderKind::localHTTP;
    QString m_sourceRevision;
    QString m_recordContext;
    QString m_promptVersion;
    StructurePipeline::StructureRuntimeConfig m_config;
    PostMeetingCapabilityProfile m_profile;
    QString m_modelID;
    QString m_endpoint;
    QString m_providerGroup;
    Stages::UnitsByID m_unitsByID;
    QList<Window> m_freshWindows;
    QDateTime m_startTime;
    QString m_runtimeIdentity;
    QString m_recoveryIdentity;

    // Working state.
    LongSessionAnalysisRun m_run;
    Candidates m_gathered;
    QList<Window> m_pending;
    qsizetype m_index = 0;
    QSet<QString> m_failed;
    int m_truncationStreak = 0;
    Candidates m_windowCandidates;
    Candidates m_working;
};

} // namespace

LongSessionPostMeetingAnalysisRun::LongSessionPostMeetingAnalysisRun(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

QCoro::Task<Result<LongSessionPostMeetingAnalysis::Outcome>> LongSessionPostMeetingAnalysisRun::run(
    RunRequest request, const AppSettings& settings, ProgressHandler onExtractionProgress,
    CancellationToken cancel)
{
    LongSessionTranscriptStore store(request.sessionDirectory, m_dependencies.storeEnvironment);
    Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    if (!manifest)
        co_return std::unexpected(manifest.error());
    const bool manualNote = manifest->isManualNote.value_or(false);
    if (!manualNote && request.purpose == LongSessionPromptPurpose::meeting) {
        Result<Outcome> outcome = co_await m_dependencies.stages.runMeetingTopicPipeline(
            std::move(request), settings, std::move(onExtractionProgress), std::move(cancel));
        co_return outcome;
    }
    PersonalRun personal(m_dependencies, std::move(store), std::move(*manifest), std::move(request), settings,
        std::move(onExtractionProgress), std::move(cancel));
    Result<Outcome> outcome = co_await personal.execute();
    co_return outcome;
}

Result<LongSessionPostMeetingAnalysis::Activation> LongSessionPostMeetingAnalysisRun::activateCompletedRun(
    const QString& sessionDirectory, const QUuid& runID)
{
    return m_dependencies.stages.activateCompletedRun(sessionDirectory, runID);
}

Result<std::optional<LongSessionPostMeetingAnalysis::Activation>>
LongSessionPostMeetingAnalysisRun::recoverPendingCompletedRun(const QString& sessionDirectory)
{
    return m_dependencies.stages.recoverPendingCompletedRun(sessionDirectory);
}

Result<std::optional<LongSessionPostMeetingAnalysis::ExtractionProgress>>
LongSessionPostMeetingAnalysisRun::recoverPendingExtractionProgress(
    const QString& sessionDirectory, const QString& rawText)
{
    return m_dependencies.stages.recoverPendingExtractionProgress(sessionDirectory, rawText);
}

QCoro::Task<Result<LongSessionInsightState>> LongSessionPostMeetingAnalysisRun::retryPersonalOverview(
    OverviewRetryRequest request, const AppSettings& settings, CancellationToken cancel)
{
    Result<LongSessionInsightState> state = co_await m_dependencies.stages.retryPersonalOverview(
        std::move(request), settings, std::move(cancel));
    co_return state;
}

QCoro::Task<Result<LongSessionInsightState>> LongSessionPostMeetingAnalysisRun::retryMeetingOverview(
    OverviewRetryRequest request, const AppSettings& settings, OverviewProgressHandler onProgress,
    CancellationToken cancel)
{
    Result<LongSessionInsightState> state = co_await m_dependencies.stages.retryMeetingOverview(
        std::move(request), settings, std::move(onProgress), std::move(cancel));
    co_return state;
}

} // namespace velmora
