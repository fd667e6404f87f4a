// The post-meeting readers of model answers: topics, window scans, stage
// notes, candidates and the personal stages' groups and frames. Whatever a
// model writes, a reader cites only the units it was given and allowed.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/WindowTopicScanAnswer.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalConsolidation.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryInputs.h"

#include <QSet>

namespace PMA = velmora::PostMeetingAnalysis;
using velmora::fuzz::require;

namespace {

// Units S000001…S000012: each starts at n * 100 and names a number; the
// readers may cite S000001…S000008, the window's core is S000001…S000010.
struct Units {
    // The sets are nested so that a wrong citation shows which limit was missed: S000009 is in the
    // window's core but not allowed, and S000011 is known by ID but is in neither.
    velmora::LongSessionSourceSegmenter::UnitsByID byID;
    QSet<QString> allowed;
    velmora::LongSessionAnalysisWindow window;

    Units()
    {
        window.id = QStringLiteral("W0001");
        for (int n = 1; n <= 12; ++n) {
            velmora::LongSessionSourceUnit unit;
            // The number is padded with zeros to six digits, so 7 becomes S000007.
            unit.id = QStringLiteral("S%1").arg(n, 6, 10, QChar(u'0'));
            unit.sourceRevisionSHA256 = QString(64, u'a');
            unit.startChar = n * 100;
            unit.text = QStringLiteral("Point %1: the budget stays at 300.").arg(n);
            // The end is exclusive and follows the text's length: unit 7 has 33 characters and
            // covers 700 to 733. The step of 100 leaves a gap after each unit, so no two overlap.
            unit.endChar = unit.startChar + unit.text.size();
            byID.insert(unit.id, unit);
            if (n <= 8)
                allowed.insert(unit.id);
            if (n <= 10)
                window.coreSourceIDs.append(unit.id);
        }
        // The core runs from the start of S000001 to just past the end of S000010 at 1034, and
        // stops before S000011 starts at 1100.
        window.coreStartChar = 100;
        window.coreEndChar = 1040;
    }
};

// An empty list passes, so a caller that needs at least one citation has to check that itself, as
// the span check does.
void requireCited(const QStringList& ids, const QSet<QString>& known, const char* what)
{
    for (const QString& id : ids)
        require(known.contains(id), what);
}

} // namespace

// The same answer goes to every reader, whatever shape it has, because each must cope with text
// meant for another. A reader that returns nothing passes; only what it does return is checked.
VELMORA_FUZZ_TARGET(meeting_answers)
{
    QString answer;
    if (!velmora::fuzz::decodeUtf8(input, answer))
        return;
    // The units are built on the first run and shared by later ones, which works because they are
    // const and do not depend on the input.
    static const Units units;
    const QSet<QString> core(units.window.coreSourceIDs.cbegin(), units.window.coreSourceIDs.cend());

    // These three results are dropped; the calls only have to cope with any text.
    PMA::jsonObjects(answer);
    PMA::decodeOuterJSONObject(answer);
    (void)PMA::personalJSONObject(answer);
    const auto presentation = PMA::parsePresentation(answer, 200);
    require(!presentation.summary || presentation.summary->size() <= 200, "a summary keeps to its limit");

    // Strict and lenient reading may accept different answers, but both must keep the same
    // citation rules.
    for (const bool strict : { true, false }) {
        const PMA::TopicSynthesisParseResult topics = PMA::parseMeetingTopicsResponse(
            answer, units.allowed, units.byID, QStringLiteral("T"), std::nullopt, 1, strict);
        require(topics.droppedCount >= 0, "a drop count is never negative");
        for (const PMA::SynthesizedMeetingTopic& topic : topics.topics) {
            requireCited(topic.narrativeSourceIDs, units.allowed, "a topic cites only allowed units");
            for (const PMA::SynthesizedMeetingOutcome& outcome : topic.outcomes)
                requireCited(outcome.sourceIDs, units.allowed, "an outcome cites only allowed units");
        }

        // The scan is given the window instead of the allowed set, so its spans are checked
        // against the core: S000010 is fine here but would fail in a topic.
        const PMA::WindowTopicScanParseResult scan
            = PMA::parseWindowTopicScan(answer, units.window, units.byID, strict);
        for (const PMA::MeetingWindowTopicSpan& span : scan.spans) {
            require(span.windowID == units.window.id, "a span belongs to its window");
            require(!span.sourceIDs.isEmpty(), "a span cites a unit");
            requireCited(span.sourceIDs, core, "a span cites only its window's core");
        }

        if (const auto note = PMA::parseTopicSubstageNote(answer, 1, units.allowed, units.byID, strict))
            requireCited(note->sourceIDs, units.allowed, "a stage note cites only allowed units");
    }

    // The purpose is an argument of the extraction, so the answer is read once for each one, and
    // the limits on candidates and their details must hold under all of them.
    for (const auto purpose : velmora::kAllLongSessionPromptPurposes) {
        const auto extraction
            = PMA::parseExtraction(answer, QStringLiteral("W0001"), units.allowed, units.byID, purpose);
        require(extraction.droppedCount >= 0, "a drop count is never negative");
        for (const velmora::LongSessionMeetingCandidate& candidate : extraction.candidates) {
            requireCited(candidate.sourceIDs, units.allowed, "a candidate cites only allowed units");
            for (const auto& detail : candidate.details)
                requireCited(detail.sourceIDs, units.allowed, "a detail cites only allowed units");
        }
    }

    if (const auto frame = PMA::parsePersonalSourceFrame(answer, units.allowed))
        requireCited(frame->evidenceSourceIDs, units.allowed, "a frame cites only allowed units");
    // The allowed unit IDs stand in for candidate IDs here.
    if (const auto groups = PMA::parsePersonalConsolidationGroups(answer, units.allowed)) {
        // The set lives outside the loop over groups, so it catches an ID repeated across groups
        // as well as within one: S000001, S000002 followed by S000002, S000003 fails at the second
        // S000002.
        QSet<QString> seen;
        for (const QStringList& group : *groups) {
            require(group.size() >= 2 && group.size() <= 6, "a group holds two to six candidates");
            requireCited(group, units.allowed, "a group names only allowed candidates");
            for (const QString& id : group) {
                require(!seen.contains(id), "no candidate is in two groups");
                seen.insert(id);
            }
        }
    }
    PMA::parseCompletePersonalSummary(answer);
}
