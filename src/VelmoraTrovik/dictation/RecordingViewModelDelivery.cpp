/*
 * Carries out the user's choices about a finished text: copying a pending text to the clipboard,
 * taking the AI draft, or going back to the raw text. Each method returns early when the state
 * holds nothing to act on. Accepting and restoring are paired through the state: accepting
 * consumes the draft and sets the accepted flag, and restoring needs one of the two before it
 * resets both.
 */
#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/dictation/DictationTexts.h"

namespace velmora {

QCoro::Task<void> RecordingViewModel::copyPendingClipboardDelivery(std::shared_ptr<Pasteboard> pasteboard)
{
    assertMainThread();
    if (!m_state->pendingClipboardDeliveryText() || !m_operations.writeToClipboard)
        co_return;
    // Text and session token are copied before the write suspends, because the state can move on
    // to another dictation meanwhile.
    const QString text = *m_state->pendingClipboardDeliveryText();
    const std::optional<DeliverySessionToken> token = m_state->deliverySessionToken();
    QPointer<RecordingViewModel> self(this);
    auto write = m_operations.writeToClipboard;
    auto writing = write(text, std::move(pasteboard));
    const AccessibilityWriter::PasteResult result = co_await std::move(writing);
    // The view model may be gone after the write, so self is tested before m_state is read. Any
    // status but clipboardWritten leaves the text pending.
    if (!self || result.status != AccessibilityWriter::PasteStatus::clipboardWritten)
        co_return;
    if (m_state->deliverySessionToken() != token)
        co_return;
    if (m_state->pendingClipboardDeliveryText() == text)
        m_state->setPendingClipboardDeliveryText(std::nullopt);
}

std::optional<QString> RecordingViewModel::acceptPendingStructuredAdvice()
{
    assertMainThread();
    if (!m_state->pendingStructuredAdvice())
        return std::nullopt;
    const QString draft = *m_state->pendingStructuredAdvice();
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(draft);
    // The draft is consumed even when blank. Trimming serves the test and the logged count; the
    // caller gets the untrimmed draft.
    m_state->setPendingStructuredAdvice(std::nullopt);
    if (trimmed.isEmpty())
        return std::nullopt;
    m_state->setStructuredAdviceAccepted(true);
    m_state->setLastStructureFeedback(DictationTexts::appliedOrganizedDraft(m_interfaceLanguage()));
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: accepted structured advice chars=%ld",
        qint64(Graphemes::count(trimmed)));
    return draft;
}

std::optional<QString> RecordingViewModel::restoreLastRawDeliverable()
{
    assertMainThread();
    if (!m_state->structuredAdviceAccepted() && !m_state->pendingStructuredAdvice())
        return std::nullopt;
    if (!m_state->lastRawDeliverable())
        return std::nullopt;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*m_state->lastRawDeliverable());
    if (trimmed.isEmpty())
        return std::nullopt;
    // Once both are reset, a second restore returns nothing, although the raw text stays stored.
    m_state->setPendingStructuredAdvice(std::nullopt);
    m_state->setStructuredAdviceAccepted(false);
    m_state->setLastStructureFeedback(DictationTexts::restoredOriginalDictation(m_interfaceLanguage()));
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: restored raw deliverable chars=%ld",
        qint64(Graphemes::count(trimmed)));
    return m_state->lastRawDeliverable();
}

} // namespace velmora
