// The ways out of a record file that turns the person's words down: the
// words kept (a recovery copy, or a new record beside the record), then the
// file's version taken into the record and handed over as a leave does.

#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;

} // namespace

void LongSessionWorkbenchDrafts::takeRecordFileVersion()
{
    (void)resolveRefusal(this, m_alive, false);
}

void LongSessionWorkbenchDrafts::saveRefusedWordsAsCopy()
{
    (void)resolveRefusal(this, m_alive, true);
}

QCoro::Task<> LongSessionWorkbenchDrafts::resolveRefusal(
    LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive, bool asCopy)
{
    const Fields& f = self->m_env.state.fields();
    if (!f.refusingFileVersion || f.resolvingRefusal || self->m_leaving)
        co_return;
    const Fields::RefusingFileVersion file = *f.refusingFileVersion;
    if (!isSameRecord(f.rawEditDirectory, file.sessionDirectory))
        co_return;
    self->commitEditorMarkedTextIfNeeded();
    const QString words = f.rawEditDraft;
    const QString title = self->m_env.displaySessionTitle ? self->m_env.displaySessionTitle()
                                                          : self->m_env.screen.sessionTitle();
    const LongSessionRecordLanguage language(self->m_env.language());
    const QStringList preferred
        = self->m_env.preferredLanguages ? self->m_env.preferredLanguages() : systemPreferredLanguages();
    self->m_env.state.update([](Fields& fields) { fields.resolvingRefusal = true; });
    LongRecordSubmitter& submitter = self->m_env.submitter;
    // (No co_await inside a conditional expression: g++ 12 destroys its
    // result twice.)
    Result<QString> kept;
    if (asCopy)
        kept = co_await submitter.saveWordsAsNewRecordAsync(
            file.sessionDirectory, title, words, language, preferred);
    else
        kept = co_await submitter.keepRefusedWordsAsync(file.sessionDirectory, words, language, preferred);
    if (alive.expired())
        co_return;
    self->m_env.state.update([](Fields& fields) { fields.resolvingRefusal = false; });
    if (!kept) {
        self->m_env.commands.showRawEditError(LongSessionMessage(kept.error().messages()));
        co_return;
    }
    if (asCopy)
        self->m_env.commands.requestHistoryCatalogLoad();
    // The person's words are kept: the record takes the file's version, as
    // if the person had typed it, and is handed over.
    if (!isSameRecord(self->m_env.state.fields().rawEditDirectory, file.sessionDirectory))
        co_return;
    if (file.title) {
        co_await self->m_env.commands.renameSessionAsync(*file.title);
        if (alive.expired())
            co_return;
    }
    // The page may show the file's transcript already as the text the
    // draft started from, while the session still holds the person's
    // words: the session takes the file's transcript here, not only when
    // the draft differs.
    if (!co_await self->m_env.commands.saveRawEditsAsync(file.rawText, file.sessionDirectory)
        || alive.expired())
        co_return;
    self->m_env.state.update([&](Fields& fields) {
        fields.rawEditDraft = file.rawText;
        fields.refusingFileVersion.reset();
    });
    self->markHumanDraftMutation();
    const QString folder = *kept;
    self->leave([self, asCopy, folder, title] {
        self->m_env.commands.showRawEditError(asCopy
                ? LongSessionMessage::of<&LongSessionRecordTexts::wordsSavedAsCopy>(title)
                : LongSessionMessage::of<&LongSessionRecordTexts::typedWordsKeptIn>(folder));
    });
}

} // namespace velmora
