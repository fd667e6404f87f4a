#include "VelmoraTrovik/sessions/archive/LongSessionFinishedRecord.h"

#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

namespace velmora::LongSessionRecordArchive {

namespace {

std::optional<QString> readText(const QString& path)
{
    Result<QString> text = longsession_store::readUtf8File(path);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

} // namespace

Result<FinishedRecordResult> makeRecordContent(const LongSessionTranscriptStore& store,
    const FinishedRecordRequest& request, const RecordsRootSources& roots)
{
    const auto manifest = store.load();
    if (!manifest)
        return std::unexpected(manifest.error());
    if (manifest->sharedRecordDeletedAt)
        return FinishedRecordResult { FinishedRecordOutcome::deletedFromSharedLibrary };
    if (!isReadyForReadableArchive(*manifest))
        return FinishedRecordResult { FinishedRecordOutcome::notFinished };
    const QString& directory = store.directory();
    const std::optional<QString> raw = readText(LongSessionTranscriptStore::preferredRawURL(directory));
    if (!raw || raw->trimmed().isEmpty())
        return FinishedRecordResult { FinishedRecordOutcome::unreadableSource };

    const AppLanguage language = request.language;
    LongSessionRecordContent content { .language = request.language };
    const std::optional<LongSessionInsightState>& insights = manifest->insights;
    if (manifest->isManualNote.value_or(false))
        content.purpose = LongSessionPromptPurpose::personal;
    else
        content.purpose = insights && insights->promptPurpose ? *insights->promptPurpose
                                                              : LongSessionPromptPurpose::meeting;
    const QString title = manifest->displayTitle.value_or(QString()).trimmed();
    content.title = title.isEmpty()
        ? LongSessionL10n::defaultNeutralSessionTitle(language, manifest->startedAt)
        : title;
    content.startedAt = manifest->startedAt;
    // The stored final insights and overview, as the analysis left them.
    if (insights && !manifest->insightsSourceStale.value_or(false)) {
        content.overview = insights->summary;
        content.insights = insights->finalItems ? *insights->finalItems : insights->items;
    }
    if (!manifest->structureSourceStale.value_or(false))
        content.structuredText = readText(store.cleanURL()).value_or(QString());
    content.rawText = store.recoverPresentedRaw().value_or(*raw);
    content.preferredLanguages = request.preferredLanguages;
    if (!LongSessionMarkdownExporter::hasExportableContent(
            content.overview, content.insights, content.structuredText, content.rawText))
        return FinishedRecordResult { FinishedRecordOutcome::nothingToExport };

    // The folder the record lies in now wins; the folder stored with the
    // session, then the fallback, only place a record in no folder.
    const Result<QString> root = request.recordsRoot();
    if (!root)
        return std::unexpected(root.error());
    const QString current = historyFolderName(directory, *root, roots);
    const QString folder = current == untrackedFolderMarker()
        ? manifest->recordFolderName.value_or(request.fallbackFolderName.value_or(QString()))
        : current;
    content.configuredFolderName = normalizedConfiguredFolderName(folder);

    return FinishedRecordResult { FinishedRecordOutcome::made,
        FinishedRecord {
            std::move(content), manifest->sessionID, LongSessionStableSHA256::hexDigest(*raw) } };
}

} // namespace velmora::LongSessionRecordArchive
