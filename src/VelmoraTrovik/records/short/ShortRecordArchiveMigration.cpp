// Legacy documents, migrated copies and language folders merged into day
// files; sources removed only after verification, through the gate.

#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"

#include "VelmoraTrovik/records/short/ShortRecordArchiveFileSupport.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace velmora {

using namespace shortarchive;

namespace {

using Maintenance = ShortRecordArchiveMaintenance;
using Pairs = std::vector<std::pair<QString, QString>>;

// Matches a whole line such as "### 09:05:00", with trailing blanks or a carriage return allowed;
// "### 9:05:00" does not match. The pattern is static, so it is compiled once.
const QRegularExpression& headingLine()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?m)^### ([0-2][0-9]:[0-5][0-9]:[0-5][0-9])[ \\t]*\\r?$"));
    return pattern;
}

// Text above the first heading, which a merge of entries would not carry.
bool hasPreamble(QStringView body)
{
    // Without a heading the whole body counts as preamble. Blank text does not: "\n\n### 09:05:00"
    // has none, "Note\n### 09:05:00" has one.
    const auto match = headingLine().match(body.toString());
    const QStringView above = match.hasMatch() ? body.left(match.capturedStart()) : body;
    return !above.trimmed().isEmpty();
}

// Cuts at the last slash, so "/x/a.md" gives "/x"; legacyDocumentURLs compares this with the
// resolved root.
QString parentOf(const QString& path)
{
    return path.left(path.lastIndexOf(u'/'));
}

// The entries of a day file's body as merge keys.
Result<std::vector<ShortRecordArchive::PlainEntryKey>> keysOf(const QString& text)
{
    const auto document = ShortRecordArchive::DailyDocument::make(text);
    if (!document)
        return fail(document.error());
    const auto entries = ShortRecordArchive::parsePlainDailyDocument(document->entryBody());
    if (!entries)
        return fail(entries.error());
    std::vector<ShortRecordArchive::PlainEntryKey> keys;
    for (const auto& entry : *entries)
        keys.push_back({ entry.time, entry.text });
    return keys;
}

// A missing file reads as empty text instead of an error, so the checks after a write report it as
// content that was not found.
Result<QString> readDayText(const RootAccess& root, const QString& file)
{
    const auto bytes = readInRoot(root, file);
    if (!bytes)
        return std::unexpected(bytes.error());
    return *bytes ? decodedText(**bytes) : Result<QString>(QString());
}

} // namespace

// Lines that may stand above an entry's text in a legacy document. parseLegacyDocument drops one
// when it is the first non-blank line of a body, so each label must match the whole trimmed line.
const QStringList& ShortRecordArchiveMaintenance::legacyKindLabels()
{
    static const QStringList labels { QStringLiteral("**处理完成稿**"), QStringLiteral("**處理完成稿**"),
        QStringLiteral("**Processed text**"), QStringLiteral("**AI 整理稿**"),
        QStringLiteral("**AI-structured text**") };
    return labels;
}

// An unreadable root gives an empty list, and a file that cannot be opened is skipped, so neither
// stops a migration.
Result<QStringList> ShortRecordArchiveMaintenance::legacyDocumentURLs(const QString& root)
{
    if (!isReadableFolder(root))
        return QStringList();
    const QString resolvedRoot = CanonicalPath::resolved(root);
    QStringList found;
    for (const QFileInfo& item : QDir(root).entryInfoList(QDir::Files, QDir::Unsorted)) {
        if (item.suffix().toLower() != u"md")
            continue;
        const QString path = ShortRecordArchive::outboxPathURL(item.filePath());
        // The listing can include links to files. Comparing the resolved parent drops a link whose
        // target lies outside the root or in one of its subfolders.
        if (parentOf(CanonicalPath::resolved(path)) != resolvedRoot)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Lossy on purpose: the 512-byte cut may split a character.
        if (QString::fromUtf8(file.read(512)).contains(legacyDocumentMarker))
            found.append(path);
    }
    // Directory order is unspecified; sorting gives migrateLegacyDocuments the same source order
    // on each run.
    sortByCodePoint(found);
    return found;
}

// Walks the lines once, holding the current day, time, hash and body. A "## day" or "### time"
// heading closes the entry before it, and lines ahead of the first time heading of a day are
// dropped. One entry without text, or a time without a day, fails the whole document, so its
// source is never taken as migrated in part.
Result<std::vector<ShortRecordArchiveMaintenance::LegacyEntry>>
ShortRecordArchiveMaintenance::parseLegacyDocument(
    const QString& text, double sourceModifiedAt, int sourceOrderStart)
{
    static const QString entryPrefix = QStringLiteral("<!-- velmora-short-record:");
    static const QString entrySuffix = QStringLiteral(" -->");
    if (!text.contains(legacyDocumentMarker))
        return fail(ArchiveError::invalidDocument);

    std::optional<QString> day;
    std::optional<QString> time;
    std::optional<QString> hash;
    QStringList body;
    bool protectedBody = false;
    std::vector<LegacyEntry> entries;

    // Closes the open entry. It dereferences day and time, so callers check that both are set.
    // Blank edges, one kind label and the blanks below it are removed; false means no text was
    // left, as with a body holding just a label.
    const auto finish = [&]() -> bool {
        while (!body.isEmpty() && body.first().trimmed().isEmpty())
            body.removeFirst();
        while (!body.isEmpty() && body.last().trimmed().isEmpty())
            body.removeLast();
        if (!body.isEmpty() && legacyKindLabels().contains(body.first().trimmed())) {
            body.removeFirst();
            while (!body.isEmpty() && body.first().trimmed().isEmpty())
                body.removeFirst();
        }
        const QString joined = body.join(u'\n').trimmed();
        if (joined.isEmpty())
            return false;
        // The order number continues from the start value: with sourceOrderStart 3 the first entry
        // gets 3 and the second 4.
        entries.push_back({ *day, *time, joined, hash, sourceModifiedAt,
            sourceOrderStart + static_cast<int>(entries.size()) });
        return true;
    };

    for (const QString& line : text.split(u'\n')) {
        const QString t = line.trimmed();
        if (t == legacyDocumentMarker)
            continue;
        // Marker lines are taken out of the text even inside a protected body; they change the
        // state but are never stored.
        if (t.startsWith(entryPrefix) && t.endsWith(entrySuffix)
            && t.size() >= entryPrefix.size() + entrySuffix.size()) {
            const QString content
                = t.mid(entryPrefix.size(), t.size() - entryPrefix.size() - entrySuffix.size());
            if (content.endsWith(QStringLiteral(":end"))) {
                protectedBody = false;
            } else if (content.endsWith(QStringLiteral(":begin"))) {
                // ":begin" is six characters, so "abc:begin" leaves the hash "abc". From here to
                // the ":end" marker, lines that look like headings are body text.
                hash = content.chopped(6);
                protectedBody = true;
            } else {
                hash = content;
            }
            continue;
        }
        if (!protectedBody && t.startsWith(QStringLiteral("## ")) && !t.startsWith(QStringLiteral("### "))
            && ShortRecordArchive::isValidDay(t.mid(3))) {
            if (day && time && !finish())
                return fail(ArchiveError::invalidDocument);
            // The time is cleared with the day, so text between this heading and the next time
            // heading belongs to no entry.
            day = t.mid(3);
            time.reset();
            hash.reset();
            body.clear();
            protectedBody = false;
            continue;
        }
        if (!protectedBody && t.startsWith(QStringLiteral("### "))
            && ShortRecordArchive::isValidTime(t.mid(4))) {
            if (!day)
                return fail(ArchiveError::invalidDocument);
            if (time && !finish())
                return fail(ArchiveError::invalidDocument);
            time = t.mid(4);
            // A hash belongs to the time heading above it. Without this reset, an entry lacking a
            // marker would inherit the previous entry's hash and be taken for its duplicate in
            // migrateLegacyDocuments.
            hash.reset();
            body.clear();
            protectedBody = false;
            continue;
        }
        // The untrimmed line is kept, so indentation inside the text survives.
        if (time)
            body.append(line);
    }
    // The last entry has no heading after it to close it.
    if (day && time && !finish())
        return fail(ArchiveError::invalidDocument);
    return entries;
}

// Shared write step of the merges. `expected` is what the caller read before composing `text`, and
// none means the file was absent then. `coordinate` picks the portable document writer over the
// plain create or compare-and-write below.
Result<void> ShortRecordArchiveMaintenance::writeDay(const QString& text,
    const std::optional<QByteArray>& expected, const QString& file, const RootAccess& root,
    bool coordinate) const
{
    const auto relative = relativeInRoot(root, file);
    if (!relative)
        return std::unexpected(relative.error());
    // For "Notes/2024-05-01.md" the folder "Notes" is made first; a file directly in the root has
    // no slash and needs none.
    if (const qsizetype slash = relative->lastIndexOf(u'/'); slash > 0) {
        if (auto made = root.makeFolders(relative->left(slash)); !made)
            return std::unexpected(Error(made.error()));
    }
    if (coordinate) {
        // The portable writer compares text, not bytes, so expected bytes that are not valid UTF-8
        // end the write here.
        std::optional<QString> expectedText;
        if (expected) {
            auto decoded = decodedText(*expected);
            if (!decoded)
                return std::unexpected(decoded.error());
            expectedText = std::move(*decoded);
        }
        return ShortRecordArchive::writePortableDocument(
            text, expectedText, file, { root, m_drive }, {}, false, false);
    }
    AtomicWriteOptions options;
    options.mode = 0644;
    options.faultHook = m_operations.dayFileWriteFaultHook;
    if (!expected) {
        if (auto created = root.create(*relative, text.toUtf8(), options); !created)
            return std::unexpected(Error(created.error()));
        return {};
    }
    // Against the bytes read, so an edit made meanwhile is kept, not merged over.
    const auto written
        = root.compareAndWrite(*relative, ExpectedContent::bytes(*expected), text.toUtf8(), options);
    // File errors pass through unchanged; any other refusal of the compare-and-write becomes
    // invalidDocument.
    if (!written) {
        if (written.error().kind == CompareAndWriteError::Kind::file)
            return std::unexpected(Error(written.error().file));
        return fail(ArchiveError::invalidDocument);
    }
    return {};
}

// Reads the day file, appends what is missing, writes once, then reads again and counts. Pairs
// already present are not added twice, so repeating a merge with the same entries leaves the file
// as it is. The bytes from the first read are handed to writeDay as the expected content.
Result<void> ShortRecordArchiveMaintenance::mergePlainEntries(const Pairs& entries, const QString& day,
    const QString& folder, const RootAccess& root, bool coordinatePlainDocuments) const
{
    if (!ShortRecordArchive::isValidDay(day) || !ShortRecordArchive::isValidTimeEntries(entries))
        return fail(ArchiveError::invalidDocument);
    const QString file
        = ShortRecordArchive::outboxPathURL(folder) + QLatin1Char('/') + day + QStringLiteral(".md");
    const auto originalBytes = readInRoot(root, file);
    if (!originalBytes)
        return std::unexpected(originalBytes.error());
    QString original;
    if (*originalBytes) {
        auto decoded = decodedText(**originalBytes);
        if (!decoded)
            return std::unexpected(decoded.error());
        original = std::move(*decoded);
    }
    // For a missing file this parses empty text, so a new day and an existing one take the same
    // path.
    const auto document = ShortRecordArchive::DailyDocument::make(original);
    if (!document)
        return fail(document.error());
    const auto existingKeys = keysOf(original);
    if (!existingKeys)
        return std::unexpected(existingKeys.error());

    // `existing` counts what the body holds, including blocks appended below; `seen` counts what
    // the caller has asked for so far.
    auto existing = ShortRecordArchive::counts(*existingKeys);
    std::map<ShortRecordArchive::PlainEntryKey, int> seen;
    QString body = document->entryBody();
    bool scheduled = false;
    for (const auto& [time, text] : entries) {
        const ShortRecordArchive::PlainEntryKey key { time, text.trimmed() };
        // With one copy in the file and the same pair passed twice, the first pass compares 1 < 1
        // and adds nothing; the second compares 1 < 2 and appends one block.
        if (existing[key] < ++seen[key]) {
            ++existing[key];
            // The block is built against the body so far, so each append must finish before the
            // next one.
            body += ShortRecordArchive::plainBlock(time, text, body);
            scheduled = true;
        }
    }

    if (scheduled) {
        // A day file in record form stays one: its title is carried over, the body replaced and
        // the update time set. It is written coordinated whatever the caller chose, whereas a
        // plain file follows coordinatePlainDocuments.
        if (const auto& record = document->portable()) {
            const QString markdown
                = record
                      ->updating(record->displayTitle(MarkdownRecord::untitledTitle.toString()), body,
                          QDateTime::currentDateTimeUtc())
                      .markdown();
            if (auto written = writeDay(markdown, *originalBytes, file, root, true); !written)
                return written;
        } else if (auto written = writeDay(body, *originalBytes, file, root, coordinatePlainDocuments);
                   !written) {
            return written;
        }
    }

    // The check runs even when nothing was appended, and on a fresh read rather than on the text
    // just composed.
    const auto after = readDayText(root, file);
    if (!after)
        return std::unexpected(after.error());
    const auto afterKeys = keysOf(*after);
    if (!afterKeys)
        return std::unexpected(afterKeys.error());
    const auto present = ShortRecordArchive::counts(*afterKeys);
    for (const auto& [key, count] : seen) {
        const auto found = present.find(key);
        // More copies than asked for are fine; only a shortfall fails.
        if (found == present.end() || found->second < count)
            return fail(ArchiveError::migrationVerificationFailed);
    }
    return {};
}

Result<void> ShortRecordArchiveMaintenance::mergeDailySourceDocument(
    const QString& text, const QString& day, const QString& folder, const RootAccess& root) const
{
    // The source is parsed before the target is looked at, so a malformed one fails with nothing
    // written.
    const auto document = ShortRecordArchive::DailyDocument::make(text);
    if (!document)
        return fail(document.error());
    const auto entries = ShortRecordArchive::parsePlainDailyDocument(document->entryBody());
    if (!entries)
        return fail(entries.error());
    if (!ShortRecordArchive::isValidDay(day))
        return fail(ArchiveError::invalidDocument);
    const QString file
        = ShortRecordArchive::outboxPathURL(folder) + QLatin1Char('/') + day + QStringLiteral(".md");
    const auto targetBytes = readInRoot(root, file);
    if (!targetBytes)
        return std::unexpected(targetBytes.error());

    // Taken whole where nothing is, so text outside the entries is kept.
    if (!*targetBytes) {
        const bool portable = document->portable().has_value();
        if (auto written = writeDay(text, std::nullopt, file, root, portable || cloudSyncEnabled()); !written)
            return written;
        const auto reread = readDayText(root, file);
        if (!reread)
            return std::unexpected(reread.error());
        // The whole text is compared here, not just the entries, because the copy must also carry
        // whatever stands around them.
        if (*reread != text)
            return fail(ArchiveError::migrationVerificationFailed);
        return {};
    }
    // A record-form source is not split into entries. Against an existing day file it passes only
    // when both texts are equal; otherwise both files stay as they are.
    if (document->portable()) {
        const auto target = decodedText(**targetBytes);
        if (!target)
            return std::unexpected(target.error());
        if (*target != text)
            return fail(ArchiveError::filenameConflict);
        return {};
    }
    if (hasPreamble(document->entryBody()))
        return fail(ArchiveError::filenameConflict);
    Pairs pairs;
    for (const auto& entry : *entries)
        pairs.emplace_back(entry.time, entry.text);
    return mergePlainEntries(pairs, day, folder, root, cloudSyncEnabled());
}

// Runs in three stages: sort every item by kind, copy or merge with verification, then remove the
// sources. Removal comes last, so an error in an earlier stage leaves the source folder complete,
// though the target may already have gained entries.
Result<bool> ShortRecordArchiveMaintenance::mergeGeneratedFolder(
    const QString& source, const QString& target, const RootAccess& root) const
{
    const QString rootPath = root.path();
    const QString from = ShortRecordArchive::outboxPathURL(source);
    const QString into = ShortRecordArchive::outboxPathURL(target);
    if (from == into || !isSafeArchiveFolder(from, rootPath) || !isSafeArchiveFolder(into, rootPath))
        return fail(ArchiveError::unsafePath);
    auto names = m_fileManager.contentsOfDirectory(from);
    if (!names)
        return std::unexpected(Error(names.error()));
    sortByCodePoint(*names);
    QStringList days;
    QStringList copies;
    QStringList finderFiles;
    // All names are classified before the first write, so one subfolder, link or unknown file
    // returns false with both folders untouched.
    for (const QString& name : *names) {
        const ItemKind kind = itemKind(from + QLatin1Char('/') + name);
        if (kind == ItemKind::file && isDayFileName(name))
            days.append(name);
        else if (kind == ItemKind::file && isMigratedCopyName(name))
            copies.append(name);
        else if (kind == ItemKind::file && name == u".DS_Store")
            finderFiles.append(name);
        else
            return false;
    }

    std::vector<MigrationSourceSnapshot> snapshots;
    const auto readSource = [&](const QString& name) -> Result<QByteArray> {
        const auto bytes = readInRoot(root, from + QLatin1Char('/') + name);
        if (!bytes)
            return std::unexpected(bytes.error());
        return bytes->value_or(QByteArray());
    };
    for (const QString& name : days) {
        const auto bytes = readSource(name);
        if (!bytes)
            return std::unexpected(bytes.error());
        const auto text = decodedText(*bytes);
        if (!text)
            return std::unexpected(text.error());
        // The first ten characters of a day file name are the day: "2024-05-01.md" gives
        // "2024-05-01".
        if (auto merged = mergeDailySourceDocument(*text, name.left(10), into, root); !merged)
            return std::unexpected(merged.error());
        snapshots.push_back({ from + QLatin1Char('/') + name, *bytes });
    }
    for (const QString& name : copies) {
        const auto bytes = readSource(name);
        if (!bytes)
            return std::unexpected(bytes.error());
        const auto text = decodedText(*bytes);
        if (!text)
            return std::unexpected(text.error());
        const QString destination = into + QLatin1Char('/') + name;
        const auto existing = readInRoot(root, destination);
        if (!existing)
            return std::unexpected(existing.error());
        // Migrated copies are never merged: an identical one in the target counts as done, a
        // different one stops the merge.
        if (*existing && **existing != *bytes)
            return fail(ArchiveError::filenameConflict);
        if (!*existing) {
            if (auto written = writeDay(*text, std::nullopt, destination, root, cloudSyncEnabled()); !written)
                return std::unexpected(written.error());
        }
        const auto reread = readInRoot(root, destination);
        if (!reread)
            return std::unexpected(reread.error());
        // The copy was written from decoded text, so comparing bytes proves that decoding and
        // encoding gave back the source exactly.
        if (!*reread || **reread != *bytes)
            return fail(ArchiveError::migrationVerificationFailed);
        snapshots.push_back({ from + QLatin1Char('/') + name, *bytes });
    }
    // These are not carried over, just recorded with their bytes so that they can be removed and
    // the folder can become empty.
    for (const QString& name : finderFiles) {
        const auto bytes = readSource(name);
        if (!bytes)
            return std::unexpected(bytes.error());
        snapshots.push_back({ from + QLatin1Char('/') + name, *bytes });
    }
    // The folder is tried only when every source is gone. The outcome is not passed on: true means
    // the contents were merged, not that the folder has disappeared.
    if (permanentlyRemoveMigrationSources(snapshots, rootPath))
        ExecuteSafetyGate::removeEmptyDirectoryPermanently(from, m_fileManager, { rootPath });
    return true;
}

// Hands each file to the gate with the bytes read earlier. A refusal is logged and the loop goes
// on, so one kept source does not hold back the others; a file already missing counts as gone.
bool ShortRecordArchiveMaintenance::permanentlyRemoveMigrationSources(
    const std::vector<MigrationSourceSnapshot>& sources, const QString& root) const
{
    bool allGone = true;
    for (const MigrationSourceSnapshot& source : sources) {
        const auto receipt = ExecuteSafetyGate::removeVerifiedShortRecordMigrationFile(
            source.url, source.contents, root, m_fileManager);
        using Kind = ExecuteSafetyGate::Outcome::Kind;
        if (receipt.outcome.kind == Kind::removed || receipt.outcome.kind == Kind::missing)
            continue;
        allGone = false;
        TROVLOG_ERROR(Trovlog::general, "ShortRecordArchive: preserved migration source %s reason=%{public}s",
            lastComponent(source.url), receipt.reason);
    }
    return allGone;
}

// Which files may go is decided by the expected list alone; their names are not checked here.
// Anything else in the folder, apart from a regular ".DS_Store", returns false before the first
// removal.
bool ShortRecordArchiveMaintenance::removeFolderIfOnlyDailyMarkdown(const QString& folder,
    const QString& root, const std::vector<MigrationSourceSnapshot>& expectedDailyFiles) const
{
    if (!isReadableFolder(folder))
        return false;
    const auto names = m_fileManager.contentsOfDirectory(folder);
    if (!names)
        return false;
    QStringList expected;
    // Both sides are resolved before comparing, so the same file reached through differently
    // spelled paths still matches.
    for (const auto& snapshot : expectedDailyFiles)
        expected.append(CanonicalPath::resolved(snapshot.url));
    std::vector<MigrationSourceSnapshot> sources = expectedDailyFiles;
    for (const QString& name : *names) {
        const QString path = ShortRecordArchive::outboxPathURL(folder) + QLatin1Char('/') + name;
        if (expected.contains(CanonicalPath::resolved(path)))
            continue;
        if (name != u".DS_Store" || itemKind(path) != ItemKind::file)
            return false;
        const auto bytes = m_fileManager.contents(path);
        if (!bytes)
            return false;
        // The bytes just read go along, since the removal step needs the contents of each source
        // as well as its path.
        sources.push_back({ path, *bytes });
    }
    if (!permanentlyRemoveMigrationSources(sources, root))
        return false;
    const auto receipt = ExecuteSafetyGate::removeEmptyDirectoryPermanently(folder, m_fileManager, { root });
    using Kind = ExecuteSafetyGate::Outcome::Kind;
    // A folder that is already missing counts as success.
    return receipt.outcome.kind == Kind::removed || receipt.outcome.kind == Kind::missing;
}

// Parses all legacy documents first, then merges day by day, verifies the whole set and only then
// removes sources. One unreadable or malformed document therefore stops the run before any day
// file is written. An error during the merges can leave earlier days extended, with every source
// still in place.
Result<ShortRecordArchiveMaintenance::Migrated> ShortRecordArchiveMaintenance::migrateLegacyDocuments(
    const RootAccess& root, const QString& destinationFolder, const RootAccess& destinationRoot,
    bool cleanSourceFiles, bool coordinatePlainDocuments) const
{
    const auto documents = legacyDocumentURLs(root.path());
    if (!documents)
        return std::unexpected(documents.error());
    if (documents->isEmpty())
        return Migrated {};

    std::vector<LegacyEntry> collected;
    std::vector<MigrationSourceSnapshot> snapshots;
    int taken = 0;
    for (const QString& path : *documents) {
        const QFileInfo info(path);
        // Without a valid date the time is 0, so such a document loses to any copy dated after
        // 1970.
        const double modifiedAt
            = info.lastModified().isValid() ? info.lastModified().toMSecsSinceEpoch() / 1000.0 : 0;
        const auto bytes = readInRoot(root, path);
        if (!bytes)
            return std::unexpected(bytes.error());
        const QByteArray contents = bytes->value_or(QByteArray());
        const auto text = decodedText(contents);
        if (!text)
            return std::unexpected(text.error());
        const auto entries = parseLegacyDocument(*text, modifiedAt, taken);
        if (!entries)
            return std::unexpected(entries.error());
        // Numbering runs on across documents: after one with 3 entries, numbered 0 to 2, the next
        // starts at 3.
        taken += static_cast<int>(entries->size());
        snapshots.push_back({ path, contents });
        for (const LegacyEntry& entry : *entries) {
            // Entries sharing a hash are versions of one record, and the one from the later
            // modified document wins: "old" from time 100 gives way to "new" from time 200. On
            // equal times the later one read wins. Entries without a hash are all kept.
            const auto same = entry.entryHash ? std::ranges::find_if(collected,
                                  [&](const LegacyEntry& c) { return c.entryHash == entry.entryHash; })
                                              : collected.end();
            if (same == collected.end())
                collected.push_back(entry);
            else if (entry.sourceModifiedAt >= same->sourceModifiedAt)
                *same = entry;
        }
    }
    std::ranges::stable_sort(collected, [](const LegacyEntry& a, const LegacyEntry& b) {
        // Days and times have fixed width, so text order is time order; the source order settles
        // entries with the same second.
        return std::tie(a.day, a.time, a.sourceOrder) < std::tie(b.day, b.time, b.sourceOrder);
    });
    std::map<QString, Pairs> byDay;
    for (const LegacyEntry& entry : collected)
        byDay[entry.day].emplace_back(entry.time, entry.text);
    for (const auto& [day, pairs] : byDay) {
        if (auto merged
            = mergePlainEntries(pairs, day, destinationFolder, destinationRoot, coordinatePlainDocuments);
            !merged)
            return std::unexpected(merged.error());
    }
    // mergePlainEntries has checked each day by itself; this second pass reads all of them again
    // after the last write, just before sources may be removed.
    const auto verified = migrationIsVerified(collected, destinationFolder, destinationRoot);
    if (!verified)
        return std::unexpected(verified.error());
    if (!*verified)
        return fail(ArchiveError::migrationVerificationFailed);
    // A source that could not be removed does not fail the migration, as its entries are already
    // in the day files.
    if (cleanSourceFiles)
        permanentlyRemoveMigrationSources(snapshots, root.path());
    // The count is taken after duplicates were dropped and includes entries the day files already
    // held. The snapshots let a caller that passed cleanSourceFiles as false remove the sources
    // later.
    return Migrated { static_cast<int>(collected.size()), snapshots };
}

// False means a day file lacks a pair; a missing day file is an error instead. Entry texts are
// compared as they stand, which fits because parseLegacyDocument has already trimmed them.
Result<bool> ShortRecordArchiveMaintenance::migrationIsVerified(
    const std::vector<LegacyEntry>& entries, const QString& folder, const RootAccess& root) const
{
    std::map<QString, std::vector<ShortRecordArchive::PlainEntryKey>> byDay;
    for (const LegacyEntry& entry : entries)
        byDay[entry.day].push_back({ entry.time, entry.text });
    for (const auto& [day, keys] : byDay) {
        const QString file
            = ShortRecordArchive::outboxPathURL(folder) + QLatin1Char('/') + day + QStringLiteral(".md");
        const auto bytes = readInRoot(root, file);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (!*bytes)
            return std::unexpected(
                Error(FileError::make(FileErrorCode::NSFileReadNoSuchFileError, file, ENOENT)));
        const auto text = decodedText(**bytes);
        if (!text)
            return std::unexpected(text.error());
        const auto present = keysOf(*text);
        if (!present)
            return std::unexpected(present.error());
        const auto have = ShortRecordArchive::counts(*present);
        // Counted as a multiset: two equal entries need two copies in the day file, so one copy
        // cannot vouch for both.
        for (const auto& [key, count] : ShortRecordArchive::counts(keys)) {
            const auto found = have.find(key);
            if (found == have.end() || found->second < count)
                return false;
        }
    }
    return true;
}

} // namespace velmora
