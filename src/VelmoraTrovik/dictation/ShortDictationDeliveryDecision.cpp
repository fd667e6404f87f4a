/*
 * The public methods look up a request's shared state by its ID and work from what was frozen
 * there: the recognition language, the correction snapshot and the phrases. commit passes the text
 * through script, correction and cleaning in that order, then stores the delivered text beside the
 * recognised one. structureInput reads that stored decision back when it matches, and otherwise
 * corrects the text by itself. attachEngineTerminal uses a field of its own in the state, so the
 * engine's end and the decision may come in either order. The object holds only references; what
 * has to be remembered lives in the request state.
 */
#include "VelmoraTrovik/dictation/ShortDictationDeliveryDecision.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"
#include "VelmoraTrovik/settings/RecognitionLanguageScript.h"

namespace velmora {

namespace {

using Rules = DeliveryRequestRules;

// Raw text is cleaned only when it is pasted as it is; the structure step
// gets it uncleaned.
bool cleansDeliveredText(const std::optional<PostDictationAction>& action)
{
    // A missing action counts as pasting raw. commit and structureInput both ask here, which keeps
    // them agreed on whether a decision's text has been cleaned.
    return !action || *action == PostDictationAction::pasteRaw;
}

} // namespace

ShortDictationDeliveryDecision::ShortDictationDeliveryDecision(
    const DeliverableRequests& requests, SessionSampleRecorder& recorder, RecordingSessionState& state)
    : m_requests(requests), m_recorder(recorder), m_state(state)
{
}

void ShortDictationDeliveryDecision::journal(const QString& event, const std::optional<QString>& requestID,
    const std::optional<QString>& sampleDirectory, const JsonObject& payload) const
{
    // Without a sample folder the journal has nowhere to write.
    if (sampleDirectory)
        m_recorder.emit(event, requestID, sampleDirectory, payload);
}

QString ShortDictationDeliveryDecision::correctedText(
    const QString& text, const std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot>& snapshot)
{
    // No snapshot means the dictation froze no vocabulary, so the text stays as it is.
    if (!snapshot)
        return text;
    return LongSessionTranscriptRevisionPipeline::projectBaseline(
        text, LongSessionTranscriptRevisionEdit::InputStage::engineText, snapshot->projection)
        .text;
}

// A request that is not in m_requests has no state: its text goes through without script
// conversion, correction or cleaning and no decision is stored, but the selection is still
// recorded and published.
QString ShortDictationDeliveryDecision::commit(DeliverySource source, DeliveryDecisionReason reason,
    const QString& text, const ObservationContext& context, qint64 waitMs) const
{
    // The first decision of a request wins.
    const std::shared_ptr<DeliverableRequestState> state = m_requests.find(context.requestID);
    // Returning here skips journalling and publishing too; the text, source and reason of a later
    // call are ignored.
    if (state && state->decision)
        return state->decision->text;

    // The recognised text, the model's or the live one, in the script of the
    // dictation's recognition language: what every later step reads.
    const QString recognised = state ? inRecognitionLanguageScript(state->recognitionLanguage, text) : text;

    // Correct with the vocabulary frozen for the dictation.
    std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> snapshot;
    QStringList phrases;
    if (state) {
        snapshot = state->folderCorrection;
        phrases = state->recognitionPhrases;
    }
    QString corrected = recognised;
    qsizetype editCount = 0;
    // Calls projectBaseline itself instead of correctedText, because the journal below also needs
    // the number of edits.
    if (snapshot) {
        const LongSessionTranscriptRevisionPipeline::Result projection
            = LongSessionTranscriptRevisionPipeline::projectBaseline(
                recognised, LongSessionTranscriptRevisionEdit::InputStage::engineText, snapshot->projection);
        corrected = projection.text;
        editCount = projection.edits.size();
    }

    // Fillers and stutters go only from text pasted as it is.
    QString delivered = corrected;
    // Empty means no cleaning ran, which is not the same as a cleaning that removed nothing; the
    // journal step below tells the two apart.
    std::optional<ConservativeDisfluencyCleaner::Result> cleaning;
    // The cleaner belongs to the snapshot, so a request without one is not cleaned even when its
    // text is pasted raw.
    if (snapshot && cleansDeliveredText(context.postDictationAction)) {
        cleaning = snapshot->cleanDisfluencies(corrected, phrases);
        delivered = cleaning->text;
    }

    // Journal what changed; hashes only, never the text.
    if (snapshot && editCount > 0) {
        journal(QStringLiteral("delivery.folder-correction"), context.requestID,
            context.sampleDirectory,
            JsonObject { { QStringLiteral("snapshotDigest"), snapshot->digest },
                { QStringLiteral("editCount"), qint64(editCount) },
                { QStringLiteral("sourceHash"), SessionSampleRecorder::contentHash(recognised) },
                { QStringLiteral("resultHash"), SessionSampleRecorder::contentHash(corrected) } });
    }
    // The source hash here is that of the corrected text, the result hash of the correction event
    // above. The two events therefore chain: recognised to corrected, corrected to delivered.
    if (cleaning && (!cleaning->removedFillers.isEmpty() || !cleaning->collapsedStutters.isEmpty())) {
        journal(QStringLiteral("delivery.disfluency-clean"), context.requestID,
            context.sampleDirectory,
            JsonObject { { QStringLiteral("policyVersion"), cleaning->policyVersion },
                { QStringLiteral("removedFillerCount"), qint64(cleaning->removedFillers.size()) },
                { QStringLiteral("collapsedStutterCount"), qint64(cleaning->collapsedStutters.size()) },
                { QStringLiteral("sourceHash"), SessionSampleRecorder::contentHash(corrected) },
                { QStringLiteral("resultHash"), SessionSampleRecorder::contentHash(delivered) } });
    }

    DeliveryDecision decision;
    decision.source = source;
    decision.reason = reason;
    decision.text = delivered;
    // Keeps the text from before correction but after script conversion; structureInput compares
    // against it and can correct again from it.
    decision.originalText = recognised;
    // Storing the decision is what makes a later commit return early.
    if (state)
        state->decision = decision;

    if (context.sampleDirectory)
        (void)m_recorder.recordDeliverySelection(
            toString(source), delivered, context.sampleDirectory, context.requestID, waitMs);
    m_state.noteLastDeliverySelectedSource(Rules::viewModelLabel(source), delivered, context);
    TROVLOG_INFO(Trovlog::general,
        "Coordinator: delivery decision source=%{public}s reason=%{public}s chars=%ld", toString(source),
        toString(reason), long(Graphemes::count(delivered)));
    return delivered;
}

// Refuses in two cases: the request has no state, or an outcome is already stored. If one is
// stored and a second call brings "cancelled", the stored one stays, the journal gets both names
// and the caller gets false.
bool ShortDictationDeliveryDecision::attachEngineTerminal(const std::optional<QString>& text,
    const QString& usedSource, const std::optional<QString>& sampleDirectory,
    const std::optional<QString>& requestID, const std::optional<QString>& engineOutcome,
    const std::optional<QString>& engineSkipReason) const
{
    const std::shared_ptr<DeliverableRequestState> state = m_requests.find(requestID);
    if (!state) {
        TROVLOG_ERROR(Trovlog::general,
            "Coordinator: rejected engine terminal without request state request=%{public}s",
            requestID.value_or(QStringLiteral("nil")));
        return false;
    }
    if (state->engineTerminalOutcome) {
        journal(QStringLiteral("delivery.duplicate_terminal.prevented"), requestID,
            sampleDirectory,
            JsonObject { { QStringLiteral("originalOutcome"), *state->engineTerminalOutcome },
                { QStringLiteral("incomingOutcome"), engineOutcome.value_or(QStringLiteral("unknown")) },
                { QStringLiteral("incomingContentLength"), qint64(text ? Graphemes::count(*text) : 0) } });
        return false;
    }
    const QString outcome = Rules::engineTerminalOutcome(engineOutcome, text);
    // Set before the recorder is called; this field is the mark that the duplicate check above
    // looks for.
    state->engineTerminalOutcome = outcome;
    // Without a sample folder the journal logs the drop and counts it itself.
    m_recorder.attachDeliverable(text, usedSource, sampleDirectory, requestID, outcome, engineSkipReason);
    return true;
}

RecordingSessionState::StructureInputSnapshot ShortDictationDeliveryDecision::structureInput(
    const QString& text, const QString& source, const ObservationContext& context) const
{
    const std::shared_ptr<DeliverableRequestState> state = m_requests.find(context.requestID);
    // The context has to equal the one the request was created with, not just carry its ID.
    // Otherwise the text is returned as given, uncorrected, and nothing is kept.
    if (!state || !(state->observation == context))
        return { source, text, text, std::nullopt };

    // The key is built from the text as passed in, before script conversion. The first answer for
    // a key stands: an input prepared before the decision existed is still returned after it.
    const QString key = Rules::structureInputKey(source, text);
    if (const auto cached = state->structureInputs.find(key); cached != state->structureInputs.end())
        return cached->second;

    // In the script of the recognition language, as the decision has it.
    const QString recognised = inRecognitionLanguageScript(state->recognitionLanguage, text);
    RecordingSessionState::StructureInputSnapshot input { source, {}, recognised, std::nullopt };
    const std::optional<DeliveryDecision>& decision = state->decision;
    // The text may be either form of the decision. If "um send it" was recognised and "send it"
    // delivered, both match, and the original becomes "um send it" in either case.
    if (decision && Rules::structureSource(decision->source) == source
        && (recognised == decision->originalText || recognised == decision->text)) {
        input.originalText = decision->originalText;
        // With an action other than pasting raw, commit did no cleaning, so the decision's text is
        // already the corrected one.
        if (!cleansDeliveredText(context.postDictationAction))
            input.text = decision->text;
        else
            // The delivered text was cleaned; structure the corrected one.
            input.text = correctedText(decision->originalText, state->folderCorrection);
    } else {
        // No decision matches, so the text is corrected on its own and stays its own original.
        input.text = correctedText(recognised, state->folderCorrection);
    }
    state->structureInputs.emplace(key, input);
    return input;
}

// No value means there is no request state or no snapshot; an empty list would mean a snapshot
// without terms.
std::optional<QStringList> ShortDictationDeliveryDecision::frozenStructureHotwords(
    const std::optional<QString>& requestID) const
{
    const std::shared_ptr<DeliverableRequestState> state = m_requests.find(requestID);
    if (!state || !state->folderCorrection)
        return std::nullopt;
    return state->folderCorrection->terms;
}

std::optional<QStringList> ShortDictationDeliveryDecision::frozenStructureGlossary(
    const std::optional<QString>& requestID) const
{
    const std::shared_ptr<DeliverableRequestState> state = m_requests.find(requestID);
    if (!state || !state->folderCorrection)
        return std::nullopt;
    // Worked out anew on each call from the snapshot and the request's phrases.
    return state->folderCorrection->integrityGlossary(state->recognitionPhrases);
}

// The phrases lie in the state and not in the snapshot, yet they are withheld without a snapshot,
// so that the three frozen lists agree on whether a request has a vocabulary.
std::optional<QStringList> ShortDictationDeliveryDecision::frozenRecognitionPhrases(
    const std::optional<QString>& requestID) const
{
    const std::shared_ptr<DeliverableRequestState> state = m_requests.find(requestID);
    if (!state || !state->folderCorrection)
        return std::nullopt;
    return state->recognitionPhrases;
}

} // namespace velmora
