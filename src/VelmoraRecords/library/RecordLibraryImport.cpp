#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <map>

namespace velmora {

namespace {

const QString kCopySuffix = QStringLiteral("（副本）");

bool hasMarkdownSuffix(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && QStringView(name).mid(dot + 1).compare(u"md", Qt::CaseInsensitive) == 0;
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool sameContent(const MarkdownRecord& a, const MarkdownRecord& b)
{
    return Normalization::canonicallyEqual(
        a.contentWithoutManagedMetadata(), b.contentWithoutManagedMetadata());
}

} // namespace

std::expected<RecordSnapshot, Error> RecordLibrary::importMarkdown(
    const QString& markdown, const QString& suggestedName, const QString& folder)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    const QDateTime now = m_clock.wallNow();
    const auto parsed = MarkdownRecord::parse(markdown, QUuid::createUuid(), now, now);
    if (!parsed)
        return std::unexpected(parsed.error());
    // A text with its identity comment is kept byte for byte; a plain one is
    // laid out as a record under the new identity.
    const MarkdownRecord record = parsed->ensuringIdentity();
    const auto listed = list(true);
    if (!listed)
        return std::unexpected(listed.error());
    for (const RecordSummary& summary : *listed) {
        if (summary.recordID == record.id())
            return std::unexpected(RecordLibraryError::duplicateIdentity());
    }
    return writeNew(record, filename(suggestedName, record.id()), folder);
}

std::expected<RecordSnapshot, Error> RecordLibrary::saveCopy(
    const MarkdownRecord& record, const std::optional<QString>& title, const QString& folder)
{
    assertOnThread();
    const QUuid id = QUuid::createUuid();
    const QString untitled = MarkdownRecord::untitledTitle.toString();
    const QString copyTitle = title ? *title : record.displayTitle(untitled) + kCopySuffix;
    const MarkdownRecord copy
        = record.reidentified(id).updating(copyTitle, record.rawText(), m_clock.wallNow());
    return writeNew(copy, filename(copy.displayTitle(untitled), id), folder);
}

std::expected<LibraryImportReport, Error> RecordLibrary::importLibrary(const QString& source)
{
    assertOnThread();
    if (auto ready = ensureReady(); !ready)
        return std::unexpected(ready.error());
    const QString given = CanonicalPath::standardized(source);
    const QString& root = m_location.rootPath;
    const auto overlaps = [](const QString& a, const QString& b) {
        return a == b || CanonicalPath::isInside(a, b) || CanonicalPath::isInside(b, a);
    };
    if (!given.startsWith(QLatin1Char('/')) || overlaps(given, root))
        return std::unexpected(RecordLibraryError::invalidPath());
    // As the folders really are, too: a link that names the library is the
    // library, and importing it would copy records into themselves.
    if (CanonicalPath::isUnder(given, root) || CanonicalPath::isUnder(root, given))
        return std::unexpected(RecordLibraryError::invalidPath());

    // Every file is opened below the source folder held open, so no link
    // can lead the import out of it.
    const auto folder = RootDirectory::open(given);
    if (!folder)
        return std::unexpected(RecordLibraryError::invalidPath());
    DirectoryWalkOptions options;
    options.skipHidden = true;
    options.walkUnnamedFolders = true;
    const auto walked = DirectoryWalker::walkAt(folder->fd(), options, given);
    if (!walked)
        return std::unexpected(RecordLibraryError::invalidPath());

    const auto listed = list(true);
    if (!listed)
        return std::unexpected(listed.error());
    std::map<QUuid, std::vector<QString>> identities;
    for (const RecordSummary& summary : *listed) {
        if (summary.recordID)
            identities[*summary.recordID].push_back(summary.relativePath);
    }

    LibraryImportReport report;
    const QDateTime now = m_clock.wallNow();
    for (const WalkEntry& entry : walked->entries) {
        if (!hasMarkdownSuffix(entry.name))
            continue;
        // Why a file fails is not kept: the report names it and the import goes on.
        const auto imported = [&]() -> std::expected<bool, Error> {
            if (entry.stamp.kind != FileStamp::Kind::regular)
                return std::unexpected(RecordLibraryError::invalidPath());
            const auto contents = RootAccess::readBeneath(*folder, entry.relativePath, sizeLimit);
            if (!contents)
                return std::unexpected(contents.error());
            const auto text = Utf8Decoder::decode(contents->bytes);
            if (!text)
                return std::unexpected(RecordLibraryError::invalidEncoding());
            const qsizetype slash = entry.relativePath.lastIndexOf(QLatin1Char('/'));
            const QString target = slash < 0 ? QString() : entry.relativePath.left(slash);
            // The fallback identity follows where the file lies in the source,
            // so importing the same folder again finds the same records.
            const auto parsed = MarkdownRecord::parse(
                *text, RecordDigest::stableID(given + QLatin1Char('/') + entry.relativePath), now, now);
            if (!parsed)
                return std::unexpected(parsed.error());
            const MarkdownRecord record = parsed->ensuringIdentity();
            if (const auto known = identities.find(record.id()); known != identities.end()) {
                if (known->second.size() > 1)
                    return std::unexpected(RecordLibraryError::duplicateIdentity());
                const auto present = load(known->second.front());
                if (!present)
                    return std::unexpected(present.error());
                if (!sameContent(present->record, record))
                    return std::unexpected(RecordLibraryError::conflict());
                return false;
            }
            const auto written
                = writeNew(record, filename(withoutExtension(entry.name), record.id()), target);
            if (!written)
                return std::unexpected(written.error());
            // Written, but not what the source held: it stays, and is not
            // taken back with the import.
            if (!sameContent(written->record, record))
                return std::unexpected(RecordLibraryError::invalidDocument());
            identities[record.id()] = { written->summary.relativePath };
            report.importedDocuments.push_back({ written->summary.relativePath, written->revision });
            return true;
        }();
        if (!imported)
            report.failures << entry.name;
        else if (*imported)
            ++report.importedCount;
        else
            ++report.skippedCount;
    }
    // A file whose name (or a folder's on its way) is not UTF-8 cannot be
    // opened by any path: it is not imported, and the report names it, with
    // why, among the failures; "skipped" says a file is here already.
    const QString unnamed = unreadableNamePreview(m_language.current());
    for (const WalkEntry& entry : walked->skipped) {
        if (entry.stamp.kind == FileStamp::Kind::regular && hasMarkdownSuffix(entry.name))
            report.failures << entry.name + QStringLiteral(" — ") + unnamed;
    }
    return report;
}

QStringList RecordLibrary::rollbackImport(const LibraryImportReport& report)
{
    assertOnThread();
    QStringList kept;
    for (const LibraryImportReport::ImportedDocument& document : report.importedDocuments) {
        // Only while the file still holds what the import wrote.
        if (!deleteRecord(document.relativePath, document.revision))
            kept << document.relativePath;
    }
    return kept;
}

} // namespace velmora
