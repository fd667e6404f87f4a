// The user's edited transcript: which file is the session's text, the
// two-phase commit through "raw.edited.pending", and the repairs load() runs.

#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QDir>

#include <mutex>

namespace velmora {

using Store = LongSessionTranscriptStore;
using namespace longsession_store;

namespace {

// Unicode scalars that are not white space or line breaks.
qsizetype visibleScalarCount(QStringView text)
{
    qsizetype count = 0;
    for (const char32_t scalar : text.toUcs4()) {
        if (!TextTrimming::isWhitespaceOrNewline(scalar))
            ++count;
    }
    return count;
}

} // namespace

// ---- Which file is the transcript ----

QString Store::preferredRawURL(const QString& directory)
{
    const QString folder = QDir::cleanPath(directory);
    for (const QString& name : { pendingEditedRawFileName(), editedRawFileName() }) {
        const QString path = PosixFile::join(folder, name);
        if (itemExists(path))
            return path;
    }
    return PosixFile::join(folder, rawFileName());
}

Result<QString> Store::readPreferredRaw(const QString& directory)
{
    std::lock_guard lock(continuationTransactionLock());
    QString path = preferredRawURL(directory);
    // Each move of another writer lets one file go; three reads see the
    // pending, the edited and the published transcript in turn.
    for (int read = 1;; ++read) {
        Result<QString> text = readUtf8File(path);
        if (text || read == 3)
            return text;
        const FileError* file = text.error().as<FileError>();
        if (!file || !file->isNoSuchFile())
            return text;
        QString next = preferredRawURL(directory);
        if (next == path)
            return text;
        path = std::move(next);
    }
}

QString Store::preferredInstalledRawURL(const QString& directory)
{
    const QString folder = QDir::cleanPath(directory);
    const QString edited = PosixFile::join(folder, editedRawFileName());
    return itemExists(edited) ? edited : PosixFile::join(folder, rawFileName());
}

std::optional<LongSessionRecordPresentationSnapshot> Store::currentRecordPresentation(
    const Manifest& manifest, bool waitForArchiveLock) const
{
    std::optional<QString> editedRaw;
    if (manifest.rawEditedAt) {
        Result<QString> text = readUtf8File(preferredRawURL(m_directory));
        if (!text)
            return std::nullopt;
        editedRaw = std::move(*text);
    }
    // Insights gone stale after a transcript edit are no longer the session's
    // side of the record (a read-back builds that side without them): the
    // record read back after such an edit is still shown, with its own
    // sections.
    const std::optional<LongSessionInsightState> insights
        = manifest.insightsSourceStale == true ? std::nullopt : manifest.insights;
    const LongSessionRecordPresentationSource::Request request { m_directory, manifest.displayTitle,
        manifest.updatedAt, insights, editedRaw, waitForArchiveLock };
    std::optional<LongSessionRecordPresentationSnapshot> snapshot
        = m_environment->recordPresentation.presentationSnapshot(request);
    if (!snapshot)
        return std::nullopt;
    // A local change made after the record was last synchronised wins.
    if (manifest.rawEditedAt && *manifest.rawEditedAt > snapshot->synchronizedAt)
        return std::nullopt;
    if (insights && insights->updatedAt > snapshot->synchronizedAt)
        return std::nullopt;
    return snapshot;
}

std::optional<QString> Store::recoverPresentedRaw() const
{
    if (const Result<Manifest> manifest = load()) {
        const auto snapshot = currentRecordPresentation(*manifest, true);
        if (snapshot && snapshot->rawText && !TextTrimming::isBlank(*snapshot->rawText))
            return snapshot->rawText;
    }
    // Its repairs may mend the files even when the manifest cannot be used.
    (void)load();
    Result<QString> text = readUtf8File(preferredRawURL(m_directory));
    if (!text || TextTrimming::isBlank(*text))
        return std::nullopt;
    return std::move(*text);
}

// ---- Committing ----

void Store::applyRawEditMetadata(
    const QString& text, const QDateTime& editedAt, bool sourceChanged, Manifest& manifest) const
{
    manifest.rawCharacterCount = qint64(PublishedTranscriptAssembler::nonWhitespaceCharacterCount(text));
    manifest.previewText = VelmoraInlineMarkdown::listPreviewText(text);
    manifest.rawEditedAt = editedAt;
    manifest.updatedAt = editedAt;
    if (!sourceChanged)
        return;
    if (manifest.structuredCharacterCount > 0 || manifest.structureModeID || manifest.structureStatus
        || exists(cleanFileName()))
        manifest.structureSourceStale = true;
    if (manifest.insights && !(manifest.isManualNote == true && insightsAreUntouched(*manifest.insights)))
        manifest.insightsSourceStale = true;
}

Result<void> Store::installPendingEditedRaw() const
{
    if (!exists(pendingEditedRawFileName()))
        return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileNoSuchFileError, pendingEditedRawURL())));
    return renameInFolder(pendingEditedRawFileName(), editedRawFileName());
}

Result<Store::Manifest> Store::commitEditedRaw(
    const QString& text, const QDateTime& editedAt, bool clearStructuredDraft) const
{
    // Held for the whole commit, so that no other writer of this session
    // changes the manifest between the load and the write.
    std::lock_guard lock(continuationTransactionLock());
    if (exists(continuationJournalFileName()))
        return std::unexpected(Error(ContinuationError::sourceChanged));
    Result<Manifest> manifest = load();
    if (!manifest)
        return manifest;
    const Result<QString> installed = readUtf8File(preferredInstalledRawURL(m_directory));
    const bool sourceChanged = !installed || *installed != text;
    std::optional<QByteArray> cleanBytes;
    if (clearStructuredDraft && exists(cleanFileName())) {
        auto bytes = PosixFile::readFile(cleanURL());
        if (!bytes)
            return std::unexpected(Error(bytes.error()));
        cleanBytes = std::move(*bytes);
    }

    // Phase one: once the pending file is written, the next load() finishes
    // the commit whatever happens below.
    if (auto written = replaceTextFile(pendingEditedRawURL(), text); !written)
        return std::unexpected(written.error());
    applyRawEditMetadata(text, editedAt, sourceChanged, *manifest);
    if (clearStructuredDraft) {
        manifest->structuredCharacterCount = 0;
        manifest->structureModeID.reset();
        manifest->structureStatus.reset();
        manifest->structureSourceStale.reset();
    }
    if (auto written = writeManifest(*manifest); !written)
        return std::unexpected(written.error());
    // Phase two.
    if (auto installedPending = installPendingEditedRaw(); !installedPending)
        return std::unexpected(installedPending.error());
    if (auto copied = replaceTextFile(rawURL(), text); !copied)
        return std::unexpected(copied.error());
    if (cleanBytes) {
        // Refused, and the commit fails, when "clean.txt" changed since it was read.
        if (auto removed = ExecuteSafetyGate::removeVerifiedWorkFile(cleanURL(), *cleanBytes,
                { ExecuteSafetyGate::WorkFilePurpose::Kind::cleanTextFile, {} }, m_environment->files);
            !removed)
            return std::unexpected(removed.error());
    }
    return manifest;
}

// ---- Repairs run by load() ----

Result<Store::Manifest> Store::recoverPendingEditedRaw(Manifest manifest) const
{
    const Result<QString> pending = readUtf8File(pendingEditedRawURL());
    if (!pending)
        return std::unexpected(pending.error());
    const Result<QString> installed = readUtf8File(preferredInstalledRawURL(m_directory));
    const QDateTime editedAt
        = modificationDate(pendingEditedRawURL()).value_or(m_environment->clock.wallNow());
    applyRawEditMetadata(*pending, editedAt, !installed || *installed != *pending, manifest);
    if (auto written = writeManifest(manifest); !written)
        return std::unexpected(written.error());
    if (auto installedPending = installPendingEditedRaw(); !installedPending)
        return std::unexpected(installedPending.error());
    // Readers take the edited file first; an older "raw.txt" is only a copy.
    (void)replaceTextFile(rawURL(), *pending);
    return manifest;
}

Result<Store::Manifest> Store::reconcilePreviouslyInstalledEditedRaw(Manifest manifest) const
{
    const Result<QString> edited = readUtf8File(editedRawURL());
    if (!edited)
        return std::unexpected(edited.error());
    const QString published = PublishedTranscriptAssembler::assemble(manifest.segments).formattedText;
    const QDateTime editedAt = modificationDate(editedRawURL()).value_or(m_environment->clock.wallNow());
    applyRawEditMetadata(*edited, editedAt, *edited != published, manifest);
    if (auto written = writeManifest(manifest); !written)
        return std::unexpected(written.error());
    (void)replaceTextFile(rawURL(), *edited);
    return manifest;
}

Result<void> Store::reconcilePublishedRawIfManifestIsAhead(const Manifest& manifest) const
{
    if (manifest.rawEditedAt || hasEditedRawFiles())
        return {};
    const QString published = PublishedTranscriptAssembler::assemble(manifest.segments).formattedText;
    const qsizetype publishedCount = visibleScalarCount(published);
    if (publishedCount == 0)
        return {};
    const QString raw = readUtf8File(rawURL()).value_or(QString());
    if (raw == published)
        return {};
    // A "raw.txt" holding more than the segments is someone's text: keep it.
    if (publishedCount < visibleScalarCount(raw))
        return {};
    return replaceTextFile(rawURL(), published);
}

} // namespace velmora
