// Saving the user's edits of the bound session's AI draft. The draft is
// saved as it is; the transcript and what was made from it stay.

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;
using Manifest = LongSessionTranscriptStore::Manifest;

// Writes the edited text with the mode and status the manifest already has. A manifest that cannot
// be loaded, or that names no mode, gives the long-session clean transcript mode.
bool writeStructuredEdit(const Store& store, const QString& text)
{
    const Result<Manifest> manifest = store.load();
    const QString modeID = manifest && manifest->structureModeID
        ? *manifest->structureModeID
        : StructureModeCatalog::longSessionCleanTranscript().id;
    // An edit does not fill in the chunks that failed, so a partial draft stays partial. A blank
    // text is stored as completed, whatever the status was before.
    const bool partial
        = !TextTrimming::isBlank(text) && manifest && manifest->structureStatus == QStringLiteral("partial");
    const QString status = partial ? QStringLiteral("partial") : QStringLiteral("completed");
    return store.updateStructure(text, modeID, status).has_value();
}

} // namespace

// The shared gate of both saves. A deletion or a running clean-up refuses silently; a directory
// that is no longer the bound one also tells the structure state that the edit was not saved. Both
// saves dereference the bound store without a check of their own, so this has to pass first.
bool LongSessionStoredSessions::refusesStructuredEdit(const std::optional<QString>& expectedDirectory)
{
    if (m_sessionModel.isDeletingSession() || m_sessionModel.structurePhase() == StructureUIPhase::running)
        return true;
    if (!isBoundDirectory(expectedDirectory)) {
        m_structure.draftEditRefusedUnsaved();
        return true;
    }
    return false;
}

// Brings the screen in step with a finished write. The new text is shown and the history reloaded
// only after a successful save; a failure is reported and leaves the shown draft to the structure
// state.
bool LongSessionStoredSessions::finishStructuredEdit(const QString& text, bool saved)
{
    if (!saved) {
        m_structure.draftEditSaveFailed();
        return false;
    }
    m_structure.draftEditSaved(text);
    m_historyPaging.reloadAsked();
    return true;
}

bool LongSessionStoredSessions::saveStructuredEdits(
    const QString& text, const std::optional<QString>& expectedDirectory)
{
    if (refusesStructuredEdit(expectedDirectory))
        return false;
    // Counted before the write, so an asynchronous save still under way finds a newer number when
    // it returns and does not show its older text over this one.
    ++m_structuredEditsAsked;
    waitForEditsOnWriterForQuit();
    return finishStructuredEdit(text, writeStructuredEdit(*m_binding.transcriptStore(), text));
}

// Saves on the store's writer and returns whether the write succeeded, even when the screen has
// moved on meanwhile. The store is copied up front, so the text goes to the session it was written
// for although another may be bound by then.
QCoro::Task<bool> LongSessionStoredSessions::saveStructuredEditsAsync(
    QString text, std::optional<QString> expectedDirectory)
{
    if (refusesStructuredEdit(expectedDirectory))
        co_return false;
    const LifetimeGuard<LongSessionStoredSessions> guard(this);
    const Store store = *m_binding.transcriptStore();
    // A later edit saved inline meanwhile is the one shown.
    const quint64 asked = ++m_structuredEditsAsked;
    auto write = [store, text] { return writeStructuredEdit(store, text); };
    // Raised before the wait and lowered after it, but only while the coordinator still exists:
    // the guard is checked before the member is touched.
    ++m_editsOnWriter;
    const bool saved = co_await m_storeWriter.run(std::move(write));
    if (!guard)
        co_return false;
    --m_editsOnWriter;
    // With two saves asked as 1 and 2, the first returns to find 2 and leaves the screen to the
    // second. Its own failure is then not shown, only returned.
    if (!stillBound(store) || m_structuredEditsAsked != asked)
        co_return saved;
    co_return finishStructuredEdit(text, saved);
}

} // namespace velmora
