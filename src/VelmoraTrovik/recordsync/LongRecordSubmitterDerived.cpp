#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitterFiles.h"

#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora {

Result<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::enqueueDerivedUpdate(
    const QString& sessionDirectory, const std::optional<Context>& context,
    const std::optional<QString>& fallbackConfiguredFolderName, AppLanguage language,
    const QStringList& preferredLanguages)
{
    const QString directory = CanonicalPath::standardized(sessionDirectory);
    if (hasActiveEditorOrDraft(directory))
        return std::optional<Candidate>();
    const LongSessionTranscriptStore store(directory, m_env.records.store);
    const auto manifest = store.load();
    if (!manifest)
        return std::unexpected(manifest.error());
    if (manifest->sharedRecordDeletedAt || !LongSessionRecordArchive::isReadyForReadableArchive(*manifest))
        return std::optional<Candidate>();
    const std::optional<QString> identity = fileIdentity(directory);
    if (!identity)
        return std::unexpected(Error(SubmissionError::missingSession));
    const std::optional<QString> raw
        = LongRecordSubmitterFiles::readUtf8(LongSessionTranscriptStore::preferredRawURL(directory));
    if (!raw || raw->trimmed().isEmpty())
        return std::unexpected(Error(SubmissionError::sourceChanged));

    Content content { { .language = LongSessionRecordLanguage(language) } };
    content.sessionDirectory = directory;
    content.sessionID = manifest->sessionID;
    content.sessionIdentity = *identity;
    const std::optional<LongSessionInsightState>& insights = manifest->insights;
    if (manifest->isManualNote.value_or(false))
        content.purpose = LongSessionPromptPurpose::personal;
    else
        content.purpose = insights && insights->promptPurpose ? *insights->promptPurpose
                                                              : LongSessionPromptPurpose::meeting;
    const QString title = manifest->displayTitle.value_or(QString()).trimmed();
    content.title
        = title.isEmpty() ? LongSessionL10n::defaultNeutralSessionTitle(language, manifest->startedAt) : title;
    content.startedAt = manifest->startedAt;
    if (insights && !manifest->insightsSourceStale.value_or(false)) {
        content.overview = insights->summary;
        content.insights = insights->finalItems ? *insights->finalItems : insights->items;
    }
    if (!manifest->structureSourceStale.value_or(false))
        content.structuredText = LongRecordSubmitterFiles::readUtf8(store.cleanURL()).value_or(QString());
    content.rawText = store.recoverPresentedRaw().value_or(*raw);
    content.sourceRawHash = LongSessionStableSHA256::hexDigest(*raw);
    content.preferredLanguages = preferredLanguages;
    if (!LongSessionMarkdownExporter::hasExportableContent(
            content.overview, content.insights, content.structuredText, content.rawText))
        return std::optional<Candidate>();

    if (context) {
        content.context = *context;
    } else {
        const auto captured = Context::capture(m_env.records.roots);
        if (!captured)
            return std::unexpected(captured.error());
        content.context = *captured;
    }

    // The folder the record lies in now wins; the session's own choice and
    // then the fallback only stand in for a record in no folder.
    QString fallback = fallbackConfiguredFolderName.value_or(QString());
    if (!fallbackConfiguredFolderName) {
        fallback = LongSessionRecordArchive::normalizedConfiguredFolderName(
            m_env.records.roots.defaults.string(QStringLiteral("longSessionRecordFolderName")))
                       .value_or(QString());
    }
    const QString current
        = LongSessionRecordArchive::historyFolderName(directory, content.context.root, m_env.records.roots);
    const QString candidateName = current == LongSessionRecordArchive::untrackedFolderMarker()
        ? manifest->recordFolderName.value_or(fallback)
        : current;
    content.configuredFolderName = LongSessionRecordArchive::normalizedConfiguredFolderName(candidateName);

    return enqueue(content, Boundary::derivedCompleted, false);
}

int LongRecordSubmitter::enqueueUnarchivedDerivedUpdatesIfNeeded(const QString& sessionsBaseDirectory,
    const std::optional<Context>& context, const std::optional<QString>& fallbackConfiguredFolderName,
    AppLanguage language, const QStringList& preferredLanguages)
{
    const QDir base(sessionsBaseDirectory);
    if (!base.exists())
        return 0;
    int queued = 0;
    const QFileInfoList entries = base.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        QFile manifestFile(QDir(entry.filePath()).filePath(LongSessionTranscriptStore::manifestFileName()));
        if (!manifestFile.open(QIODevice::ReadOnly))
            continue;
        const auto manifest = LongSessionTranscriptStore::Manifest::decode(manifestFile.readAll());
        if (!manifest || !LongSessionRecordArchive::hasUnarchivedInsights(entry.filePath(), *manifest))
            continue;
        const auto candidate = enqueueDerivedUpdate(
            entry.filePath(), context, fallbackConfiguredFolderName, language, preferredLanguages);
        if (!candidate) {
            TROVLOG_ERROR(Trovlog::general(), "LongRecordSubmit: unarchived derived sync skipped session=%s error=%s",
                entry.fileName(), safeErrorCategory(candidate.error()));
            continue;
        }
        if (*candidate)
            ++queued;
    }
    return queued;
}

} // namespace velmora
