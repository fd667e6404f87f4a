/*
 * Keeps a record per delivery request, found through one key: an open observation, the text
 * selected for it, and the work still running. Beginning an observation or a work item captures
 * the delivery token of that moment, so the token has to be current beforehand. When the last work
 * item of a token ends, a queued check closes that token's observations, unless the commit
 * coordinator still has an automatic delivery pending for it. Selected texts outlive their
 * observations in a bounded window.
 */
#include "VelmoraTrovik/dictation/RecordingSessionState.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"

#include <QFileInfo>

namespace velmora {

namespace {

// Counts completed keys, not open ones: when the 33rd completes, the oldest key leaves and its
// selected text can no longer be looked up.
constexpr qsizetype kCompletedSelectionWindow = 32;

} // namespace

QString RecordingSessionState::observationKey(const DeliveryObservationContext& context)
{
    // The first identifier present decides, so two contexts with the same session ID share a key
    // even if their request IDs differ.
    if (context.sessionID)
        return *context.sessionID;
    if (context.requestID)
        return *context.requestID;
    if (context.sampleDirectory) {
        // The canonical form gives one key to different spellings of a directory, such as a
        // symbolic link and its target. Qt returns an empty string for a path that does not exist;
        // the path as given is then the key.
        const QString resolved = QFileInfo(*context.sampleDirectory).canonicalFilePath();
        return resolved.isEmpty() ? *context.sampleDirectory : resolved;
    }
    return QStringLiteral("none");
}

void RecordingSessionState::beginDeliveryObservation(const DeliveryObservationContext& context)
{
    assertMainThread();
    m_deliveryObservationContext = context;
    DeliveryObservationLifetime lifetime;
    // releaseTokenIfIdle later finds this observation by comparing this copy, so a token set
    // afterwards does not carry it along.
    lifetime.token = m_deliverySessionToken;
    // Paired with retireCommitScope in completeDeliveryObservation, which needs the value stored
    // here.
    lifetime.commitScope = journal().registerCommitScope(context.sampleDirectory, context.requestID);
    lifetime.requestID = context.requestID;
    m_activeDeliveryObservations.insert(observationKey(context), lifetime);
}

void RecordingSessionState::noteLastDeliverySelectedSource(const QString& source, const QString& selectedText,
    const std::optional<DeliveryObservationContext>& context)
{
    assertMainThread();
    // Without a context the selection belongs to the observation begun last.
    const std::optional<DeliveryObservationContext> effective
        = context ? context : m_deliveryObservationContext;
    if (!effective)
        return;
    const QString key = observationKey(*effective);
    // A selection arriving after its observation has closed is dropped.
    if (!m_activeDeliveryObservations.contains(key))
        return;
    // The first selection for a key stands; later ones change neither the record nor the shown
    // text.
    if (m_deliverySelectionBySession.contains(key))
        return;
    m_deliverySelectionBySession.insert(key,
        DeliverySelectionSnapshot { effective->sampleDirectory, effective->requestID, effective->sessionID,
            source, selectedText, SessionSampleRecorder::contentHash(selectedText) });
    // A late selection for an earlier dictation is recorded, but must not overwrite the transcript
    // of the current one.
    if (m_deliveryObservationContext && observationKey(*m_deliveryObservationContext) == key) {
        setTranscriptText(selectedText);
        setLockedTextLength(Graphemes::count(selectedText));
    }
}

std::optional<RecordingSessionState::DeliverySelectionSnapshot> RecordingSessionState::deliverySelection(
    const std::optional<DeliveryObservationContext>& context) const
{
    if (!context)
        return std::nullopt;
    const auto found = m_deliverySelectionBySession.constFind(observationKey(*context));
    if (found == m_deliverySelectionBySession.constEnd())
        return std::nullopt;
    return *found;
}

void RecordingSessionState::completeDeliveryObservation(const QString& key)
{
    const auto found = m_activeDeliveryObservations.find(key);
    if (found == m_activeDeliveryObservations.end())
        return;
    // Copied because erasing invalidates the iterator, while the commit scope is still needed
    // afterwards.
    const DeliveryObservationLifetime lifetime = *found;
    m_activeDeliveryObservations.erase(found);
    journal().retireCommitScope(lifetime.commitScope);
    // With no text selected there is nothing to keep, so the key takes no slot in the window.
    if (!m_deliverySelectionBySession.contains(key))
        return;
    // A key completed again moves to the newest end instead of taking two slots.
    m_completedDeliverySelectionKeys.removeAll(key);
    m_completedDeliverySelectionKeys.append(key);
    while (m_completedDeliverySelectionKeys.size() > kCompletedSelectionWindow) {
        const QString oldest = m_completedDeliverySelectionKeys.takeFirst();
        m_deliverySelectionBySession.remove(oldest);
    }
}

QSet<QString> RecordingSessionState::protectedDeliveryRequestIDs() const
{
    QSet<QString> ids;
    // The latest context counts even after its observation has closed, since closing does not
    // clear it.
    if (m_deliveryObservationContext && m_deliveryObservationContext->requestID)
        ids.insert(*m_deliveryObservationContext->requestID);
    for (const DeliveryObservationLifetime& lifetime : m_activeDeliveryObservations) {
        if (lifetime.requestID)
            ids.insert(*lifetime.requestID);
    }
    for (const auto& [structureRequest, deliveryRequest] : m_activeStructureLinkedRequestIDs)
        ids.insert(deliveryRequest);
    return ids;
}

void RecordingSessionState::linkStructureRequest(
    const QUuid& structureRequest, const QString& deliveryRequestID)
{
    m_activeStructureLinkedRequestIDs[structureRequest] = deliveryRequestID;
}

void RecordingSessionState::unlinkStructureRequest(const QUuid& structureRequest)
{
    m_activeStructureLinkedRequestIDs.erase(structureRequest);
}

// Compares optionals, so work begun without a token matches an empty token.
bool RecordingSessionState::workHoldsToken(const std::optional<DeliverySessionToken>& token) const
{
    for (const auto& [id, work] : m_shortDeliveryWork) {
        if (work.token == token)
            return true;
    }
    return false;
}

// The caller must hand the returned ID to endShortDeliveryWork; until then hasPendingShortDelivery
// stays true.
QUuid RecordingSessionState::beginShortDeliveryWork()
{
    assertMainThread();
    const QUuid id = QUuid::createUuid();
    m_shortDeliveryWork[id] = ShortDeliveryWorkLifetime { m_deliverySessionToken };
    return id;
}

void RecordingSessionState::endShortDeliveryWork(const QUuid& id)
{
    assertMainThread();
    // An unknown or already ended ID is ignored, so ending twice does no harm.
    const auto found = m_shortDeliveryWork.find(id);
    if (found == m_shortDeliveryWork.end())
        return;
    const std::optional<DeliverySessionToken> token = found->second.token;
    m_shortDeliveryWork.erase(found);
    // With two items open on one token, the first end stops here and the second queues the
    // release.
    if (workHoldsToken(token))
        return;
    // Decided again on the state of the moment it runs; dropped with this object.
    QMetaObject::invokeMethod(
        this, [this, token] { releaseTokenIfIdle(token); }, Qt::QueuedConnection);
}

void RecordingSessionState::releaseTokenIfIdle(const std::optional<DeliverySessionToken>& token)
{
    // New work may have begun on the token between queueing and running, so the test is repeated
    // here.
    if (workHoldsToken(token))
        return;
    if (token && commits().hasPendingAutomaticDelivery(*token))
        return;
    // Works on a copy of the keys because completeDeliveryObservation erases from the hash during
    // the loop.
    const QStringList keys = m_activeDeliveryObservations.keys();
    for (const QString& key : keys) {
        const auto found = m_activeDeliveryObservations.constFind(key);
        if (found != m_activeDeliveryObservations.constEnd() && found->token == token)
            completeDeliveryObservation(key);
    }
}

bool RecordingSessionState::automaticDeliveryInFlight(const DeliverySessionToken& token) const
{
    // Pending alone is not enough: if neither owner can deliver and no work holds the token, the
    // result is false and a new start is not held back.
    if (!commits().hasPendingAutomaticDelivery(token))
        return false;
    return commits().canDeliver(token, DeliveryCommitOwner::mainPanel)
        || commits().canDeliver(token, DeliveryCommitOwner::hotKey) || workHoldsToken(token);
}

bool RecordingSessionState::hasPendingShortDelivery() const
{
    if (m_isPreparingRecording || m_isFinalizingDeliverable || m_isStructuring
        || !m_shortDeliveryWork.empty())
        return true;
    return m_deliverySessionToken && automaticDeliveryInFlight(*m_deliverySessionToken);
}

AccessibilityWriter::AutomaticDeliveryGuard RecordingSessionState::automaticDeliveryGuard(
    const DeliverySessionToken& token, DeliveryCommitOwner owner, std::function<bool()> permitsPaste,
    std::function<bool()> permitsWrite)
{
    // The guard captures the coordinator rather than this object, so it must not be called once
    // the coordinator is gone.
    DeliveryCommitCoordinator* commitCoordinator = &commits();
    AccessibilityWriter::AutomaticDeliveryGuard guard;
    // Read once, when the guard is made, whereas the right to deliver is asked again on each
    // permitsWrite call.
    guard.clipboardBaseline = commitCoordinator->clipboardBaseline(token, owner);
    guard.permitsWrite = [commitCoordinator, token, owner, permitsWrite = std::move(permitsWrite)] {
        return commitCoordinator->canDeliver(token, owner) && (!permitsWrite || permitsWrite());
    };
    // Calling an empty std::function throws, so a missing condition becomes one that permits the
    // paste.
    guard.permitsPaste = permitsPaste ? std::move(permitsPaste) : [] { return true; };
    return guard;
}

void RecordingSessionState::retainUndeliveredClipboardText(
    const QString& text, const AccessibilityWriter::PasteResult& result, const DeliverySessionToken& token)
{
    assertMainThread();
    // A result that comes in after the token has moved on must not offer old text to the current
    // dictation.
    if (m_deliverySessionToken != token)
        return;
    if (text.isEmpty() || !result.failureStage)
        return;
    using Stage = AccessibilityWriter::PasteFailureStage;
    // These three stages keep the text as pending; other stages leave the earlier pending value
    // untouched.
    switch (*result.failureStage) {
    case Stage::deliveryCancelled:
    case Stage::pasteboardWrite:
    case Stage::pasteboardChanged:
        setPendingClipboardDeliveryText(text);
        return;
    default:
        return;
    }
}

} // namespace velmora
