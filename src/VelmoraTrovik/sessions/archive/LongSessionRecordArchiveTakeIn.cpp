#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveTakeIn.h"

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveRecovery.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordPlacement.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraRecords/store/RecordConflictRecovery.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Utf8Decoder.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <mutex>

namespace velmora::LongSessionRecordArchive {

namespace Doc = LongSessionRecordDocument;

namespace {

QString& hashOf(Doc::SectionHashes& hashes, Doc::Section section)
{
    switch (section) {
    case Doc::Section::overview:
        return hashes.overview;
    case Doc::Section::insights:
        return hashes.insights;
    case Doc::Section::structured:
        return hashes.structured;
    case Doc::Section::raw:
        break;
    }
    return hashes.raw;
}

// The file is what the state says, but the edit started from an older
// version: the file's baseline for it. What the file changed since the
// edit's baseline counts as the application's own only where the state took
// that component from the application; a component the state holds from
// elsewhere (another program's version kept over an edit) counts as changed
// outside since the edit's baseline. None when the edit names no older
// baseline of both sides.
std::optional<Doc::SectionHashes> fileBaselineSinceOlderEdit(
    const ArchiveState& state, const std::optional<EditingBaseline>& baseline)
{
    if (!baseline || !baseline->external || !baseline->app || baseline->contentHash == *state.contentSHA256)
        return std::nullopt;
    Doc::SectionHashes external = *state.sectionSHA256;
    const Doc::SectionHashes& apps = *state.appSectionSHA256;
    if (external.title != apps.title)
        external.title = baseline->external->title;
    for (Doc::Section section : Doc::kAllSections) {
        if (external.hash(section) != apps.hash(section))
            hashOf(external, section) = baseline->external->hash(section);
    }
    return external;
}

} // namespace

velmora::Result<TakenIn> takeInExternalEdits(const ArchiveRequest& request, const ArchiveState& state,
    const CurrentRecord& current, const Doc::Document& app, const QString& appText, const QString& sessionID,
    const ArchiveWriteEnvironment& environment)
{
    TakenIn taken;
    taken.document = app;
    const QString currentHash = LongSessionStableSHA256::hexDigest(current.text);
    const std::optional<Doc::Document> parsed = Doc::parse(current.text, sessionID);
    taken.currentDocument = parsed;
    taken.currentReadsAsRecord = parsed.has_value();

    // A file that is still exactly what this app wrote last holds no edit
    // made outside: an editing baseline older than that write only trails
    // the app's own publications (a continued record published after the
    // editor opened), and the edit is no concurrent one.
    // An edit the file turned down before is weighed against its own
    // baseline, however often the kept version was written since.
    const bool editBaselineStands = request.rejectConcurrentEdits && request.editMetOutsideSave
        && request.editingBaseline && request.editingBaseline->external && request.editingBaseline->app;
    const bool unchangedSinceOwnWrite
        = !editBaselineStands && state.contentSHA256 && currentHash == *state.contentSHA256;
    const bool rejectConcurrentEdits = request.rejectConcurrentEdits && !unchangedSinceOwnWrite;

    if (rejectConcurrentEdits && request.editingBaseline
        && (!request.editingBaseline->external || !request.editingBaseline->app)
        && currentHash != request.editingBaseline->contentHash && current.text != appText)
        return std::unexpected(Error(ArchiveError::archivedDocumentModified));

    const auto applyMerge = [&](const Doc::MergeResult& merged) {
        taken.document = merged.document;
        taken.externalTitleChanged = merged.externalTitleChanged;
    };

    if (state.contentSHA256 && state.sectionSHA256 && state.appSectionSHA256) {
        if (!parsed)
            return std::unexpected(Error(ArchiveError::archivedDocumentModified));
        // An edit from before the application's last write is weighed
        // against what changed since its own baseline.
        const std::optional<Doc::SectionHashes> sinceOlderEdit
            = request.rejectConcurrentEdits && unchangedSinceOwnWrite
            ? fileBaselineSinceOlderEdit(state, request.editingBaseline)
            : std::nullopt;
        if (sinceOlderEdit
            && Doc::hasConcurrentEdits(*parsed, app, *sinceOlderEdit, *request.editingBaseline->app))
            return std::unexpected(Error(ArchiveError::archivedDocumentModified));
        if (rejectConcurrentEdits) {
            const Doc::SectionHashes externalBaseline
                = request.editingBaseline && request.editingBaseline->external
                ? *request.editingBaseline->external
                : *state.sectionSHA256;
            const Doc::SectionHashes appBaseline = request.editingBaseline && request.editingBaseline->app
                ? *request.editingBaseline->app
                : *state.appSectionSHA256;
            if (Doc::hasConcurrentEdits(*parsed, app, externalBaseline, appBaseline))
                return std::unexpected(Error(ArchiveError::archivedDocumentModified));
        }
        const Doc::MergeResult merged = editBaselineStands
            ? Doc::merge(*parsed, app, *request.editingBaseline->external, *request.editingBaseline->app)
            : sinceOlderEdit ? Doc::merge(*parsed, app, *sinceOlderEdit, *request.editingBaseline->app)
                             : Doc::merge(*parsed, app, *state.sectionSHA256, *state.appSectionSHA256);
        applyMerge(merged);
        taken.externalChanges = merged.externalContentChanged || currentHash != *state.contentSHA256;
    } else if (state.contentSHA256 && state.sectionSHA256) {
        if (!parsed)
            return std::unexpected(Error(ArchiveError::archivedDocumentModified));
        applyMerge(Doc::mergeLegacyExternalEdit(*parsed, app, request.startedAt, environment.calendar));
        taken.externalChanges = current.text != appText;
    } else if (state.contentSHA256) {
        if (currentHash != *state.contentSHA256 && current.text != appText) {
            if (!parsed)
                return std::unexpected(Error(ArchiveError::archivedDocumentModified));
            applyMerge(Doc::mergeLegacyExternalEdit(*parsed, app, request.startedAt, environment.calendar));
            taken.externalChanges = true;
        }
    } else {
        const std::optional<QString> marker = sessionMarker(request.sessionDirectory);
        taken.legacyDiffering = isLegacyRecord(state, current.text, appText, marker.value_or(QString()));
    }

    if (parsed) {
        if (auto raw = requireNoContinuationRawConflict(request.sessionDirectory, *parsed, app, state); !raw)
            return std::unexpected(raw.error());
    }
    return taken;
}

} // namespace velmora::LongSessionRecordArchive
