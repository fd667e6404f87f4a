#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QFileInfo>

namespace velmora {

namespace {

constexpr qsizetype kCompletedSelectionWindow = 32;

} // namespace

QString RecordingViewModel::observationKey(const DeliveryObservationContext& context)
{
    if (context.sessionID)
        return *context.sessionID;
    if (context.requestID)
        return *context.requestID;
    if (context.sampleDirectory) {
        const QString resolved = QFileInfo(*context.sampleDirectory).canonicalFilePath();
        return resolved.isEmpty() ? *context.sampleDirectory : resolved;
    }
    return QStringLiteral("none");
}

void RecordingViewModel::beginDeliveryObservation(const DeliveryObservationContext& context)
{
    assertMainThread();
    m_deliveryObservationContext = context;
    DeliveryObservationLifetime lifetime;
    lifetime.token = m_deliverySessionToken;
    lifetime.commitScope = journal().registerCommitScope(context.sampleDirectory, context.requestID);
    lifetime.requestID = context.requestID;
    m_activeDeliveryObservations.insert(observationKey(context), lifetime);
}

void RecordingViewModel::noteLastDeliverySelectedSource(
    const QString& source, const QString& selectedText, const std::optional<DeliveryObservationContext>& context)
{
    assertMainThread();
    const std::optional<DeliveryObservationContext> effective = context ? context : m_deliveryObservationContext;
    if (!effective)
        return;
    const QString key = observationKey(*effective);
    if (!m_activeDeliveryObservations.contains(key))
        return;
    if (m_deliverySelectionBySession.contains(key))
        return;
    m_deliverySelectionBySession.insert(key,
        DeliverySelectionSnapshot{effective->sampleDirectory, effective->requestID, effective->sessionID, source,
            selectedText, SessionSampleRecorder::contentHash(selectedText)});
    if (m_deliveryObservationContext && observationKey(*m_deliveryObservationContext) == key) {
        setTranscriptText(selectedText);
        setLockedTextLength(Graphemes::count(selectedText));
    }
}

std::optional<RecordingViewModel::DeliverySelectionSnapshot> RecordingViewModel::deliverySelection(
    const std::optional<DeliveryObservationContext>& context) const
{
    if (!context)
        return std::nullopt;
    const auto found = m_deliverySelectionBySession.constFind(observationKey(*context));
    if (found == m_deliverySelectionBySession.constEnd())
        return std::nullopt;
    return *found;
}

void RecordingViewModel::completeDeliveryObservation(const QString& key)
{
    const auto found = m_activeDeliveryObservations.find(key);
    if (found == m_activeDeliveryObservations.end())
        return;
    const DeliveryObservationLifetime lifetime = *found;
    m_activeDeliveryObservations.erase(found);
    journal().retireCommitScope(lifetime.commitScope);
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

QSet<QString> RecordingViewModel::protectedDeliveryRequestIDs() const
{
    QSet<QString> ids;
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

bool RecordingViewModel::workHoldsToken(const std::optional<DeliverySessionToken>& token) const
{
    for (const auto& [id, work] : m_shortDeliveryWork) {
        if (work.token == token)
            return true;
    }
    return false;
}

QUuid RecordingViewModel::beginShortDeliveryWork()
{
    assertMainThread();
    const QUuid id = QUuid::createUuid();
    m_shortDeliveryWork[id] = ShortDeliveryWorkLifetime{m_deliverySessionToken};
    return id;
}

void RecordingViewModel::endShortDeliveryWork(const QUuid& id)
{
    assertMainThread();
    const auto found = m_shortDeliveryWork.find(id);
    if (found == m_shortDeliveryWork.end())
        return;
    const std::optional<DeliverySessionToken> token = found->second.token;
    m_shortDeliveryWork.erase(found);
    if (workHoldsToken(token))
        return;
    // Decided again on the state of the moment it runs; dropped with this object.
    QMetaObject::invokeMethod(this, [this, token] { releaseTokenIfIdle(token); }, Qt::QueuedConnection);
}

void RecordingViewModel::releaseTokenIfIdle(const std::optional<DeliverySessionToken>& token)
{
    if (workHoldsToken(token))
        return;
    if (token && commits().hasPendingAutomaticDelivery(*token))
        return;
    const QStringList keys = m_activeDeliveryObservations.keys();
    for (const QString& key : keys) {
        const auto found = m_activeDeliveryObservations.constFind(key);
        if (found != m_activeDeliveryObservations.constEnd() && found->token == token)
            completeDeliveryObservation(key);
    }
}

bool RecordingViewModel::automaticDeliveryInFlight(const DeliverySessionToken& token) const
{
    if (!commits().hasPendingAutomaticDelivery(token))
        return false;
    return commits().canDeliver(token, DeliveryCommitOwner::mainPanel)
        || commits().canDeliver(token, DeliveryCommitOwner::hotKey) || workHoldsToken(token);
}

bool RecordingViewModel::hasPendingShortDelivery() const
{
    if (m_isPreparingRecording || m_isFinalizingDeliverable || m_isStructuring || !m_shortDeliveryWork.empty())
        return true;
    return m_deliverySessionToken && automaticDeliveryInFlight(*m_deliverySessionToken);
}

AccessibilityWriter::AutomaticDeliveryGuard RecordingViewModel::automaticDeliveryGuard(const DeliverySessionToken& token,
    DeliveryCommitOwner owner, std::function<bool()> permitsPaste, std::function<bool()> permitsWrite)
{
    DeliveryCommitCoordinator* commitCoordinator = &commits();
    AccessibilityWriter::AutomaticDeliveryGuard guard;
    guard.clipboardBaseline = commitCoordinator->clipboardBaseline(token, owner);
    guard.permitsWrite = [commitCoordinator, token, owner, permitsWrite = std::move(permitsWrite)] {
        return commitCoordinator->canDeliver(token, owner) && (!permitsWrite || permitsWrite());
    };
    guard.permitsPaste = permitsPaste ? std::move(permitsPaste) : [] { return true; };
    return guard;
}

void RecordingViewModel::retainUndeliveredClipboardText(
    const QString& text, const AccessibilityWriter::PasteResult& result, const DeliverySessionToken& token)
{
    assertMainThread();
    if (m_deliverySessionToken != token)
        return;
    if (text.isEmpty() || !result.failureStage)
        return;
    using Stage = AccessibilityWriter::PasteFailureStage;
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

QCoro::Task<void> RecordingViewModel::copyPendingClipboardDelivery(std::shared_ptr<Pasteboard> pasteboard)
{
    assertMainThread();
    if (!m_pendingClipboardDeliveryText || !m_services.writeToClipboard)
        co_return;
    const QString text = *m_pendingClipboardDeliveryText;
    const std::optional<DeliverySessionToken> token = m_deliverySessionToken;
    QPointer<RecordingViewModel> self(this);
    auto write = m_services.writeToClipboard;
    auto writing = write(text, std::move(pasteboard));
    const AccessibilityWriter::PasteResult result = co_await std::move(writing);
    if (!self || result.status != AccessibilityWriter::PasteStatus::clipboardWritten)
        co_return;
    if (m_deliverySessionToken != token)
        co_return;
    if (m_pendingClipboardDeliveryText == text)
        setPendingClipboardDeliveryText(std::nullopt);
}

std::optional<QString> RecordingViewModel::acceptPendingStructuredAdvice()
{
    assertMainThread();
    if (!m_pendingStructuredAdvice)
        return std::nullopt;
    const QString draft = *m_pendingStructuredAdvice;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(draft);
    setPendingStructuredAdvice(std::nullopt);
    if (trimmed.isEmpty())
        return std::nullopt;
    setStructuredAdviceAccepted(true);
    setLastStructureFeedback(
        localizedLiteral(SettingsL10n::currentAppLanguage(), "已采用 AI 整理稿", "已採用 AI 整理稿", "Applied AI organized draft"));
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: accepted structured advice chars=%ld",
        qint64(Graphemes::count(trimmed)));
    return draft;
}

std::optional<QString> RecordingViewModel::restoreLastRawDeliverable()
{
    assertMainThread();
    if (!m_structuredAdviceAccepted && !m_pendingStructuredAdvice)
        return std::nullopt;
    if (!m_lastRawDeliverable)
        return std::nullopt;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*m_lastRawDeliverable);
    if (trimmed.isEmpty())
        return std::nullopt;
    setPendingStructuredAdvice(std::nullopt);
    setStructuredAdviceAccepted(false);
    setLastStructureFeedback(
        localizedLiteral(SettingsL10n::currentAppLanguage(), "已恢复听写原文", "已恢復聽寫原文", "Restored original dictation"));
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: restored raw deliverable chars=%ld",
        qint64(Graphemes::count(trimmed)));
    return m_lastRawDeliverable;
}

QString RecordingViewModel::pasteTranscriptForExport() const
{
    if (TrovikRecordingCoordinator* coordinator = this->coordinator()) {
        const QString snapshot = coordinator->pasteTranscriptSnapshot();
        if (!TextTrimming::isBlank(snapshot))
            return snapshot;
    }
    return m_transcriptText;
}

QCoro::Task<QString> RecordingViewModel::deliverableForExport(
    std::optional<DeliveryObservationContext> observation, std::optional<QString> frozenStreaming)
{
    assertMainThread();
    const std::optional<DeliveryObservationContext> context = observation ? observation : m_deliveryObservationContext;
    const QString fallback = frozenStreaming ? *frozenStreaming : pasteTranscriptForExport();
    if (const std::optional<DeliverySelectionSnapshot> selection = deliverySelection(context))
        co_return selection->text;
    QPointer<TrovikRecordingCoordinator> coordinator = this->coordinator();
    if (!coordinator)
        co_return fallback;
    auto choosing = coordinator->deliverableText(context, fallback);
    co_return co_await std::move(choosing);
}

} // namespace velmora
