/*
 * Changes the stored keyword rules and loads the list of candidate keywords. change() and undo()
 * each hand saveRules() a way to produce the new rules and a step to run once they are stored;
 * deleteKeyword() goes through change(), and deleteSelectedKeyword() starts it as a background
 * job. m_saving is the shared gate: it is set before the first wait and holds until the rebuild
 * has ended. After each wait the code checks that the model still exists before touching its
 * members.
 */
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"

#include "VelmoraTrovik/museum/model/MuseumRulesEdits.h"

#include "VelmoraBase/concurrency/RunBlocking.h"

#include <QPointer>

namespace velmora {

namespace {

// How many earlier rule sets the undo list keeps.
constexpr qsizetype kUndoDepth = 20;

MuseumOptionalMessage message(MuseumL10n::Key key)
{
    return MuseumMessage { key, {} };
}

} // namespace

QCoro::Task<> DiziRedizoModel::saveRules(std::function<std::optional<MuseumRules>()> prepare,
    MuseumL10n::Key failure, std::function<void()> saved)
{
    publish(m_saving, true, &DiziRedizoModel::savingChanged);
    QPointer<DiziRedizoModel> self(this);
    // Uses `this` unguarded, so call it only where the model is known to be alive, after the
    // `self` check that follows a wait.
    const auto finish = [this] {
        publish(m_saving, false, &DiziRedizoModel::savingChanged);
        releaseIdleContent();
    };
    if (m_refreshTask) {
        // A copy, since m_refreshTask may be reset or replaced while this coroutine is suspended.
        const TaskHandle refresh = *m_refreshTask;
        co_await refresh.finished();
        if (!self)
            co_return;
    }
    std::optional<MuseumRules> rules = prepare();
    if (!rules) {
        finish();
        co_return;
    }
    // Copied into the coroutine's own frame so that the callable outlives the model if that is
    // destroyed during the save.
    auto update = m_store.update;
    const Result<MuseumSnapshot> stored = co_await update(std::move(*rules));
    if (!self)
        co_return;
    // On failure m_snapshot stays as it was and `saved` never runs, so the undo list is unchanged
    // too.
    if (!stored) {
        publish(m_error, message(failure), &DiziRedizoModel::errorChanged);
        finish();
        co_return;
    }
    m_snapshot = *stored;
    Q_EMIT snapshotChanged();
    saved();
    co_await rebuild(false);
    if (!self)
        co_return;
    finish();
}

QCoro::Task<> DiziRedizoModel::change(RulesEdit edit)
{
    // One writer of the rules at a time; a second edit is dropped.
    if (m_saving)
        co_return;
    // Lives in this coroutine's frame, which both lambdas refer to; that holds because saveRules()
    // is awaited here and not started on its own.
    MuseumRules previous;
    // The edit applies to the rules as they are once a refresh under way ended.
    const auto prepare = [&]() -> std::optional<MuseumRules> {
        if (!m_loadedSnapshot) {
            publish(m_error, message(MuseumL10n::Key::notLoadedError), &DiziRedizoModel::errorChanged);
            return std::nullopt;
        }
        previous = m_snapshot.rules;
        MuseumRules edited = previous;
        edit(edited);
        return edited;
    };
    const auto saved = [&] {
        publish(m_error, MuseumOptionalMessage(), &DiziRedizoModel::errorChanged);
        m_undoRules.push_back(previous);
        // Drops from the front, the oldest first: with 21 entries it removes 21 - 20 = 1.
        if (m_undoRules.size() > kUndoDepth)
            m_undoRules.remove(0, m_undoRules.size() - kUndoDepth);
        Q_EMIT undoRulesChanged();
    };
    co_await saveRules(prepare, MuseumL10n::Key::keywordSaveError, saved);
}

QCoro::Task<> DiziRedizoModel::undo()
{
    if (m_saving || m_undoRules.isEmpty())
        co_return;
    // Each entry is a whole rule set, so undoing stores it as it stands. The entry leaves the list
    // only after a successful save, so a failed undo can be repeated.
    const MuseumRules last = m_undoRules.last();
    const auto saved = [this] {
        m_undoRules.removeLast();
        Q_EMIT undoRulesChanged();
        publish(m_deletedKeywordNotice, MuseumOptionalString(), &DiziRedizoModel::deletedKeywordNoticeChanged);
    };
    co_await saveRules([&] { return std::optional(last); }, MuseumL10n::Key::undoError, saved);
}

QCoro::Task<> DiziRedizoModel::deleteKeyword(const QString& keywordID)
{
    // The parameter is a reference that may dangle once the coroutine suspends, so the id is
    // copied first.
    const QString id = keywordID;
    std::optional<MuseumKeyword> deleted;
    for (const MuseumKeyword& keyword : m_snapshot.rules.keywords) {
        if (keyword.id == id) {
            deleted = keyword;
            break;
        }
    }
    if (!deleted)
        co_return;
    // The selection and the path start hold node ids with the "k:" prefix, while the reading topic
    // holds the bare keyword id.
    const QString node = QStringLiteral("k:") + id;
    if (m_selectedID == node || m_readingTopicID == id)
        select(std::nullopt);
    if (m_pathStart == node)
        publish(m_pathStart, MuseumOptionalString(), &DiziRedizoModel::pathStartChanged);
    QPointer<DiziRedizoModel> self(this);
    co_await change(MuseumRulesEdits::deleteKeyword(id));
    if (!self)
        co_return;
    // change() reports no outcome, and a dropped or failed edit leaves the keyword in the
    // snapshot. The notice appears only when it is really gone.
    const bool stillThere = std::any_of(m_snapshot.rules.keywords.cbegin(), m_snapshot.rules.keywords.cend(),
        [&](const MuseumKeyword& keyword) { return keyword.id == id; });
    if (!stillThere)
        publish(m_deletedKeywordNotice, MuseumOptionalString(deleted->name),
            &DiziRedizoModel::deletedKeywordNoticeChanged);
}

void DiziRedizoModel::clearDeletedKeywordNotice()
{
    publish(m_deletedKeywordNotice, MuseumOptionalString(), &DiziRedizoModel::deletedKeywordNoticeChanged);
}

void DiziRedizoModel::deleteSelectedKeyword()
{
    // The topic being read takes precedence over the selection. A selected "k:abc" gives "abc";
    // nodes of other kinds give nothing.
    MuseumOptionalString id = m_readingTopicID;
    if (!id && m_selectedID && m_selectedID->startsWith(u"k:"))
        id = m_selectedID->mid(2);
    if (!id || !m_loadedSnapshot || m_saving)
        return;
    QPointer<DiziRedizoModel> self(this);
    m_jobs.start([self, id = *id]() -> QCoro::Task<> {
        if (self)
            co_await self->deleteKeyword(id);
    });
}

QCoro::Task<> DiziRedizoModel::loadCandidateVocabulary()
{
    if (!m_loadedSnapshot || m_vocabularyLoaded || m_vocabularyTask)
        co_return;
    const QUuid token = m_candidateRequest;
    publish(m_vocabularyIsLoading, true, &DiziRedizoModel::vocabularyIsLoadingChanged);
    TaskHandle handle;
    m_vocabularyTask = handle;
    m_candidateInputs = candidateInputs();
    // Captures values and not the model, so the worker thread shares no members with the main
    // thread.
    auto work = [snapshot = m_snapshot, folders = capturedFolders(), since = periodStart(),
                    filter = m_sourceFilter, shows = m_showsInstructions,
                    cancellation = handle.token()]() -> Result<MuseumVocabularyPresentation> {
        Result<MuseumSnapshot> scoped = snapshot.scoped(folders, since, filter, shows, true, cancellation);
        if (!scoped)
            return std::unexpected(scoped.error());
        return MuseumVocabularyPresentation(*scoped);
    };
    QPointer<DiziRedizoModel> self(this);
    Result<MuseumVocabularyPresentation> result = co_await runBlocking(std::move(work));
    // Comes before the `self` check so the handle is finished even when the model is gone.
    handle.markFinished();
    if (!self)
        co_return;
    const bool current = m_candidateRequest == token;
    // A failed or cancelled load leaves m_vocabularyLoaded false, so a later call can try again;
    // cancellation shows no error.
    if (result) {
        if (current && !handle.isCancelled()) {
            m_vocabularyPresentation = std::move(*result);
            Q_EMIT vocabularyPresentationChanged();
            m_vocabularyLoaded = true;
        }
    } else if (!result.error().isCancelled() && current) {
        publish(m_error, message(MuseumL10n::Key::candidateError), &DiziRedizoModel::errorChanged);
    }
    // A load made stale by a scope change leaves both to the newer work.
    if (current) {
        m_vocabularyTask.reset();
        publish(m_vocabularyIsLoading, false, &DiziRedizoModel::vocabularyIsLoadingChanged);
    }
}

} // namespace velmora
