// Manual notes: sessions that start as text. Creating one, the exact test for
// a note still as created, and its permanent removal through the work
// directory claim.

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace velmora {

using Store = LongSessionTranscriptStore;
using namespace longsession_store;

// Works in a fixed order: directory, edited text, raw text, manifest. The first failure returns at
// once and removes nothing that was already made. The manifest returned is the one that was
// written.
Result<Store::Manifest> Store::createManualNote(
    const QDateTime& startedAt, const std::optional<QString>& recordFolderName, const QString& title) const
{
    if (auto created = createDirectory(); !created)
        return std::unexpected(created.error());
    Manifest manifest;
    manifest.recordFolderName = recordFolderName;
    manifest.isManualNote = true;
    // Taken from the directory and not newly generated, so the manifest and its folder agree on
    // the identity.
    manifest.sessionID = sessionIdentityOf(m_directory);
    manifest.startedAt = startedAt;
    // All dates equal `startedAt`, the duration is zero and the session is terminal: the note
    // counts as finished from the moment it exists.
    manifest.updatedAt = startedAt;
    manifest.endedAt = startedAt;
    manifest.rawEditedAt = startedAt;
    manifest.terminal = true;
    manifest.durationSeconds = 0;
    manifest.displayTitle = title;
    manifest.displayTitleSource = LongSessionDisplayTitleSource::system;
    manifest.transcriptionStatus = QStringLiteral("complete");
    // Present from the start, though disabled. Values changed here must still pass
    // insightsAreUntouched(), or a fresh note could no longer be discarded as empty.
    LongSessionInsightState insights;
    insights.version = 3;
    insights.enabled = false;
    insights.phase = QStringLiteral("idle");
    insights.digestedCharCount = 0;
    insights.updatedAt = startedAt;
    insights.promptPurpose = LongSessionPromptPurpose::personal;
    insights.promptPurposeSelectedByUser = true;
    manifest.insights = insights;

    // Both text files are created even though they are empty, because
    // isDiscardableEmptyManualNote() expects exactly these two and the manifest in the folder.
    if (auto written = replaceTextFile(editedRawURL(), QString()); !written)
        return std::unexpected(written.error());
    if (auto written = replaceTextFile(rawURL(), QString()); !written)
        return std::unexpected(written.error());
    // Last: a folder without a manifest is never taken for a session.
    if (auto written = writeManifest(manifest); !written)
        return std::unexpected(written.error());
    return manifest;
}

// Any sign of use gives false, which keeps the note. An error means that it could not be judged,
// and the caller does not remove it then either. The manifest is examined first, the disk only if
// that finds nothing.
Result<bool> Store::isDiscardableEmptyManualNote(const Manifest& manifest) const
{
    // An absent `isManualNote` also compares unequal to true, so a session without the flag is
    // never discardable.
    if (manifest.isManualNote != true || !manifest.terminal)
        return false;
    if (manifest.rawCharacterCount != 0 || manifest.structuredCharacterCount != 0)
        return false;
    if (!manifest.segments.isEmpty() || (manifest.recordingBatches && !manifest.recordingBatches->isEmpty())
        || manifest.lastRecordedAt)
        return false;
    if (manifest.structureModeID || manifest.structureStatus)
        return false;
    if (manifest.activeAnalysisRunID || manifest.pendingAnalysisRunID)
        return false;
    if (manifest.insights && !insightsAreUntouched(*manifest.insights))
        return false;
    // The hook may be unset. If it reports a draft for this folder, the note is kept even though
    // its files are still empty.
    if (m_environment->journaledDraft && m_environment->journaledDraft(m_directory))
        return false;

    auto entries = directoryEntries(m_directory);
    if (!entries)
        return std::unexpected(Error(entries.error()));
    // Sorted on both sides, so the order of the listing plays no part. One extra name or one
    // missing name is enough to keep the folder.
    QStringList names = *entries;
    names.sort();
    QStringList expected { manifestFileName(), rawFileName(), editedRawFileName() };
    expected.sort();
    if (names != expected)
        return false;
    for (const QString& name : std::as_const(expected)) {
        auto attributes = m_environment->files.attributesOfItem(pathOf(name));
        if (!attributes)
            return std::unexpected(Error(attributes.error()));
        // The right name is not enough: a directory or anything else that is not a regular file
        // keeps the note.
        if (attributes->kind != FileStamp::Kind::regular)
            return false;
    }
    for (const QString& name : { rawFileName(), editedRawFileName() }) {
        const Result<QString> text = readUtf8File(pathOf(name));
        if (!text)
            return std::unexpected(text.error());
        // The test is for blank text, not zero length, so a file holding only spaces still counts
        // as empty.
        if (!TextTrimming::isBlank(*text))
            return false;
    }
    return true;
}

// True means the folder was removed and false that it was deliberately left. `keep` may be empty;
// otherwise it is asked last, under the lock, and only about a note already found to be empty.
Result<bool> Store::discardEmptyManualNoteIfNeeded(const std::function<bool()>& keep) const
{
    // From the claim to the removal: no repair, merge or continuation step
    // of this process comes in between.
    std::lock_guard lock(continuationTransactionLock());
    // Claimed before anything is read, so the folder that is judged is the one that
    // removeClaimedWorkDirectory() later checks against the claim.
    const Result<ExecuteSafetyGate::WorkDirectory> claim = ExecuteSafetyGate::claimWorkDirectory(m_directory,
        ExecuteSafetyGate::WorkDirectoryPurpose::emptyManualNote, QFileInfo(m_directory).path(),
        m_environment->files);
    if (!claim)
        return std::unexpected(claim.error());
    // Read as it is: a repair would itself change what is judged.
    const Result<Manifest> manifest = readManifest();
    if (!manifest)
        return std::unexpected(manifest.error());
    const Result<bool> empty = isDiscardableEmptyManualNote(*manifest);
    if (!empty)
        return empty;
    if (!*empty)
        return false;
    if (keep && keep())
        return false;
    // The gate re-checks the claimed identities and publishes the receipt of
    // a refused removal.
    if (auto removed = ExecuteSafetyGate::removeClaimedWorkDirectory(*claim, m_environment->files); !removed)
        return std::unexpected(removed.error());
    return true;
}

} // namespace velmora
