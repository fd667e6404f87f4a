/*
 * Turns the events of a file import into writes of its slice of the session's state. Each write
 * goes through the announcer together with the screen property it belongs to, so a field and its
 * property must stay paired. The status line, the notice and the counts each have one private
 * writer, which the public methods combine. The methods check no order of calls: each overwrites
 * what an earlier one left and leaves the other items as they were.
 */
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"

#include "VelmoraTrovik/longsession/LongSessionFileImportSlice.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QFileInfo>

namespace velmora {

namespace {

using Property = LongSessionScreenProperty;

} // namespace

LongSessionFileImportState::LongSessionFileImportState(
    const LongSessionOwnerKey&, LongSessionFileImportSlice& slice, Announcer changes)
    : m_slice(slice), m_changes(changes)
{
}

void LongSessionFileImportState::assignStatus(LongSessionMessage status)
{
    m_changes.assign(m_slice.status, std::move(status), Property::fileImportStatus);
}

void LongSessionFileImportState::assignNotice(std::optional<LongSessionMessage> notice)
{
    m_changes.assign(m_slice.progressNotice, std::move(notice), Property::fileProgressNotice);
}

void LongSessionFileImportState::assignCounts(int done, int total)
{
    m_changes.assign(m_slice.progressDone, done, Property::fileProgressDone);
    m_changes.assign(m_slice.progressTotal, total, Property::fileProgressTotal);
}

void LongSessionFileImportState::importStaged(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Held until the method returns, so the path and both names change as one. When
    // stageImportForConfirmation() calls this, its own batch is already open around this one.
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    m_changes.assign(m_slice.pendingImportURL, path, Property::pendingImportURL);
    m_changes.assign(m_slice.pendingImportDisplayName, name, Property::pendingImportDisplayName);
    m_changes.assign(m_slice.selectedFileName, name, Property::selectedFileName);
}

void LongSessionFileImportState::stagedImportDropped()
{
    // The selected file name stays: only the path and the name for the confirmation go.
    // transcriptionStarting() or sessionCleared() replaces or empties it later.
    m_changes.assign(m_slice.pendingImportURL, std::nullopt, Property::pendingImportURL);
    m_changes.assign(m_slice.pendingImportDisplayName, std::nullopt, Property::pendingImportDisplayName);
}

void LongSessionFileImportState::transcriptionStarting(const QString& fileName)
{
    m_changes.assign(m_slice.selectedFileName, fileName, Property::selectedFileName);
    // Status, notice and counts are all reset here, so nothing of an earlier import shows beside
    // the new file name.
    assignStatus(LongSessionMessage::of<&LongSessionL10n::preparingAudio>());
    assignNotice(std::nullopt);
    assignCounts(0, 0);
}

void LongSessionFileImportState::slicesProgressed(int done, int total)
{
    assignCounts(done, total);
    assignStatus(LongSessionMessage::of<&LongSessionL10n::fileProgress>(done, total));
}

void LongSessionFileImportState::sliceStarted()
{
    assignNotice(std::nullopt);
}

void LongSessionFileImportState::sliceRetried(const LongSessionMessage& notice)
{
    // The notice stays until the next sliceStarted(), transcriptionStarting(),
    // transcriptionFinalized() or sessionForgotten() clears it.
    assignNotice(notice);
}

void LongSessionFileImportState::transcriptionCounted(int done, int total)
{
    // Unlike slicesProgressed(), this leaves the status line alone, so no progress text is written
    // just before the closing status.
    assignCounts(done, total);
}

void LongSessionFileImportState::transcriptionEnded(const LongSessionMessage& status)
{
    assignStatus(status);
}

void LongSessionFileImportState::transcriptionFinalized()
{
    assignNotice(std::nullopt);
}

void LongSessionFileImportState::cancelAsked(const LongSessionMessage& status)
{
    // Counts and notice stay as they are, since the run has only been asked to stop.
    assignStatus(status);
}

void LongSessionFileImportState::preparationCancelled(const LongSessionMessage& status)
{
    assignStatus(status);
}

void LongSessionFileImportState::preparationFailed()
{
    assignStatus(QString());
}

void LongSessionFileImportState::recordShown(const LongSessionMessage& status)
{
    assignStatus(status);
}

void LongSessionFileImportState::emptyImportDiscarded(bool cancelled)
{
    assignStatus(cancelled
            ? LongSessionMessage::of<&LongSessionL10n::fileImportCancelled>()
            : LongSessionMessage(QString()));
}

void LongSessionFileImportState::sessionCleared()
{
    // The notice is not touched here; sessionForgotten() clears it. A staged file also stays
    // staged.
    assignStatus(QString());
    assignCounts(0, 0);
    m_changes.assign(m_slice.selectedFileName, std::nullopt, Property::selectedFileName);
}

void LongSessionFileImportState::sessionForgotten()
{
    assignNotice(std::nullopt);
}

} // namespace velmora
