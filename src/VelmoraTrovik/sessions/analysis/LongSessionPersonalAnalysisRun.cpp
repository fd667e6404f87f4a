/*
 * Sets up a personal analysis run over a transcript's raw text and carries it through extraction,
 * one source window at a time. The set-up first derives the values that identify the run (text
 * hash, prompt version, model, provider), then uses them to resume a stored run or create a new
 * one. The loop takes windows from an in-memory queue, reuses stored candidates where they still
 * match, and otherwise asks the provider; a failure splits the window, gives it up, stops the loop
 * or ends the run. The run record is saved as windows finish or are replaced, so a later call can
 * pick up from it.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionPersonalAnalysisRun.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace velmora::personal_analysis_run {

// The order is fixed: prepare() reads the model and address out of m_config, and the source frame
// step needs the m_run that prepare() sets.
QCoro::Task<Result<Analysis::Outcome>> PersonalRun::execute()
{
    // Reading the long-session configuration may seed its cloud connection
    // once (the settings object itself is never read-only); both it and the
    // key are done aside, so a keyring that does not answer holds the run,
    // never the window.
    auto configuring = longSessionStructureRuntimeConfigReadingKeyAside(
        const_cast<AppSettings&>(m_settings), m_context.cancel);
    m_config = co_await std::move(configuring);
    const Result<void> prepared = prepare();
    if (!prepared)
        co_return std::unexpected(prepared.error());
    // From here on a run record exists, so a failure is closed through failRun; a failure of
    // prepare() is handed back as it is. The resolved frame enters each cloud window's identity in
    // processWindow, which is why this comes before schedule().
    if (m_cloud && !m_freshWindows.isEmpty()) {
        const Result<void> frame = co_await m_stages.resolvePersonalSourceFrame(
            m_freshWindows.front(), m_unitsByID, m_recordContext, m_profile, m_run, m_context);
        if (!frame)
            co_return std::unexpected(failRun(frame.error()));
    }
    Result<Analysis::Outcome> outcome = co_await schedule();
    co_return outcome;
}

Result<void> PersonalRun::prepare()
{
    // The hash of the text is part of the run's identity, so an edited transcript does not resume
    // the run of the earlier text. A failure to store the revision is ignored and does not stop
    // the run.
    m_sourceRevision = LongSessionStableSHA256::hexDigest(m_request.rawText);
    (void)m_repository.saveSourceRevision(m_request.rawText, m_sourceRevision);

    m_cloud = m_settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud;
    m_kind = m_cloud ? StructureProviderKind::cloud : StructureProviderKind::localHTTP;
    if (m_cloud)
        m_recordContext = m_stages.personalRecordContext(m_manifest.displayTitle);
    m_promptVersion = m_cloud ? kCloudPromptVersion : kLocalPromptVersion;
    // A changed record context changes the prompt version and with it the run identity. Without a
    // context, as in every local run, the plain version is kept with no suffix.
    if (!m_recordContext.isEmpty())
        m_promptVersion += QStringLiteral("|context-") + LongSessionStableSHA256::hexDigest(m_recordContext);

    m_profile = PostMeetingCapabilityProfile::resolved(
        m_kind, LongSessionPromptPurpose::personal, std::nullopt, std::nullopt);
    m_modelID = LongSessionGenerationProvenance::safeRuntimeIdentifier(
        m_cloud ? std::optional<QString>(m_config.cloudModel) : m_config.localHTTPModel,
        QStringLiteral("unknown-model"));
    // Recorded in a new run, but not a field of runIdentity().
    m_endpoint = LongSessionAnalysisRun::endpointSHA256For(
        m_cloud ? m_config.cloudBaseURL : m_config.localHTTPBaseURL);
    // A local group carries the model, as in "local:<model>", while all cloud models share the
    // group "cloud" and are told apart by the identity's model field.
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
        // The lines are joined and hashed in this order, so changing, adding or reordering one
        // gives a new digest, and cloud runs stored under the old one are no longer resumed.
        const QStringList lines { m_manifest.sessionID.toString(QUuid::WithoutBraces).toUpper(),
            QStringLiteral("postPersonal"), m_sourceRevision, m_recordContext, m_promptVersion,
            m_runtimeIdentity, Analysis::stablePersonalDigest(m_profile), QStringLiteral("source-units-v1"),
            QStringLiteral("post-personal-source-frame-json-v2"),
            QStringLiteral("post-personal-fidelity-review-json-v6-role-correction-style"),
            QStringLiteral("personal-core-only-review-context-v2") };
        m_recoveryIdentity = LongSessionStableSHA256::hexDigest(lines.join(u'\n'));
    }

    // The resumed record is brought up to the freshly cut windows and stored again before the loop
    // touches it. A continuation asked for by the user gets a new execution id on the cloud; other
    // resumes keep the stored one.
    if (std::optional<LongSessionAnalysisRun> resumed = resumableRun()) {
        m_run = std::move(*resumed);
        m_run.resume(m_freshWindows, m_startTime);
        if (m_cloud && m_request.userInitiatedContinuation)
            m_run.personalExecutionID = QUuid::createUuid();
        if (auto stored = m_repository.updateRun(m_run); !stored)
            return std::unexpected(Error(stored.error()));
    } else {
        m_run = newRun();
        if (auto created = m_repository.createRun(m_run); !created)
            return std::unexpected(Error(created.error()));
    }
    // Done last, so the pending id is not set to a run whose record could not be stored.
    return m_store.setPendingAnalysisRunID(m_run.id);
}

// Used both to look up a run and to start one, so a new run can be found again under the same
// values.
LongSessionAnalysisRunIdentity PersonalRun::runIdentity() const
{
    return { m_manifest.sessionID, LongSessionAnalysisRunKind::postPersonal, m_providerGroup, m_modelID,
        m_sourceRevision, m_promptVersion };
}

std::optional<LongSessionAnalysisRun> PersonalRun::resumableRun() const
{
    std::optional<LongSessionAnalysisRun> loaded
        = m_repository.runToResume(m_request.preferredResumeRunID, runIdentity());
    if (!loaded)
        return std::nullopt;
    const LongSessionAnalysisRun& run = *loaded;
    // A stored run without a recovery identity does not match either, since an empty optional
    // differs from one that holds a value.
    if (m_cloud && run.personalRecoveryIdentity != std::optional<QString>(m_recoveryIdentity))
        return std::nullopt;
    // Running and partial runs go on with either provider; failed and cancelled ones on the cloud
    // alone. Any other status leads to a new run.
    const bool resumable = run.status == Status::running || run.status == Status::partial
        || (m_cloud && (run.status == Status::failed || run.status == Status::cancelled));
    if (!resumable)
        return std::nullopt;
    return loaded;
}

LongSessionAnalysisRun PersonalRun::newRun() const
{
    LongSessionAnalysisRun run
        = LongSessionAnalysisRun::started(runIdentity(), m_endpoint, m_profile, m_freshWindows, m_startTime);
    if (m_cloud) {
        run.personalRecoveryIdentity = m_recoveryIdentity;
        run.personalRuntimeIdentity = m_runtimeIdentity;
        run.personalRecordContextSHA = LongSessionStableSHA256::hexDigest(m_recordContext);
        run.personalExecutionID = QUuid::createUuid();
        // An empty map, not an absent one: takeReviewed records hashes only when the map exists,
        // and reusableResult refuses every cloud window of a run without it.
        run.personalExtractionHashes = std::map<QString, QString> {};
    }
    return run;
}

QCoro::Task<Result<Analysis::Outcome>> PersonalRun::schedule()
{
    m_gathered.clear();
    // A copy, because the two lists diverge on a split: pieces go right behind the current window
    // here, but to the end of m_run.windows.
    m_pending = m_run.windows;
    m_failed = QSet<QString>(m_run.failedWindowIDs.begin(), m_run.failedWindowIDs.end());
    m_index = 0;
    m_truncationStreak = 0;
    // The size is read anew on each pass, since replaceWindow can lengthen the queue during the
    // loop.
    while (m_index < m_pending.size()) {
        // A cancel between windows leaves the run as it stands, so it
        // can be resumed.
        if (m_cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        // Must be a copy: replaceWindow inserts into m_pending while it still uses the window, and
        // a reference into the list could dangle.
        const Window window = m_pending.at(m_index);
        const Result<Next> next = co_await processWindow(window);
        if (!next)
            co_return std::unexpected(next.error());
        // Leaving early is not an error; the finishing decision is still made on what was
        // gathered.
        if (*next == Next::leaveLoop)
            break;
        ++m_index;
    }
    Result<Analysis::Outcome> outcome = co_await finishingDecision();
    co_return outcome;
}

QCoro::Task<Result<PersonalRun::Next>> PersonalRun::processWindow(const Window& window)
{
    const QString name
        = QStringLiteral("extracted-") + Analysis::safeFileComponent(window.id) + QStringLiteral(".json");
    QString identity;
    if (m_cloud) {
        // Ties a stored result to the recovery identity, the source frame and the window itself.
        // Local windows keep an empty identity, which reusableResult does not look at.
        identity
            = Analysis::stablePersonalDigest(QStringList { m_run.personalRecoveryIdentity.value_or(QString()),
                m_stages.personalSourceFrameContext(m_run), Analysis::stablePersonalDigest(window) });
    }

    // A reused window costs no provider call and leaves the truncation streak as it was.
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
        // The first argument is never below 3000: an input of 2000 graphemes gives 3000, one of
        // 5000 gives 5128.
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
        // The id and allowed sources are copied into the closure, while the units are taken by
        // reference. That holds because the run awaits the worker and m_unitsByID is not changed
        // after prepare().
        if (answer) {
            // Read on a worker: the answer can run to the reader's size limit.
            auto read = [parse = m_stages.parseExtraction, output = answer->output, id = window.id,
                            allowed = QSet<QString>(window.coreSourceIDs.begin(), window.coreSourceIDs.end()),
                            &units = m_unitsByID] {
                return parse(output, id, allowed, units, LongSessionPromptPurpose::personal);
            };
            const Stages::ParsedExtraction parsed = co_await runBlocking(std::move(read));
            taken = takeDirect(window, name, parsed);
        } else {
            taken = std::unexpected(answer.error());
        }
    }
    // Covers a failed store as well as a failed extraction, as both arrive in `taken`.
    if (!taken) {
        const Result<Next> handled = co_await windowFailed(window, taken.error());
        co_return handled;
    }
    co_await emitProgress();
    // Reached only after a fresh success, so the streak counts cloud truncations since the last
    // window that was extracted.
    m_truncationStreak = 0;
    co_return Next::nextWindow;
}

std::optional<Candidates> PersonalRun::reusableResult(
    const Window& window, const QString& name, const QString& identity) const
{
    // The failed set wins over the completed list: a window found in both is extracted again.
    if (!m_run.completedWindowIDs.contains(window.id) || m_failed.contains(window.id))
        return std::nullopt;
    std::optional<Candidates> stored = m_repository.loadArtifact<Candidates>(m_run.id, name);
    if (!stored)
        return std::nullopt;
    if (m_cloud) {
        if (!m_run.personalExtractionHashes)
            return std::nullopt;
        // The hash covers the stored candidates and the identity, so either an altered artifact or
        // a changed dependency makes the window run again.
        const auto entry = m_run.personalExtractionHashes->find(window.id);
        if (entry == m_run.personalExtractionHashes->end()
            || entry->second != extractionHash(*stored, identity))
            return std::nullopt;
    }
    return stored;
}

QString PersonalRun::extractionHash(const Candidates& candidates, const QString& identity)
{
    return Analysis::stablePersonalDigest(
        QStringList { Analysis::stablePersonalDigest(candidates), identity });
}

// Changes the run in memory only; both callers save afterwards. The id may already be listed when
// a resumed run extracts a completed window again, hence the check against duplicates.
Result<void> PersonalRun::completeWindow(const Window& window, const Candidates& candidates)
{
    m_gathered.append(candidates);
    if (!m_run.completedWindowIDs.contains(window.id))
        m_run.completedWindowIDs.append(window.id);
    m_failed.remove(window.id);
    m_run.failedWindowIDs = sortedIDs(m_failed);
    m_run.updatedAt = now();
    return Result<void>();
}

Result<void> PersonalRun::takeReviewed(
    const Window& window, const QString& name, const QString& identity, const Candidates& candidates)
{
    // The artifact is written before the record names the window as completed. The other order
    // could leave a completed window with no candidates to load.
    if (Result<QString> saved = m_repository.saveArtifact(candidates, m_run.id, name); !saved)
        return std::unexpected(saved.error());
    if (m_run.personalExtractionHashes)
        (*m_run.personalExtractionHashes)[window.id] = extractionHash(candidates, identity);
    (void)completeWindow(window, candidates);
    m_run.error.reset();
    return save();
}

Result<void> PersonalRun::takeDirect(
    const Window& window, const QString& name, const Stages::ParsedExtraction& parsed)
{
    // An empty answer counts as a result only if the parser reported that there was no valid
    // content. Otherwise it is treated as malformed, which makes windowFailed split the window.
    if (parsed.candidates.isEmpty() && !parsed.noValidContent)
        return std::unexpected(structureError(StructureError::Kind::malformedResponse));
    if (Result<QString> saved = m_repository.saveArtifact(parsed.candidates, m_run.id, name); !saved)
        return std::unexpected(saved.error());
    // Counts are kept per window, so a repeat that drops nothing erases the window's earlier
    // count. When no counts are left the field is cleared instead of holding an empty map.
    std::map<QString, qint64> dropped = m_run.droppedCandidateCounts.value_or(std::map<QString, qint64> {});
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

// Malformed and truncated answers are handled per window with either provider. Any other error
// ends a cloud run, while a local run notes it and goes on, unless it is a cancellation.
QCoro::Task<Result<PersonalRun::Next>> PersonalRun::windowFailed(const Window& window, const Error& error)
{
    if (isStructureError(error, StructureError::Kind::malformedResponse)) {
        // The mark "-F" shows that the window already came from a malformed answer, so it is given
        // up here and cannot be split without end.
        if (window.id.contains(QStringLiteral("-F"))) {
            const Result<void> marked = markWindowFailed(
                window, errorText(structureError(StructureError::Kind::malformedResponse)));
            if (!marked)
                co_return std::unexpected(marked.error());
            co_return Next::nextWindow;
        }
        QList<Window> pieces
            = LongSessionSourceSegmenter::splitWindow(window, m_unitsByID, m_request.rawText, 0);
        // A window "X" becomes "X-F1", "X-F2" and so on. The pieces carry no surrounding context,
        // and even a single piece is tried once more under its new id.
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
        // The third truncation since the last fresh success stops the loop: with a streak of 0 or
        // 1 the window is still split, with 2 the test is 2 + 1 > 2. Every window not completed by
        // then, including those not yet reached, is marked failed.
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
        // Fewer than two pieces means the window cannot be made smaller, so asking again would
        // repeat the same request.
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
        // Unlike the split after a malformed answer, this one leaves the run's recorded error in
        // place.
        const Result<void> replaced = replaceWindow(window, pieces, false);
        if (!replaced)
            co_return std::unexpected(replaced.error());
        // The split counts toward the streak although it worked, so pieces that are cut off again
        // soon reach the limit.
        if (m_cloud) {
            co_await emitProgress();
            ++m_truncationStreak;
        }
        co_return Next::nextWindow;
    }

    const bool cancellation = Analysis::isCancellationError(error);
    if (m_cloud) {
        // A cancelled window is not marked failed, as nothing was wrong with it. The list is
        // brought up to date before failRun so that the record it ends already has it.
        if (!cancellation)
            m_failed.insert(window.id);
        m_run.failedWindowIDs = sortedIDs(m_failed);
        co_return std::unexpected(failRun(error));
    }
    // The record is left untouched, as with a cancel between windows, so the local run stays
    // resumable.
    if (cancellation)
        co_return std::unexpected(error);
    const Result<void> marked = markWindowFailed(window, errorText(error));
    if (!marked)
        co_return std::unexpected(marked.error());
    co_return Next::nextWindow;
}

// The run keeps one error text, so a later failed window overwrites the message of an earlier one;
// the ids of both stay in the list.
Result<void> PersonalRun::markWindowFailed(const Window& window, const QString& message)
{
    m_failed.insert(window.id);
    m_run.failedWindowIDs = sortedIDs(m_failed);
    m_run.updatedAt = now();
    m_run.error = message;
    logWindowFailure(window.id, message);
    return save();
}

// `window` must not refer to an element of m_pending or m_run.windows, since both lists change
// while its id is still read.
Result<void> PersonalRun::replaceWindow(const Window& window, const QList<Window>& pieces, bool clearError)
{
    // With m_index at 4, two pieces land at 5 and 6, and the loop's next step takes the first of
    // them.
    for (qsizetype i = 0; i < pieces.size(); ++i)
        m_pending.insert(m_index + 1 + i, pieces.at(i));
    m_run.windows.removeIf([&](const Window& planned) { return planned.id == window.id; });
    m_run.windows.append(pieces);
    m_run.completedWindowIDs.removeAll(window.id);
    // The replaced id must leave the failed set too, or the run would go on listing a window it no
    // longer has.
    m_failed.remove(window.id);
    m_run.failedWindowIDs = sortedIDs(m_failed);
    m_run.updatedAt = now();
    if (clearError)
        m_run.error.reset();
    return save();
}

} // namespace velmora::personal_analysis_run
