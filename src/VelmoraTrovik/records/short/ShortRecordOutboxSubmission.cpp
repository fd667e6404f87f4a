// The cloud pass: carries the journal's entries into the records root.
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"

#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QUuid>

namespace velmora {

namespace {

using Journal = ShortRecordOutboxJournal;
using ArchiveError = ShortRecordArchive::ArchiveError;

std::unexpected<Error> fail(ShortRecordOutboxFailure failure)
{
    return std::unexpected(Error(failure));
}

bool isFailure(const Error& error, ShortRecordOutboxFailure failure)
{
    const auto* typed = error.as<ShortRecordOutboxFailure>();
    return typed && *typed == failure;
}

bool isArchiveError(const Error& error, ArchiveError archiveError)
{
    const auto* typed = error.as<ArchiveError>();
    return typed && *typed == archiveError;
}

QString failureKind(const Error& error, bool cloud)
{
    // layoutAmbiguous comes first because its kind is the same for cloud and local. Changed or
    // invalid documents count as conflicts, the rest as failed writes: ambiguousRemote on a local
    // root gives archiveConflict, scopeChanged on a cloud root gives cloudWrite.
    if (isArchiveError(error, ArchiveError::layoutAmbiguous))
        return QStringLiteral("layoutAmbiguous");
    if (isFailure(error, ShortRecordOutboxFailure::ambiguousRemote)
        || isArchiveError(error, ArchiveError::invalidDocument))
        return cloud ? QStringLiteral("cloudConflict") : QStringLiteral("archiveConflict");
    return cloud ? QStringLiteral("cloudWrite") : QStringLiteral("archiveWrite");
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

} // namespace

void ShortRecordOutboxEngine::requestCloud()
{
    // Counted before the early return, so a request that finds a pass running isn't lost. Say a
    // pass starts at generation 4 and two more requests raise it to 6: when it ends, 6 differs
    // from 4 and one new pass serves both.
    ++m_generation;
    if (m_busy || !m_ops.enabled())
        return;
    m_busy = true;
    const qint64 generation = m_generation;

    std::vector<WorkItem> items;
    for (const auto& [key, journal] : m_journals) {
        std::set<QString> days;
        for (const Journal::Entry& entry : journal.entries)
            days.insert(entry.day);
        for (const QString& day : days) {
            bool behind = false;
            for (const Journal::Entry& entry : journal.entries)
                behind = behind || (entry.day == day && entry.localRevision != entry.revision);
            if (behind)
                continue;
            const auto record = journal.days.find(day);
            const Journal::Day* known = record == journal.days.end() ? nullptr : &record->second;
            // A day is due with a submission still open, with nothing confirmed yet, or with an
            // entry whose confirmed revision isn't its present one, such as 1 in the receipt and 2
            // in the journal. Only archivable entries are compared, because a refused one gets no
            // new receipt revision and would keep the day due.
            bool due = !known || known->pending || !known->receipt;
            if (!due) {
                for (const Journal::Entry& entry : archivableEntries(journal, day)) {
                    const auto written = known->receipt->revisions.find(entry.id);
                    due = due || written == known->receipt->revisions.end()
                        || written->second != entry.revision;
                }
            }
            if (due)
                items.push_back(WorkItem { journal.scope, day });
        }
    }
    const bool queued = m_cloud.post(
        [this, items = std::move(items), generation]() mutable { runPass(std::move(items), generation); });
    // No pass will run to clear the flag, so it is cleared here; otherwise later requests would
    // keep returning early.
    if (!queued)
        m_busy = false;
}

void ShortRecordOutboxEngine::runPass(std::vector<WorkItem> items, qint64 generation)
{
    for (const WorkItem& item : items) {
        // The scope may have changed since the items were gathered. Entries of another scope stay
        // in their journal and don't count as a failure; a day that does fail is reported and the
        // next one still gets its turn.
        const auto current = m_ops.scope();
        if (!current || !(*current == item.scope))
            continue;
        if (auto submitted = submit(item.scope, item.day); !submitted) {
            const Error& error = submitted.error();
            const QString kind = failureKind(error, item.scope.cloudEnabled);
            TROVLOG_ERROR(Trovlog::general(),
                "ShortRecordOutbox: submission failed kind=%{public}s domain=%{public}s code=%d "
                "day=%{public}s",
                kind, error.domain(), error.code(), item.day);
            m_ops.diagnose(QStringLiteral("cloud"), error.domain(), error.code());
            m_ops.notify(true, kind, item.scope.cloudEnabled);
        }
    }
    // m_busy and m_generation belong to the local queue, so the end of the pass is handled there.
    // A failed day alone starts no new pass; it waits for the next request.
    m_local.post([this, generation] {
        m_busy = false;
        if (m_generation != generation)
            requestCloud();
    });
}

bool ShortRecordOutboxEngine::uploadAllowed(const Scope& scope) const
{
    // A local scope only has to be the current one. A cloud scope must also carry the same account
    // bytes as the identity the cloud drive reports now; with no identity to compare, the answer
    // is no.
    const auto current = m_ops.scope();
    if (!current || !(*current == scope))
        return false;
    if (!scope.cloudEnabled)
        return true;
    if (!scope.account || !m_ops.cloudDrive.identityData)
        return false;
    const std::optional<QByteArray> identity = m_ops.cloudDrive.identityData();
    return identity && *identity == *scope.account;
}

std::expected<void, Error> ShortRecordOutboxEngine::admit(const Scope& scope) const
{
    // Asked before the file is read, again before the write, and handed to the writer as its
    // validate callback, as the switch, root or account can change in between. A scope that can't
    // be determined returns its own error instead of scopeChanged.
    if (!m_ops.enabled())
        return fail(Failure::scopeChanged);
    const auto current = m_ops.scope();
    if (!current)
        return std::unexpected(current.error());
    if (!(*current == scope) || !uploadAllowed(scope))
        return fail(Failure::scopeChanged);
    return {};
}

std::expected<void, Error> ShortRecordOutboxEngine::submit(const Scope& scope, const QString& day)
{
    if (auto admitted = admit(scope); !admitted)
        return admitted;
    const QString key = scope.key();
    struct Snapshot {
        std::vector<Journal::Entry> selected;
        bool behind = false;
        Journal::Day record;
    };
    // Copies what the pass needs in one step on the local queue, so entries changed later can't
    // mix into this computation. Whether the day is behind is tested again because requestCloud
    // looked at it earlier.
    const std::optional<Snapshot> snapshot = m_local.sync([&]() -> std::optional<Snapshot> {
        const auto found = m_journals.find(key);
        if (found == m_journals.end())
            return std::nullopt;
        Snapshot result;
        for (const Journal::Entry& entry : found->second.entries)
            result.behind = result.behind || (entry.day == day && entry.localRevision != entry.revision);
        result.selected = archivableEntries(found->second, day);
        if (const auto record = found->second.days.find(day); record != found->second.days.end())
            result.record = record->second;
        return result;
    });
    if (!snapshot || snapshot->selected.empty() || snapshot->behind)
        return {};
    const auto language = appLanguageFromString(snapshot->selected.front().languageRaw);
    if (!language)
        return {};
    const Journal::Day& record = snapshot->record;

    const QString root = ShortRecordArchive::outboxPathURL(scope.rootPath);
    QString target;
    // A pending path wins, because that is the file which may already hold the text. A recorded
    // path comes next, so the day stays in its file; a new path is resolved only for a day with
    // neither, in the language of its first selected entry.
    if (record.pending) {
        target = record.pending->path;
    } else if (record.path) {
        target = *record.path;
    } else {
        const auto resolved = ShortRecordArchive::outboxDailyURL(root, day, *language);
        if (!resolved)
            return std::unexpected(resolved.error());
        target = *resolved;
    }
    target = ShortRecordArchive::outboxPathURL(target);
    const auto presentRead = ShortRecordArchive::outboxRead(target, root);
    if (!presentRead)
        return std::unexpected(presentRead.error());
    const std::optional<QString>& present = *presentRead;

    // Confirms `submission` as the day's receipt if it is still the pending one.
    const auto confirm = [&](const Journal::Submission& submission) -> std::expected<void, Error> {
        return m_local.sync([&]() -> std::expected<void, Error> {
            const auto found = m_journals.find(key);
            if (found == m_journals.end())
                return fail(Failure::ambiguousRemote);
            Journal journal = found->second;
            // The id must still match, so the receipt of one submission can't be stored for
            // another. Receipt and pending change in one persist.
            const auto day_ = journal.days.find(day);
            if (day_ == journal.days.end() || !day_->second.pending
                || day_->second.pending->id != submission.id)
                return fail(Failure::ambiguousRemote);
            day_->second.receipt = submission.receipt;
            day_->second.pending.reset();
            return persist(journal);
        });
    };

    std::optional<Journal::Submission> submission = record.pending;
    std::optional<QUuid> replacing;
    std::optional<Journal::Receipt> base = record.receipt;
    // With before "A" and document "AB": a file still at "A" skips this block and the same
    // submission is sent again; "AB" is confirmed without writing; "ABC" leads to a new submission
    // on base "AB"; "X" is refused.
    if (submission && !sameText(present, submission->before)) {
        // Written before a crash took the confirmation away.
        if (present && *present == submission->receipt.document)
            return confirm(*submission);
        // Written, then added to after its end: what it wrote is the base to
        // edit on.
        if (!present || !present->startsWith(submission->receipt.document)) {
            // Written and then edited, or never written while someone else
            // wrote: the file cannot tell which, and computing again could
            // add the day's entries a second time. Left alone and reported
            // at every pass.
            return fail(Failure::ambiguousRemote);
        }
        base = submission->receipt;
        replacing = submission->id;
        submission.reset();
    }

    if (!submission) {
        // A day that was written before but whose file is gone is reported, not created anew from
        // the journal.
        if (base && !present)
            return fail(Failure::ambiguousRemote);
        const QString start = present.value_or(QString());
        const QString receiptDocument = base ? base->document : start;
        Journal::Receipt receipt = base.value_or(Journal::Receipt {});
        const QDateTime now = m_ops.now();

        // Trial run for entries that were written and have changed since: each recorded text is
        // applied at its recorded locator in the file as read, and only success or failure counts.
        // An error returns before anything is journalled or written.
        for (const Journal::Entry& entry : snapshot->selected) {
            const auto written = receipt.revisions.find(entry.id);
            if (written == receipt.revisions.end() || written->second == entry.revision)
                continue;
            const auto locator = receipt.locators.find(entry.id);
            if (locator == receipt.locators.end())
                return fail(Failure::ambiguousRemote);
            const auto checked = ShortRecordArchive::outboxApply(
                locator->second.text, entry.time, start, locator->second, receiptDocument, now);
            if (!checked)
                return std::unexpected(Error(checked.error()));
        }
        QString current = start;
        bool changed = false;
        for (const Journal::Entry& entry : snapshot->selected) {
            const auto written = receipt.revisions.find(entry.id);
            if (written != receipt.revisions.end() && written->second == entry.revision)
                continue;
            const auto locator = receipt.locators.find(entry.id);
            const bool located = locator != receipt.locators.end();
            // Edits build on one another, so current also stands in for the receipt's document,
            // which no longer matches after the first edit. If A went from revision 1 to 2 and B
            // is new and follows it, A is applied at its locator, then B without one to the
            // result.
            const auto applied = ShortRecordArchive::outboxApply(entry.text, entry.time, current,
                located ? std::optional(locator->second) : std::nullopt,
                located ? std::optional(current) : std::nullopt, now);
            if (!applied)
                return std::unexpected(Error(applied.error()));
            current = applied->markdown;
            receipt.locators[entry.id] = applied->locator;
            receipt.revisions[entry.id] = entry.revision;
            changed = true;
        }
        receipt.document = current;
        Journal::Submission fresh { QUuid::createUuid(), target, present, receipt };

        // The submission must be on record before the file is touched. After a crash the next pass
        // compares the file with before and document to learn whether the write happened; without
        // the record it could take the entries as new.
        const auto recorded = m_local.sync([&]() -> std::expected<void, Error> {
            const auto found = m_journals.find(key);
            if (found == m_journals.end())
                return fail(Failure::invalidJournal);
            Journal journal = found->second;
            Journal::Day& day_ = journal.days[day];
            const std::optional<QUuid> pendingID
                = day_.pending ? std::optional(day_.pending->id) : std::nullopt;
            // A first submission expects none pending, and a replacement expects exactly the id it
            // read earlier; anything else means the journal changed meanwhile, and its record
            // isn't overwritten.
            if (pendingID != replacing)
                return fail(Failure::ambiguousRemote);
            day_.path = target;
            if (!changed && present) {
                // Nothing to write: the file already shows every entry.
                day_.pending.reset();
                day_.receipt = receipt;
            } else {
                day_.pending = fresh;
            }
            return persist(journal);
        });
        if (!recorded)
            return recorded;
        if (!changed && present)
            return {};
        submission = std::move(fresh);
    }

    // If this check or the write fails, the submission is still pending in the journal, and a
    // later pass takes it up from there.
    if (auto admitted = admit(scope); !admitted)
        return admitted;
    if (!m_ops.rootAccess)
        return fail(Failure::scopeChanged);
    const auto access = m_ops.rootAccess(root);
    if (!access)
        return std::unexpected(access.error());
    const ShortRecordArchive::RecordsRoot records { **access, m_ops.cloudDrive };
    const auto written = m_ops.writer(submission->receipt.document, submission->before,
        ShortRecordArchive::outboxPathURL(submission->path), root, records,
        [this, scope] { return admit(scope); });
    if (!written)
        return written;
    // If the confirmation is lost, the pending record remains, and a later pass that finds the
    // file equal to document confirms it without writing again.
    return confirm(*submission);
}

} // namespace velmora
