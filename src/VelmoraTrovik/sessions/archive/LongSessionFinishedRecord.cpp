#include "VelmoraTrovik/sessions/archive/LongSessionFinishedRecord.h"

#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QFileInfo>

namespace velmora::LongSessionRecordArchive {

namespace Doc = LongSessionRecordDocument;

namespace {

std::optional<QString> readText(const QString& path)
{
    Result<QString> text = longsession_store::readUtf8File(path);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

// The session's record as its file under `root` reads now; none when it has
// no record there or the file does not read as its record.
std::optional<Doc::Document> recordOnDisk(const QString& directory, const QString& root)
{
    const std::optional<QUuid> uuid = UuidText::parse(QFileInfo(directory).fileName());
    const Result<ArchiveState> state = loadState(directory);
    if (!uuid || !state)
        return std::nullopt;
    const QString path = CanonicalPath::standardized(state->filePath);
    if (!isSafeArchiveLocation(path, root))
        return std::nullopt;
    const auto access = RootAccess::open(root);
    if (!access)
        return std::nullopt;
    const std::optional<QString> relative
        = CanonicalPath::relativeInside(resolvingExistingAncestorSymlinks(path), access->path());
    if (!relative)
        return std::nullopt;
    const auto contents = access->read(*relative, RootAccess::kRecordMaxBytes);
    if (!contents)
        return std::nullopt;
    const auto text = Utf8Decoder::decode(contents->bytes);
    if (!text)
        return std::nullopt;
    return Doc::parse(*text, UuidText::format(*uuid));
}

// A draft saved blank, or a clean-up that came back empty: removed, not lost.
bool draftEmptied(const LongSessionTranscriptStore::Manifest& manifest)
{
    return manifest.structureSourceStale.value_or(false) && manifest.structuredCharacterCount == 0
        && manifest.structureStatus == QLatin1String("completed");
}

// The session's files lose a summary, insights or a draft nobody removed:
// gone stale after an edit of the transcript, a clean-up that failed,
// sections another program wrote into the record and the read-back kept.
// Such a loss says nothing about what the person wants, so the content
// keeps the section the record shows. The insights read from the record
// are dated by the session's start, so one record gives one content.
void keepSectionsTheStoreLacks(LongSessionRecordContent& content, const Doc::Document& record,
    const LongSessionTranscriptStore::Manifest& manifest)
{
    const Doc::SemanticContent& shown = record.semantic;
    if (TextTrimming::isBlank(content.overview.value_or(QString())) && shown.overview)
        content.overview = shown.overview;
    if (content.insights.isEmpty() && !shown.insights.isEmpty())
        content.insights = insightItemsFromRecord(shown.insights, manifest.startedAt);
    if (TextTrimming::isBlank(content.structuredText) && shown.structuredText && !draftEmptied(manifest))
        content.structuredText = *shown.structuredText;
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
    if (const std::optional<Doc::Document> record = recordOnDisk(directory, *root))
        keepSectionsTheStoreLacks(content, *record, *manifest);

    return FinishedRecordResult { FinishedRecordOutcome::made,
        FinishedRecord {
            std::move(content), manifest->sessionID, LongSessionStableSHA256::hexDigest(*raw) } };
}

} // namespace velmora::LongSessionRecordArchive
