/*
 * Writes the aligned topics one after another and turns them into meeting cards and progress
 * items. synthesizeAlignedMeetingTopics loads a stored topic when its stored plan digest matches,
 * else gathers the plan's units and spans, awaits synthesizeOneMeetingTopic and saves what it
 * returns; either way it then reports progress. Every report rebuilds the whole item list from the
 * finished topics, with placeholders for the others. materializeOneTopicCandidates makes the cards
 * both for these reports and for materializeTopicsIntoCandidates, which numbers topics by
 * transcript order and not by plan order.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesisRun.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesis.h"
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Placement = MeetingTopicPlacement;
using UnitsByID = LongSessionSourceSegmenter::UnitsByID;

const QString kPlanDigestKey = QStringLiteral("planDigest");

// The prefix shared by all card ids of one topic and the key of their placement: index 3 gives
// "T03".
QString topicKey(qint64 index)
{
    return QStringLiteral("T") + twoDigitNumber(index);
}

// Trims after the citations are removed, since a removal at either end can leave blanks there. The
// text may come back empty, so callers test it before they make a card.
QString cleaned(const QString& text, const QString& source)
{
    return TextTrimming::trimmedWhitespacesAndNewlines(
        LongSessionInsightService::removingSourceCitations(text, source));
}

// Leaves out ids without a unit before a card cites them, so that a topic written against other
// units cannot bring in a dangling citation.
QStringList knownIDs(const QStringList& ids, const UnitsByID& unitsByID)
{
    QStringList known;
    for (const QString& id : ids) {
        if (unitsByID.contains(id))
            known.append(id);
    }
    return orderedUnique(known);
}

// `otherwise` stands in when no start is found, since min_element on an empty list gives an end
// iterator that must not be read.
qint64 earliestStart(const QStringList& ids, const UnitsByID& unitsByID, qint64 otherwise)
{
    const QList<qint64> starts = sourceStarts(ids, unitsByID);
    return starts.isEmpty() ? otherwise : *std::min_element(starts.cbegin(), starts.cend());
}

std::optional<LongSessionMeetingCandidate> placeholderCandidate(
    const AlignedMeetingTopicPlan& plan, qint64 index, const UnitsByID& unitsByID)
{
    // First in the order of the plan's ids, which need not be the earliest in the transcript.
    const auto first = std::find_if(plan.sourceIDs.cbegin(), plan.sourceIDs.cend(),
        [&](const QString& id) { return unitsByID.contains(id); });
    if (first == plan.sourceIDs.cend())
        return std::nullopt;
    const LongSessionSourceUnit& unit = unitsByID[*first];
    const QString text = cleaned(plan.topicTitle, unit.text);
    if (text.isEmpty())
        return std::nullopt;
    LongSessionMeetingCandidate candidate;
    candidate.id = topicKey(index) + QStringLiteral("-OUTLINE");
    candidate.type = LongSessionInsightKind::discussion;
    candidate.title = text;
    candidate.details = { { text, { unit.id } } };
    candidate.sourceIDs = { unit.id };
    candidate.firstSourceStartChar = unit.startChar;
    candidate.meetingPlacement = Placement(topicKey(index), int(index), text, Placement::Role::narrative);
    return candidate;
}

// Fills the whole report before the hop, so `run` is read on the caller's side and only the
// finished copy crosses to the main thread. `run` and `handler` are references and must stay alive
// until the task ends.
QCoro::Task<void> report(const LongSessionAnalysisRun& run, qint64 completedSteps, qint64 totalSteps,
    QList<LongSessionInsightItem> items, std::optional<MeetingProgressStage> stage,
    const Analysis::ProgressHandler& handler)
{
    if (!handler)
        co_return;
    Analysis::ExtractionProgress progress;
    progress.runID = run.id;
    // Keeps the fraction within bounds: 12 steps done of 10 is reported as 10 of 10, and a total
    // of 0 as 1, so a reader can divide by it.
    progress.completedWindowCount = std::min(totalSteps, completedSteps);
    progress.totalWindowCount = std::max<qint64>(totalSteps, 1);
    progress.items = std::move(items);
    progress.failedWindowCount = run.failedWindowIDs.size();
    progress.runStatus = run.status;
    progress.error = run.error;
    progress.meetingStage = std::move(stage);
    // The handler runs on the thread of qApp; calling it before this hop would run it on whichever
    // thread the synthesis uses.
    co_await hopTo(qApp);
    handler(progress);
}

} // namespace

QString synthesizedTopicArtifactName(const QString& topicID)
{
    return QStringLiteral("synthesized-topic-") + Analysis::safeFileComponent(topicID)
        + QStringLiteral(".json");
}

QString synthesizedTopicPlanArtifactName(const QString& topicID)
{
    return QStringLiteral("synthesized-topic-") + Analysis::safeFileComponent(topicID)
        + QStringLiteral("-plan.json");
}

// Ids enter in plan order, so a reordered plan gives a different input. The title is not part of
// it: a plan that differs only in its title still matches the stored topic.
QString topicPlanDigest(const AlignedMeetingTopicPlan& plan)
{
    return Analysis::stablePersonalDigest(
        QStringList { plan.topicID, plan.spanIDs.join(u','), plan.sourceIDs.join(u',') });
}

// Card ids come from `index` and the position of the outcome, so the same topic under the same
// index gets the same ids in every progress report.
QList<LongSessionMeetingCandidate> materializeOneTopicCandidates(
    const SynthesizedMeetingTopic& topic, qint64 index, const UnitsByID& unitsByID)
{
    const QString key = topicKey(index);
    const QStringList narrativeIDs = knownIDs(topic.narrativeSourceIDs, unitsByID);
    const QString narrativeSource = sourceText(narrativeIDs, unitsByID);
    const QString title = cleaned(topic.topicTitle, narrativeSource);
    const QString narrative = cleaned(topic.narrative, narrativeSource);
    // The title goes into the placement of every card, outcome cards included, so without it or
    // without a known narrative unit the outcomes yield no cards either.
    if (title.isEmpty() || narrativeIDs.isEmpty())
        return {};
    const qint64 topicStart = earliestStart(narrativeIDs, unitsByID, topic.firstSourceStartChar);
    QList<LongSessionMeetingCandidate> candidates;
    // An empty narrative is allowed: the topic then consists of its outcome cards alone.
    if (!narrative.isEmpty()) {
        LongSessionMeetingCandidate card;
        card.id = key + QStringLiteral("-NARRATIVE");
        card.type = LongSessionInsightKind::discussion;
        card.title = title;
        card.details = { { narrative, narrativeIDs } };
        card.sourceIDs = narrativeIDs;
        card.firstSourceStartChar = topicStart;
        card.meetingPlacement = Placement(key, int(index), title, Placement::Role::narrative);
        candidates.append(std::move(card));
    }
    // An outcome is passed over when none of its units is known, or when its title or detail is
    // blank once cleaned; the others are unaffected.
    for (qsizetype j = 0; j < topic.outcomes.size(); ++j) {
        const SynthesizedMeetingOutcome& outcome = topic.outcomes.at(j);
        const QStringList ids = knownIDs(outcome.sourceIDs, unitsByID);
        if (ids.isEmpty())
            continue;
        const QString source = sourceText(ids, unitsByID);
        const QString outcomeTitle = cleaned(outcome.title, source);
        const QString detail = cleaned(outcome.detail, source);
        if (outcomeTitle.isEmpty() || detail.isEmpty())
            continue;
        LongSessionMeetingCandidate card;
        // Numbered by position in the topic and not by cards made: if the second of three outcomes
        // is passed over, the ids end in "-O01" and "-O03".
        card.id = key + QStringLiteral("-O") + twoDigitNumber(j + 1);
        card.type = outcome.type;
        card.title = outcomeTitle;
        card.details = { { detail, ids } };
        card.sourceIDs = ids;
        card.firstSourceStartChar = earliestStart(ids, unitsByID, topicStart);
        card.meetingPlacement
            = Placement(key, int(index), title, Placement::Role::outcome, toString(outcome.type));
        candidates.append(std::move(card));
    }
    return candidates;
}

// Works on a sorted copy, so the caller's list keeps its order. Topics starting at 900, 100 and
// 400 become T03, T01 and T02. A topic that yields no cards still uses up its number.
QList<LongSessionMeetingCandidate> materializeTopicsIntoCandidates(
    const QList<SynthesizedMeetingTopic>& topics, const UnitsByID& unitsByID)
{
    QList<SynthesizedMeetingTopic> ordered = topics;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.firstSourceStartChar != b.firstSourceStartChar
            ? a.firstSourceStartChar < b.firstSourceStartChar
            : a.topicIndex < b.topicIndex;
    });
    QList<LongSessionMeetingCandidate> candidates;
    for (qsizetype p = 0; p < ordered.size(); ++p)
        candidates.append(materializeOneTopicCandidates(ordered.at(p), p + 1, unitsByID));
    return candidates;
}

// Topics are numbered by their place in `plans`, finished or not, so a placeholder and the cards
// that replace it share the same topic key.
QList<LongSessionInsightItem> buildProgressiveMeetingItems(const QList<AlignedMeetingTopicPlan>& plans,
    const QHash<QString, SynthesizedMeetingTopic>& completedByTopicID, const UnitsByID& unitsByID,
    const QDateTime& createdAt)
{
    QList<LongSessionInsightItem> items;
    for (qsizetype p = 0; p < plans.size(); ++p) {
        const AlignedMeetingTopicPlan& plan = plans.at(p);
        if (const auto done = completedByTopicID.constFind(plan.topicID);
            done != completedByTopicID.constEnd()) {
            // A finished topic never falls back to its placeholder, even when it yields no cards.
            items.append(materializeInsightItems(
                materializeOneTopicCandidates(*done, p + 1, unitsByID), unitsByID, createdAt));
            continue;
        }
        if (const std::optional<LongSessionMeetingCandidate> placeholder
            = placeholderCandidate(plan, p + 1, unitsByID)) {
            for (LongSessionInsightItem item :
                materializeInsightItems({ *placeholder }, unitsByID, createdAt)) {
                item.isMeetingTopicPlaceholder = true;
                items.append(std::move(item));
            }
        }
    }
    // The items were made in separate calls, one per topic, so they are numbered here over the
    // joined list, once all of them are in place.
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i].seq = i + 1;
    return items;
}

// Takes its arguments by value so that they live in this coroutine's frame; report() holds
// references to them across the thread hop.
QCoro::Task<void> emitMeetingStageProgress(LongSessionAnalysisRun run, qint64 completedSteps,
    qint64 totalSteps, QList<LongSessionInsightItem> items, std::optional<MeetingProgressStage> meetingStage,
    Analysis::ProgressHandler handler)
{
    co_await report(run, completedSteps, totalSteps, std::move(items), std::move(meetingStage), handler);
}

QCoro::Task<Result<QList<SynthesizedMeetingTopic>>> synthesizeAlignedMeetingTopics(
    QList<AlignedMeetingTopicPlan> plans, QList<MeetingWindowTopicSpan> allSpans, const UnitsByID& unitsByID,
    PostMeetingCapabilityProfile profile, bool cloudMeeting, qint64 scanStepsCompleted, qint64 totalSteps,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment, Analysis::ProgressHandler onProgress)
{
    // Looked up by id for each plan below. If two spans share an id, the later one replaces the
    // earlier.
    QHash<QString, MeetingWindowTopicSpan> spansByID;
    for (const MeetingWindowTopicSpan& span : allSpans)
        spansByID.insert(span.id, span);
    QHash<QString, SynthesizedMeetingTopic> finished;
    QList<SynthesizedMeetingTopic> result;
    for (const AlignedMeetingTopicPlan& plan : plans) {
        // Checked before each topic, stored ones included, so a cancelled run stops between topics
        // without loading or writing another.
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        const QString name = synthesizedTopicArtifactName(plan.topicID);
        const QString planName = synthesizedTopicPlanArtifactName(plan.topicID);
        const QString digest = topicPlanDigest(plan);
        std::optional<SynthesizedMeetingTopic> topic;
        // A stored topic counts only for the plan it was written for: a
        // resumed run whose alignment changed writes the changed topics again.
        const std::optional<std::map<QString, QString>> storedPlan
            = context.repository.loadArtifact<std::map<QString, QString>>(run.id, planName);
        // The topic stays unset when its own artifact cannot be loaded, even if the digest
        // matches, and is then written again.
        if (storedPlan && storedPlan->contains(kPlanDigestKey) && storedPlan->at(kPlanDigestKey) == digest)
            topic = context.repository.loadArtifact<SynthesizedMeetingTopic>(run.id, name);
        if (!topic) {
            QList<LongSessionSourceUnit> units;
            for (const QString& id : plan.sourceIDs) {
                if (const auto unit = unitsByID.constFind(id); unit != unitsByID.constEnd())
                    units.append(*unit);
            }
            // A plan skipped here adds nothing to `result`, so it does not advance the step count
            // either.
            if (units.isEmpty())
                continue;
            // synthesizeOneMeetingTopic needs its units in transcript order, which plan.sourceIDs
            // does not promise. Equal starts are ordered by id, so the same plan gives the same
            // input each time.
            std::stable_sort(units.begin(), units.end(), [](const auto& a, const auto& b) {
                return a.startChar != b.startChar ? a.startChar < b.startChar : a.id < b.id;
            });
            QList<MeetingWindowTopicSpan> related;
            for (const QString& id : plan.spanIDs) {
                if (const auto span = spansByID.constFind(id); span != spansByID.constEnd())
                    related.append(*span);
            }
            Result<SynthesizedMeetingTopic> written = co_await synthesizeOneMeetingTopic(
                plan, units, related, unitsByID, profile, cloudMeeting, run, context, environment);
            // The first failure ends the loop. Topics saved before it keep their artifacts and can
            // be loaded when the same run is resumed with the same plans.
            if (!written)
                co_return std::unexpected(written.error());
            // The topic is saved before its digest. The other way round, a stop between the two
            // saves could leave a digest that vouches for an older topic or for none.
            if (Result<QString> saved = context.repository.saveArtifact(*written, run.id, name); !saved)
                co_return std::unexpected(saved.error());
            const std::map<QString, QString> planRecord { { kPlanDigestKey, digest } };
            if (Result<QString> saved = context.repository.saveArtifact(planRecord, run.id, planName); !saved)
                co_return std::unexpected(saved.error());
            topic = std::move(*written);
        }
        result.append(*topic);
        finished.insert(plan.topicID, *topic);
        // Counts loaded topics as well as new ones. With 3 plans and 4 scan steps done, the second
        // topic reports step 6 and stage 2 of 3; the third reports step 7 and moves the stage on
        // to the overview.
        const qint64 done = result.size();
        const MeetingProgressStage stage = done < plans.size()
            ? MeetingProgressStage::synthesizingTopics(done, plans.size())
            : MeetingProgressStage::generatingOverview();
        co_await report(run, scanStepsCompleted + done, totalSteps,
            buildProgressiveMeetingItems(plans, finished, unitsByID, environment.clock.wallNow()), stage,
            onProgress);
    }
    co_return result;
}

} // namespace velmora::PostMeetingAnalysis
