/*
 * Runs the title edit and decides which text the header's copy takes. The edit lives in the
 * workbench state, not in this object: beginning it loads the screen's title into the draft, and
 * committing or cancelling clears the editing and focus flags. A commit marks a human change only
 * if the title differs, and passes the draft to the commands. The copy goes through the drafts'
 * saveThen, then tries the structured text, the raw editor and the screen's primary text in that
 * order.
 */
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QPointer>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
namespace P = LongSessionWorkbenchPredicates;

// The editor's text as it shows it (list bullets and all); none without one.
std::optional<QString> displayedText(const VelmoraFormattedTextBridge& bridge)
{
    if (VelmoraFormattedTextEdit* editor = bridge.textView())
        return editor->toPlainText();
    return std::nullopt;
}

} // namespace

LongSessionRecordTitleEditing::LongSessionRecordTitleEditing(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
}

LongSessionRecordTitleEditing::~LongSessionRecordTitleEditing() = default;

QString LongSessionRecordTitleEditing::newRecordingTitle(AppLanguage language)
{
    return localizedLiteral(language, "新录音", "新增錄音", "New recording");
}

QString LongSessionRecordTitleEditing::sessionTitlePlaceholder(AppLanguage language)
{
    return localizedLiteral(language, "会话标题", "工作階段標題", "Session title");
}

QString LongSessionRecordTitleEditing::renameLabel(const QString& title, AppLanguage language)
{
    return labelled(language, localizedLiteral(language, "重命名记录", "重新命名記錄", "Rename record"), title);
}

QString LongSessionRecordTitleEditing::displaySessionTitle() const
{
    const QString& title = m_env.screen.sessionTitle();
    return title.isEmpty() ? newRecordingTitle(m_env.language()) : title;
}

void LongSessionRecordTitleEditing::beginSessionTitleEdit()
{
    // With neither a transcript store nor an active session directory no edit opens, and the state
    // is left untouched.
    if (!m_env.commands.transcriptStore() && !m_env.screen.activeSessionDirectory())
        return;
    const QString title = m_env.screen.sessionTitle();
    m_env.state.update([&](Fields& f) {
        f.sessionTitleDraft = title;
        f.editingSessionTitle = true;
    });
    // In the title bar presentation this method leaves sessionTitleFocused alone; the queued step
    // below serves the header's field only.
    if (P::usesDocumentTitlebar(m_env.inputs()))
        return;
    // The header's field exists on the next turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The edit may have been committed or cancelled before this queued call runs, so the
            // flag is tested again; otherwise focus would be set for a closed field.
            if (m_env.state.fields().editingSessionTitle)
                m_env.state.update([](Fields& f) { f.sessionTitleFocused = true; });
        },
        Qt::QueuedConnection);
}

void LongSessionRecordTitleEditing::commitSessionTitleEdit()
{
    const QString draft = m_env.state.fields().sessionTitleDraft;
    // Compared before the rename, because afterwards the screen may already hold the new title and
    // the change would go unmarked. Committing an unchanged title still calls the rename but marks
    // nothing.
    if (draft != m_env.screen.sessionTitle())
        m_env.drafts.markHumanDraftMutation();
    m_env.commands.renameSession(draft);
    m_env.state.update([](Fields& f) {
        f.editingSessionTitle = false;
        f.sessionTitleFocused = false;
    });
}

QCoro::Task<> LongSessionRecordTitleEditing::commitSessionTitleEditAsync()
{
    // A copy in the coroutine's own frame, so the text given to the rename stays valid across the
    // suspension even if the state's draft changes meanwhile. Unlike the plain commit, this one
    // closes the field before renaming.
    const QString draft = m_env.state.fields().sessionTitleDraft;
    if (draft != m_env.screen.sessionTitle())
        m_env.drafts.markHumanDraftMutation();
    m_env.state.update([](Fields& f) {
        f.editingSessionTitle = false;
        f.sessionTitleFocused = false;
    });
    // Nothing of this object is touched once the rename runs.
    co_await m_env.commands.renameSessionAsync(draft);
}

void LongSessionRecordTitleEditing::cancelSessionTitleEdit()
{
    const QString title = m_env.screen.sessionTitle();
    m_env.state.update([&](Fields& f) {
        // Puts the screen's title back over what was typed, so the abandoned words do not linger
        // in the draft.
        f.sessionTitleDraft = title;
        f.editingSessionTitle = false;
        f.sessionTitleFocused = false;
    });
}

void LongSessionRecordTitleEditing::copyPrimaryFromHeader()
{
    m_env.drafts.saveThen(
        LongSessionWorkbenchDrafts::BeforeAction::bothDrafts, [this] { copyPrimaryShown(); });
}

void LongSessionRecordTitleEditing::copyPrimaryShown()
{
    const LongSessionWorkbenchInputs in = m_env.inputs();
    const Fields& f = m_env.state.fields();
    if (P::activeDocumentIsStructured(f, in)) {
        // The editor's text is copied untrimmed when there is any. Without an editor, or with an
        // empty one, the state's draft is trimmed and used: "\n Plan \n" copies "Plan". A draft of
        // blanks only falls through to the checks below.
        if (const std::optional<QString> shown = displayedText(m_env.structuredBridge);
            shown && !shown->isEmpty()) {
            m_env.screen.copyPlainText(*shown);
            return;
        }
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(f.structuredEditDraft);
        if (!trimmed.isEmpty()) {
            m_env.screen.copyPlainText(trimmed);
            return;
        }
    }
    // The raw editor is considered only when nothing is live, raw editing is allowed and the
    // primary copy is not the structured text; in other cases the screen chooses.
    if (!in.isLiveActive() && in.rawEditingAllowed
        && !LongSessionViewModel::primaryCopyIsStructured(in.structuredText, in.structurePhase)) {
        if (const std::optional<QString> shown = displayedText(m_env.rawBridge)) {
            if (!shown->isEmpty())
                m_env.screen.copyPlainText(*shown);
            // An existing but empty raw editor ends the copy here, so the screen's text is not
            // copied in place of what the user sees as empty. Only a missing editor falls through.
            return;
        }
    }
    m_env.screen.copyPrimaryToPasteboard();
}

} // namespace velmora
