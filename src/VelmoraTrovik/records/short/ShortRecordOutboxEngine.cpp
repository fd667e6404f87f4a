/*
 * Journals text entries per scope on disk, projects them into a working copy of day files, then
 * requests a cloud pass. The enqueue calls post a step to the m_local executor, and the purge,
 * query and remap calls run synchronously on it, so the journal maps are handled there without a
 * lock. A step loads the journals on first use, persists its change, rebuilds the affected day
 * through project and calls requestCloud last. That order matters: once an entry is journalled, a
 * failed projection can be repeated from the journal by a reconcile.
 */
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>

#include <semaphore>

#include <sys/stat.h>

namespace velmora {

namespace {

using Journal = ShortRecordOutboxJournal;

std::unexpected<Error> fail(ShortRecordOutboxFailure failure)
{
    return std::unexpected(Error(failure));
}

// Looks at the item itself through lstat, so a dangling link counts as present and load goes on to
// validate its path instead of skipping it. Any lstat failure reads as absent.
bool existsAsItem(const QString& path)
{
    struct stat info { };
    return ::lstat(PosixFile::encode(path).constData(), &info) == 0;
}

// Folders of the outbox are the user's alone; an existing one is left as
// it is.
std::expected<void, Error> makePrivateFolder(const QString& path)
{
    // mkdir makes one level and fails when the parent is missing, so callers must pass folders
    // from the outermost inwards.
    if (::mkdir(PosixFile::encode(path).constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(Error(FileError::posix(errno, path)));
    return {};
}

// Waits for everything posted to `executor` before now, until `deadline`.
bool drainUntil(SerialExecutor& executor, std::chrono::steady_clock::time_point deadline)
{
    // Shared with the posted lambda, because the wait may give up at the deadline and return
    // before the lambda has run.
    auto done = std::make_shared<std::binary_semaphore>(0);
    // A refused marker would never be released, so there is nothing to wait for and the executor
    // counts as drained.
    if (!executor.post([done] { done->release(); }))
        return true;
    return done->try_acquire_until(deadline);
}

} // namespace

// The folder path is built from m_ops, since the operations parameter has already been moved from.
// m_ops must therefore stay declared ahead of m_directory in the class, as members are initialised
// in declaration order.
ShortRecordOutboxEngine::ShortRecordOutboxEngine(Operations operations, GateFileManager& gate)
    : m_ops(std::move(operations))
    , m_gate(gate)
    , m_directory(
          ShortRecordArchive::outboxPathURL(m_ops.dataFolder + QStringLiteral("/short-record-outbox/v1")))
{
}

ShortRecordOutboxEngine::~ShortRecordOutboxEngine() = default;

// The working copy lies beside the scope's journal.json under the same key folder, so purgeScope
// removes both by deleting that one folder.
QString ShortRecordOutboxEngine::workingRoot(const Scope& scope) const
{
    return m_directory + QLatin1Char('/') + scope.key() + QStringLiteral("/working");
}

// --- Journals on disk ---

std::expected<void, Error> ShortRecordOutboxEngine::load()
{
    // Set only when a load completes. After an unreadable outbox folder it stays false, and the
    // next step tries again.
    if (m_loaded)
        return {};
    // No folder simply means an empty outbox; persist creates it with the first journal.
    if (!existsAsItem(m_directory)) {
        m_loaded = true;
        return {};
    }
    QDir folder(m_directory);
    // entryList gives an empty list for a folder it cannot read. Without this check that would
    // pass for an outbox with no journals, and the next persist could replace a journal that was
    // never loaded.
    if (!folder.isReadable())
        return std::unexpected(Error(FileError::posix(EACCES, m_directory)));
    // Hidden and System widen the listing to dot folders and dangling links, so odd children are
    // examined too rather than silently passed over.
    const QStringList children
        = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    std::map<QString, Journal> loaded;
    // Keys whose journal.json is still in place but was not accepted. persist refuses to write for
    // them, which keeps the file on disk from being replaced by a journal that lacks its entries.
    std::set<QString> blocked;
    for (const QString& child : children) {
        const QString candidate = ShortRecordArchive::outboxPathURL(
            m_directory + QLatin1Char('/') + child + QStringLiteral("/journal.json"));
        if (!existsAsItem(candidate))
            continue;
        const auto validated = ShortRecordArchive::outboxValidatedPath(candidate, m_directory, false);
        if (!validated) {
            // A journal reached through a link is never read nor moved.
            TROVLOG_ERROR(
                Trovlog::general(), "ShortRecordOutbox: journal skipped, unsafe path %s", candidate);
            m_ops.diagnose(QStringLiteral("local"), validated.error().domain(), validated.error().code());
            blocked.insert(child);
            continue;
        }
        // A failed read and a failed decode end in the same error value, so both take the
        // move-aside path below.
        const auto bytes = PosixFile::readFile(*validated);
        std::expected<Journal, Error> journal = bytes
            ? Journal::decode(*bytes)
            : std::expected<Journal, Error>(std::unexpected(Error(bytes.error())));
        if (journal) {
            std::set<QString> ids;
            bool unique = true;
            for (const Journal::Entry& entry : journal->entries)
                unique = ids.insert(entry.id).second && unique;
            // The folder name must equal the key of the scope inside, because persist derives the
            // folder from that key and would otherwise write the journal elsewhere. Ids must be
            // unique because entries are looked up by id alone.
            if (journal->schema != Journal::kSchema || child != journal->scope.key() || !unique)
                journal = fail(Failure::invalidJournal);
        }
        if (!journal) {
            moveAside(child, journal.error());
            // Still present means the move failed, so the key is blocked. After a successful move
            // the key stays free and the next append starts a new journal there.
            if (existsAsItem(candidate))
                blocked.insert(child);
            continue;
        }
        loaded.emplace(child, std::move(*journal));
    }
    m_journals = std::move(loaded);
    m_blocked = std::move(blocked);
    m_loaded = true;
    return {};
}

// The outcome of the move is only logged here; load finds out by checking whether the journal is
// still in place.
void ShortRecordOutboxEngine::moveAside(const QString& child, const Error& why)
{
    const QString scopeFolder = m_directory + QLatin1Char('/') + child;
    m_ops.diagnose(QStringLiteral("local"), why.domain(), why.code());
    const auto moved = AtomicRename::moveAsideUnreadable(scopeFolder + QStringLiteral("/journal.json"));
    if (moved) {
        TROVLOG_WARNING(Trovlog::general(),
            "ShortRecordOutbox: unreadable journal moved aside domain=%{public}s code=%d to=%s", why.domain(),
            why.code(), *moved);
    } else {
        TROVLOG_ERROR(Trovlog::general(),
            "ShortRecordOutbox: unreadable journal kept in place domain=%{public}s code=%d path=%s",
            why.domain(), why.code(), scopeFolder);
    }
}

// Takes the whole journal and replaces the stored one, in memory and on disk. Callers change a
// copy and hand it in, and must not hold references into m_journals[key] across the call, since
// the assignment replaces its entries.
std::expected<void, Error> ShortRecordOutboxEngine::persist(const Journal& journal)
{
    const QString key = journal.scope.key();
    // Memory takes the change ahead of the disk. If the write below fails, later steps in this run
    // still find the entry, and projecting its day tries to write the journal again.
    m_journals[key] = journal;
    if (m_blocked.contains(key))
        return fail(Failure::invalidJournal);
    const QString outboxParent
        = ShortRecordArchive::outboxPathURL(m_ops.dataFolder + QStringLiteral("/short-record-outbox"));
    // Ordered from parent to child, as makePrivateFolder creates a single level.
    for (const QString& folder : { ShortRecordArchive::outboxPathURL(m_ops.dataFolder), outboxParent,
             m_directory, m_directory + QLatin1Char('/') + key }) {
        if (auto made = makePrivateFolder(folder); !made)
            return made;
    }
    const auto path = ShortRecordArchive::outboxValidatedPath(
        m_directory + QLatin1Char('/') + key + QStringLiteral("/journal.json"), m_directory, true);
    if (!path)
        return std::unexpected(path.error());
    // Staged 0600, synced, renamed over, and the folder synced.
    if (auto written = AtomicFile::replace(*path, journal.encoded()); !written)
        return std::unexpected(Error(written.error()));
    m_journals[key] = journal;
    return {};
}

// --- Reporting ---

void ShortRecordOutboxEngine::reportLocal(const Error& error, bool withDiagnose)
{
    TROVLOG_ERROR(Trovlog::general(), "ShortRecordOutbox: local failure domain=%{public}s code=%d",
        error.domain(), error.code());
    // The notification below is sent either way; reconcileStep passes false so that its failing
    // days are logged and notified without a diagnosis for each.
    if (withDiagnose)
        m_ops.diagnose(QStringLiteral("local"), error.domain(), error.code());
    m_ops.notify(false, QStringLiteral("localWrite"), false);
}

// Picks the day's entries that can be written, in journal order. A refused entry is left out of
// the result but stays in the journal.
std::vector<Journal::Entry> ShortRecordOutboxEngine::archivableEntries(
    const Journal& journal, const QString& day)
{
    std::vector<Journal::Entry> result;
    for (const Journal::Entry& entry : journal.entries) {
        if (entry.day != day)
            continue;
        // appendStep and replaceStep check new text already, but journals read from disk arrive
        // unchecked. One bad entry would make outboxApply fail in project and hold back the whole
        // day.
        if (const auto checked = ShortRecordArchive::checkArchivableEntry(entry.text, entry.time); !checked) {
            // The insertion succeeds once per scope key and entry id, so a refused entry is
            // reported once in the engine's lifetime, not at each projection.
            if (m_reportedRefusals.emplace(journal.scope.key(), entry.id).second) {
                TROVLOG_ERROR(
                    Trovlog::general(), "ShortRecordOutbox: entry left out of its day, id=%s", entry.id);
                m_ops.diagnose(
                    QStringLiteral("local"), errorDomain(checked.error()), errorCode(checked.error()));
            }
            continue;
        }
        result.push_back(entry);
    }
    return result;
}

std::optional<QString> ShortRecordOutboxEngine::journalKeyHolding(const QString& entryID)
{
    // Collects every holder instead of stopping at the first, so that an id claimed twice is
    // noticed.
    std::vector<QString> holders;
    for (const auto& [key, journal] : m_journals) {
        if (journal.entry(entryID))
            holders.push_back(key);
    }
    if (holders.empty())
        return std::nullopt;
    if (holders.size() == 1)
        return holders.front();
    // Two journals claim the entry: keep archiving with the current scope's.
    const Error duplicate(Failure::invalidJournal);
    TROVLOG_ERROR(Trovlog::general(), "ShortRecordOutbox: entry id=%s in %d journals", entryID,
        static_cast<int>(holders.size()));
    m_ops.diagnose(QStringLiteral("local"), duplicate.domain(), duplicate.code());
    // With holders A and B and a current scope of B, B is chosen. If the current scope is unknown
    // or holds neither, the first holder found is used.
    if (const auto current = m_ops.scope()) {
        const QString key = current->key();
        if (std::ranges::find(holders, key) != holders.end())
            return key;
    }
    return holders.front();
}

// --- Requests ---

void ShortRecordOutboxEngine::enqueueAppend(const QString& text, const QString& entryID,
    const QDateTime& createdAt, AppLanguage language, TextKind kind, const QTimeZone& timeZone)
{
    if (!m_ops.enabled())
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Resolved at the time of the call, so a scope change while the step waits in the queue does
    // not send the entry elsewhere. An error travels along and is judged in appendStep.
    std::expected<Scope, Error> scope = m_ops.scope();
    // Day and time both come from createdAt in the given zone: 23:30:00 UTC on 1 March in a zone
    // two hours ahead gives day 2 March and time 01:30:00.
    Journal::Entry entry { entryID,
        ShortRecordArchive::formattedDate(createdAt, timeZone, QStringLiteral("yyyy-MM-dd")),
        ShortRecordArchive::formattedDate(createdAt, timeZone, QStringLiteral("HH:mm:ss")),
        QString::fromUtf8(timeZone.id()), toString(language), trimmed, toString(kind), 1, 0 };
    m_local.post([this, entry = std::move(entry), scope = std::move(scope)]() mutable {
        appendStep(std::move(entry), std::move(scope));
    });
}

void ShortRecordOutboxEngine::appendStep(Journal::Entry entry, std::expected<Scope, Error> scope)
{
    // Checked again because the setting may have changed between posting and running.
    if (!m_ops.enabled())
        return;
    if (auto loaded = load(); !loaded)
        return reportLocal(loaded.error());
    // An id that is already journalled is not added twice. The stored entry stands, the new text
    // is ignored, and its day is projected again in the scope that holds it.
    std::optional<QString> key = journalKeyHolding(entry.id);
    Scope target;
    if (key) {
        target = m_journals.at(*key).scope;
    } else {
        // A scope error matters only for a new entry; a known one uses the scope of its journal.
        if (!scope)
            return reportLocal(scope.error());
        target = *scope;
        // Refused here, before it is journalled, so it never stops its day.
        if (const auto checked = ShortRecordArchive::checkArchivableEntry(entry.text, entry.time); !checked)
            return reportLocal(Error(checked.error()));
        const QString newKey = target.key();
        Journal journal = m_journals.contains(newKey) ? m_journals.at(newKey)
                                                      : Journal { Journal::kSchema, target, {}, {} };
        journal.entries.push_back(entry);
        if (auto persisted = persist(journal); !persisted)
            return reportLocal(persisted.error());
        key = newKey;
    }
    // Read from the stored entry, since a repeated id may come with a createdAt that falls on
    // another day.
    const QString day = m_journals.at(*key).entry(entry.id)->day;
    if (auto projected = project(target, day); !projected)
        return reportLocal(projected.error());
    requestCloud();
}

void ShortRecordOutboxEngine::enqueueReplace(const QString& text, const QString& entryID, TextKind kind)
{
    if (!m_ops.enabled() || text.trimmed().isEmpty())
        return;
    m_local.post([this, text, entryID, kind] { replaceStep(text, entryID, kind); });
}

void ShortRecordOutboxEngine::replaceStep(const QString& text, const QString& entryID, TextKind kind)
{
    if (!m_ops.enabled())
        return;
    if (auto loaded = load(); !loaded)
        return reportLocal(loaded.error());
    const std::optional<QString> key = journalKeyHolding(entryID);
    if (!key)
        return reportLocal(Error(Failure::unknownEntry));
    Journal journal = m_journals.at(*key);
    Journal::Entry* entry = journal.entry(entryID);
    const QString trimmed = text.trimmed();
    // Unchanged text skips the journal write but still projects, which restores a missing or
    // differing day file.
    if (trimmed != entry->text) {
        if (const auto checked = ShortRecordArchive::checkArchivableEntry(trimmed, entry->time); !checked)
            return reportLocal(Error(checked.error()));
        entry->text = trimmed;
        entry->kind = toString(kind);
        // A revision ahead of localRevision marks text not yet projected. If both are 3, this
        // makes the revision 4, and project sets localRevision to 4 once the day file is written.
        ++entry->revision;
        if (auto persisted = persist(journal); !persisted)
            return reportLocal(persisted.error());
    }
    if (auto projected = project(journal.scope, entry->day); !projected)
        return reportLocal(projected.error());
    requestCloud();
}

void ShortRecordOutboxEngine::enqueueReconcile()
{
    m_local.post([this] { reconcileStep(); });
}

void ShortRecordOutboxEngine::reconcileStep()
{
    if (!m_ops.enabled())
        return;
    if (auto loaded = load(); !loaded)
        return reportLocal(loaded.error());
    const auto scope = m_ops.scope();
    if (!scope)
        return reportLocal(scope.error());
    if (const auto found = m_journals.find(scope->key()); found != m_journals.end()) {
        // Days are copied out first because project ends in persist, which assigns over the
        // journal that found refers to; looping over its entries meanwhile would use dead
        // references. The set also projects each day once.
        std::set<QString> days;
        for (const Journal::Entry& entry : found->second.entries)
            days.insert(entry.day);
        for (const QString& day : days) {
            // A failing day is reported and the loop goes on, so it does not hold back the others.
            if (auto projected = project(*scope, day); !projected)
                reportLocal(projected.error(), false);
        }
    }
    requestCloud();
}

// --- The working copy ---

std::expected<void, Error> ShortRecordOutboxEngine::project(const Scope& scope, const QString& day)
{
    const auto found = m_journals.find(scope.key());
    if (found == m_journals.end())
        return {};
    Journal journal = found->second;
    // Rebuilds the day from the journal rather than appending to the file, so repeating the
    // projection gives the same entries.
    const std::vector<Journal::Entry> selected = archivableEntries(journal, day);
    bool any = false;
    for (const Journal::Entry& entry : journal.entries)
        any = any || entry.day == day;
    if (!any)
        return {};
    // The day's first journalled entry sets the language, even if that entry is refused, so later
    // entries in another language still go to the same file.
    const auto* first = [&]() -> const Journal::Entry* {
        for (const Journal::Entry& entry : journal.entries) {
            if (entry.day == day)
                return &entry;
        }
        return nullptr;
    }();
    const auto language = appLanguageFromString(first->languageRaw);
    if (!language)
        return {};

    // Entries at 09:00:00 with text a and 10:00:00 with text b: the first block is 16 characters
    // ending in one line feed, the second adds one more as separator and its own 16, making 33.
    QString built;
    for (const Journal::Entry& entry : selected) {
        const auto applied = ShortRecordArchive::outboxApply(
            entry.text, entry.time, built, std::nullopt, std::nullopt, m_ops.now());
        if (!applied)
            return std::unexpected(Error(applied.error()));
        built = applied->markdown;
    }
    if (!selected.empty()) {
        const QString root = workingRoot(scope);
        const auto file = ShortRecordArchive::outboxDailyURL(root, day, *language);
        if (!file)
            return std::unexpected(file.error());
        const QString path = ShortRecordArchive::outboxPathURL(*file);
        const auto present = ShortRecordArchive::outboxRead(path, root);
        if (!present)
            return std::unexpected(present.error());
        // An identical file is not rewritten. Otherwise the text just read, or nothing for a new
        // file, is passed to the writer along with the new text.
        if (!*present || **present != built) {
            if (auto written = m_ops.writer(
                    built, *present, path, root, std::nullopt, [] { return std::expected<void, Error>(); });
                !written)
                return written;
        }
    }
    // Runs after the file is written, so a stop in between leaves localRevision behind and the
    // projection can be repeated. Refused entries of the day are marked as well.
    for (Journal::Entry& entry : journal.entries) {
        if (entry.day == day)
            entry.localRevision = entry.revision;
    }
    return persist(journal);
}

// --- Quit, purge and folder queries ---

void ShortRecordOutboxEngine::flushWritesForQuit()
{
    // One deadline covers all the waits below, so the rounds together stay within flushBound.
    const auto deadline = std::chrono::steady_clock::now() + m_ops.flushBound;
    if (!drainUntil(m_local, deadline))
        return;
    // Asked after the local queue has drained, so journal and working copy are dealt with first.
    // With a cloud scope, or none, the m_cloud queue is not waited for.
    const auto scope = m_ops.scope();
    if (!scope || scope->cloudEnabled)
        return;
    // Work on one executor can post to the other, so a single drain of each may not be enough. The
    // rounds repeat until m_busy, read on m_local, is false or time runs out.
    while (true) {
        if (!drainUntil(m_local, deadline) || !drainUntil(m_cloud, deadline))
            return;
        // Both values are shared with the lambda because a timed-out wait returns while the lambda
        // may still be queued.
        auto busy = std::make_shared<std::atomic<bool>>(true);
        auto done = std::make_shared<std::binary_semaphore>(0);
        if (!m_local.post([this, busy, done] {
                busy->store(m_busy);
                done->release();
            }))
            return;
        if (!done->try_acquire_until(deadline))
            return;
        if (!busy->load())
            return;
    }
}

namespace {

QString normalizedRoot(const QString& path)
{
    return ShortRecordArchive::outboxPathURL(path);
}

} // namespace

void ShortRecordOutboxEngine::purgeScope(const QString& root)
{
    const QString rootPath = normalizedRoot(root);
    // Appends queued before the purge must land first; run afterwards, they would bring the
    // removed journal back.
    m_local.drain();
    const auto current = m_ops.scope();
    if (!current || !current->cloudEnabled)
        m_cloud.drain();
    m_local.sync([&] {
        (void)load();
        // Built from the path alone, so this scope's folder is removed even when its journal was
        // blocked and is missing from m_journals.
        std::vector<Scope> candidates { Scope { rootPath, std::nullopt, false } };
        if (current && normalizedRoot(current->rootPath) == rootPath)
            candidates.push_back(*current);
        for (const auto& [key, journal] : m_journals) {
            if (normalizedRoot(journal.scope.rootPath) == rootPath)
                candidates.push_back(journal.scope);
        }
        // The same key can come from the plain root, the current scope and a journal; it is
        // removed once. Candidates are copies, so erasing from m_journals here is harmless to the
        // loop.
        std::set<QString> handled;
        for (const Scope& candidate : candidates) {
            const QString key = candidate.key();
            if (!handled.insert(key).second)
                continue;
            m_journals.erase(key);
            m_blocked.erase(key);
            // The gate publishes its own receipt.
            (void)ExecuteSafetyGate::removePermanently(m_directory + QLatin1Char('/') + key, m_gate,
                std::nullopt, std::nullopt, std::nullopt, QStringList { m_directory });
        }
        ++m_generation;
    });
}

bool ShortRecordOutboxEngine::hasPendingSubmission(const QString& root, const QString& folder)
{
    const QString rootPath = normalizedRoot(root);
    // The trailing slash keeps the match to whole folder names: /r/a matches /r/a/x but not
    // /r/ab/x.
    const QString prefix = normalizedRoot(folder) + QLatin1Char('/');
    return m_local.sync([&] {
        (void)load();
        for (const auto& [key, journal] : m_journals) {
            if (normalizedRoot(journal.scope.rootPath) != rootPath)
                continue;
            for (const auto& [name, day] : journal.days) {
                if (day.pending && normalizedRoot(day.pending->path).startsWith(prefix))
                    return true;
            }
        }
        return false;
    });
}

void ShortRecordOutboxEngine::remapMergedFolder(const QString& root, const QString& from, const QString& to)
{
    const QString rootPath = normalizedRoot(root);
    const QString sourcePrefix = normalizedRoot(from) + QLatin1Char('/');
    const QString target = normalizedRoot(to);
    if (sourcePrefix == target + QLatin1Char('/'))
        return;
    m_local.sync([&] {
        (void)load();
        // Collected first, because persist writes into the m_journals map that is being walked.
        std::vector<Journal> changed;
        for (const auto& [key, journal] : m_journals) {
            if (normalizedRoot(journal.scope.rootPath) != rootPath)
                continue;
            Journal updated = journal;
            bool any = false;
            for (auto& [name, day] : updated.days) {
                // A day with a pending submission keeps its recorded path.
                if (day.pending || !day.path)
                    continue;
                const QString path = normalizedRoot(*day.path);
                if (!path.startsWith(sourcePrefix))
                    continue;
                // Only files directly in the merged folder move: from /r/a to /r/b, /r/a/x becomes
                // /r/b/x, while /r/a/sub/x keeps its path.
                const QString rest = path.mid(sourcePrefix.size());
                if (rest.isEmpty() || rest.contains(QLatin1Char('/')))
                    continue;
                const QString moved = target + QLatin1Char('/') + rest;
                if (moved != *day.path) {
                    day.path = moved;
                    any = true;
                }
            }
            if (any)
                changed.push_back(std::move(updated));
        }
        for (const Journal& journal : changed)
            (void)persist(journal);
    });
}

} // namespace velmora
