/*
 * Carries out the workbench's record deletions and keeps the folder list and the folder chosen for
 * new sessions consistent with each other. A deletion takes a token from the submitter, awaits the
 * command and then returns the token with what the file system shows. Folder work passes through
 * inUnchangedRoot, which runs it on the worker pool and hands back a result only if the records
 * root is still the same. A refresh ends in applyFolderNames, which also repairs the selection; a
 * successful creation stores its selection first and then starts a refresh. Cancellation tokens
 * guard the folder coroutines, which use this object's members after their awaits.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
namespace Archive = LongSessionRecordArchive;

// Its address is a template argument of LocalizedMessage::of, so it must keep this shape: a
// language in, the text out.
QString readFoldersFallback(AppLanguage language)
{
    return localizedLiteral(
        language, "无法读取记录夹。", "無法讀取記錄夾。", "Could not read record folders.");
}

QString createFolderFallback(AppLanguage language)
{
    return localizedLiteral(
        language, "无法创建记录夹。", "無法建立記錄夾。", "Could not create record folder.");
}

} // namespace

LongSessionWorkbenchDialogs::LongSessionWorkbenchDialogs(Environment environment)
    : m_env(std::move(environment))
{
}

LongSessionWorkbenchDialogs::~LongSessionWorkbenchDialogs()
{
    // Cancelling comes before the wait, so a coroutine that resumes later finds its token
    // cancelled and returns without touching a member.
    if (m_refreshTask)
        m_refreshTask->cancel();
    if (m_createTask)
        m_createTask->cancel();
    // The window goes before the records services the work reads and
    // writes; listing or making a folder is short, so it is waited for.
    m_folderWork->waitUntilNone(std::chrono::seconds(30));
}

void LongSessionWorkbenchDialogs::showRefusal()
{
    // The message is built from a function of the language, not from finished text, so no language
    // is settled here.
    m_env.state.update([](Fields& f) {
        f.recordArchiveError = LocalizedMessage::of<&LongSessionL10n::transcriptNotYetSavable>();
    });
}

void LongSessionWorkbenchDialogs::deleteHistoricalSessionWithPendingSubmission(
    const LongSessionTranscriptStore::HistoryItem& item)
{
    // The token is taken before anything is deleted. If the submitter gives none, the record stays
    // as it is and the refusal is shown.
    const Result<QUuid> token = m_env.submitter.beginDeletion(item.directory);
    if (!token) {
        showRefusal();
        return;
    }
    QPointer<LongSessionWorkbenchState> alive(&m_env.state);
    LongSessionCommands* commands = &m_env.commands;
    auto work = [this, alive, commands, item, token = *token](CancellationToken) -> QCoro::Task<> {
        co_await commands->deleteHistoricalSession(item);
        if (alive)
            finishPendingSubmissionDeletion(item.directory, token);
    };
    spawnTask(std::move(work));
}

void LongSessionWorkbenchDialogs::discardCurrentSessionWithPendingSubmission()
{
    // Without a transcript store there is no directory to take a token for, so nothing is
    // discarded.
    const std::optional<LongSessionTranscriptStore>& store = m_env.commands.transcriptStore();
    if (!store)
        return;
    // Copied before the discard starts: beginning and finishing must name the same directory,
    // whatever the store holds by then.
    const QString directory = store->directory();
    const Result<QUuid> token = m_env.submitter.beginDeletion(directory);
    if (!token) {
        showRefusal();
        return;
    }
    QPointer<LongSessionWorkbenchState> alive(&m_env.state);
    LongSessionCommands* commands = &m_env.commands;
    auto work = [this, alive, commands, directory, token = *token](CancellationToken) -> QCoro::Task<> {
        co_await commands->discardCurrentSession();
        if (alive)
            finishPendingSubmissionDeletion(directory, token);
    };
    spawnTask(std::move(work));
}

// The command reports no outcome here, so the result is read from the file system once it has
// ended. A directory that is still there is passed on as not deleted, and the refusal is shown
// when the submitter answers with false.
void LongSessionWorkbenchDialogs::finishPendingSubmissionDeletion(
    const QString& directory, const QUuid& token)
{
    // A link left where the folder was still counts as something there.
    const QFileInfo info(directory);
    // QFileInfo::exists() follows links and is false for a dangling one, hence the separate link
    // test.
    const bool wasDeleted = !info.exists() && !info.isSymLink();
    if (!m_env.submitter.finishDeletion(directory, token, wasDeleted))
        showRefusal();
}

void LongSessionWorkbenchDialogs::confirmRecordsRootDeletion()
{
    // The task captures the commands alone and not this object, so it does not depend on the
    // dialogs staying alive.
    LongSessionCommands* commands = &m_env.commands;
    auto work
        = [commands](CancellationToken) -> QCoro::Task<> { co_await commands->confirmRecordsRootDeletion(); };
    spawnTask(std::move(work));
}

void LongSessionWorkbenchDialogs::refreshRecordFolderNames()
{
    // The earlier reload's token is cancelled, but a listing already on the pool is not given that
    // token: it runs to its end and its result is dropped when the coroutine resumes.
    if (m_refreshTask)
        m_refreshTask->cancel();
    auto work = [this](CancellationToken token) -> QCoro::Task<> { co_await runRefresh(token); };
    m_refreshTask = spawnTask(std::move(work));
}

template <typename T>
QCoro::Task<std::optional<T>> LongSessionWorkbenchDialogs::inUnchangedRoot(CancellationToken token,
    LocalizedMessage fallback, std::function<Result<T>(const QString& root, const Records& records)> work)
{
    // The object lives until the task is cancelled (the destructor cancels
    // it), and every resumption checks the token first. The task starts on
    // a later turn, so the object may already be gone when it first runs.
    if (token.isCancelled())
        co_return std::nullopt;
    // Takes the fallback by value and goes through the state, so it may be called only after a
    // token check has shown that the object is still there.
    const auto report = [this, fallback](const Error& error) {
        const LocalizedMessage text = Archive::userFacingErrorMessage(error, fallback);
        m_env.state.update([&](Fields& f) { f.recordArchiveError = text; });
    };
    // The work receives the root held in this context, so the comparison at the end is about the
    // very root the work ran on.
    const Result<LongRecordSubmitter::Context> before
        = LongRecordSubmitter::Context::capture(m_env.records.roots);
    if (!before) {
        report(before.error());
        co_return std::nullopt;
    }
    // The records services are reached by pointer from the pool thread, which is why the
    // destructor has to wait for the work; everything else the lambda needs is its own copy.
    const Records* records = &m_env.records;
    // The work is registered here, before it is queued, and the lambda holds the registration. The
    // destructor's wait therefore also covers work that has not started yet.
    auto run = [work = std::move(work), root = before->root, records,
                   running = InFlightWork::begin(m_folderWork)] { return work(root, *records); };
    Result<T> done = co_await runBlocking(std::move(run));
    // Checked before the result is looked at: a cancelled run shows no error, and the object
    // behind the report may be gone.
    if (token.isCancelled())
        co_return std::nullopt;
    if (!done) {
        report(done.error());
        co_return std::nullopt;
    }
    const Result<LongRecordSubmitter::Context> after
        = LongRecordSubmitter::Context::capture(m_env.records.roots);
    if (!after) {
        report(after.error());
        co_return std::nullopt;
    }
    // The records root changed meanwhile: the result is of the old one.
    if (*after != *before)
        co_return std::nullopt;
    co_return std::move(*done);
}

namespace {

// What a folder listing's conclusions are drawn against: the folders' order,
// the folder chosen for new records and whether the default folder shows.
struct FolderChoices {
    QStringList order;
    QString chosen;
    bool showsDefault = false;
    // Compares member by member, and string lists compare in order, so merely moving a folder
    // counts as a change.
    bool operator==(const FolderChoices&) const = default;
};

// Reads the settings anew at each call, so two calls around an await reveal what was changed in
// between.
FolderChoices folderChoices(UserDefaults& defaults)
{
    const LongSessionSettings folders(defaults);
    return { folders.folderOrder(), folders.recordFolderNameStorage(), folders.showsDefaultRecordFolder() };
}

} // namespace

QCoro::Task<> LongSessionWorkbenchDialogs::runRefresh(CancellationToken token)
{
    auto list = [](const QString& root, const Records& records) {
        return Archive::configuredFolderNames(root, records);
    };
    // A listing made while the folder choices changed (the starter folders
    // made and chosen on another thread, say) may predate the folders those
    // choices name: its empty list would show the default folder again and
    // drop the chosen one. It is listed again instead, a few times at most.
    constexpr int kListings = 3;
    for (int listing = 1; listing <= kListings; ++listing) {
        // The task starts on a later turn: the dialogs may be gone by then,
        // and their settings with them.
        if (token.isCancelled())
            co_return;
        const FolderChoices before = folderChoices(m_env.settings.defaults());
        const std::optional<QStringList> listed = co_await inUnchangedRoot<QStringList>(
            token, LocalizedMessage::of<&readFoldersFallback>(), list);
        // No value means cancelled, failed with the error already shown, or a changed root. After
        // a cancellation the members must not be touched, so the loop ends here without reading
        // the settings again.
        if (!listed)
            co_return;
        // If the choices change during listings 1 and 2, listing 3 is applied without a
        // comparison, so constant changes cannot keep the loop going. If nothing changes during
        // listing 1, that one is applied at once.
        if (listing == kListings || folderChoices(m_env.settings.defaults()) == before) {
            applyFolderNames(*listed);
            co_return;
        }
    }
}

// Publishes the ordered names first, then repairs the stored selection, then the history view. It
// runs on every successful reload, so a selection that is still valid is neither written nor
// announced again.
void LongSessionWorkbenchDialogs::applyFolderNames(const QStringList& listed)
{
    LongSessionSettings folders(m_env.settings.defaults());
    const QStringList names = LongSessionFolderLibrary::orderedFolderNames(listed, folders.folderOrder());
    m_env.state.update([&](Fields& f) { f.recordFolderNames = names; });
    // With no named folder the default folder must be offered.
    if (names.isEmpty())
        folders.setShowsDefaultRecordFolder(true);
    // Read after the step above, so that a default folder just switched on is seen here.
    const bool showsDefault = folders.showsDefaultRecordFolder();
    const QString selected
        = Archive::normalizedConfiguredFolderName(folders.recordFolderNameStorage()).value_or(QString());
    const auto select = [&](const std::optional<QString>& name) {
        folders.setRecordFolderNameStorage(Archive::normalizedConfiguredFolderName(name).value_or(QString()));
        Q_EMIT m_env.settings.objectWillChange();
    };
    // With the default folder hidden, an empty selection is invalid too. For names A and B and a
    // stored C, the preferred folder is chosen. With the default shown, an empty selection stands,
    // while a stored C gives way to A, or to no name when the list is empty.
    if (!showsDefault && !names.isEmpty() && (selected.isEmpty() || !names.contains(selected)))
        select(preferredDefaultRecordFolder(names, m_env.settings.appLanguage()));
    else if (showsDefault && !selected.isEmpty() && !names.contains(selected))
        select(names.isEmpty() ? std::nullopt : std::optional(names.first()));
    if (!showsDefault) {
        const std::optional<QString>& historyFolder
            = m_env.screen.history().historyBrowsing().selectedHistoryFolder;
        // A history view with an empty folder name would stay on the hidden default folder, so it
        // is moved to a named one. A view with no selected folder at all is left alone.
        if (historyFolder && historyFolder->isEmpty())
            m_env.commands.reloadHistoryFolder(
                preferredDefaultRecordFolder(names, m_env.settings.appLanguage()));
    }
}

std::optional<QString> LongSessionWorkbenchDialogs::preferredDefaultRecordFolder(
    const QStringList& names, AppLanguage language)
{
    const auto starter = &Archive::firstStarterFolderName;
    if (names.contains(starter(language)))
        return starter(language);
    // Names can hold starter folders of languages other than the current one. With English asked
    // for and only the two Chinese starters present, the Simplified one wins, whatever their order
    // in the list.
    for (const AppLanguage other : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        if (names.contains(starter(other)))
            return starter(other);
    }
    if (names.isEmpty())
        return std::nullopt;
    return names.first();
}

void LongSessionWorkbenchDialogs::createAndSelectRecordFolder()
{
    // The draft is copied now because the task starts on a later turn, and typing in between must
    // not change the name.
    const QString name = m_env.state.fields().recordFolderDraft;
    auto work = [this, name](CancellationToken token) -> QCoro::Task<> { co_await runCreate(name, token); };
    m_createTask = spawnTask(std::move(work));
}

QCoro::Task<> LongSessionWorkbenchDialogs::runCreate(QString name, CancellationToken token)
{
    auto create = [name](const QString& root, const Records& records) {
        return Archive::createConfiguredFolder(name, root, records);
    };
    // A folder made in a root that has since changed is not selected.
    const std::optional<QString> created = co_await inUnchangedRoot<QString>(
        token, LocalizedMessage::of<&createFolderFallback>(), std::move(create));
    if (!created)
        co_return;
    // Cleared only after success, so a failed creation leaves the typed name in the prompt.
    m_env.state.update([](Fields& f) { f.recordFolderDraft.clear(); });
    LongSessionSettings(m_env.settings.defaults())
        .setRecordFolderNameStorage(Archive::normalizedConfiguredFolderName(*created).value_or(QString()));
    Q_EMIT m_env.settings.objectWillChange();
    // Comes after the selection is stored, so the reload judges the new folder as the chosen one.
    // It also cancels an older reload whose listing may lack that folder and would replace the
    // selection.
    refreshRecordFolderNames();
}

void LongSessionWorkbenchDialogs::saveRailFolderOrder(AppSettings& settings, const QStringList& order)
{
    // Stored as a compact JSON array, which keeps the order: A then B becomes ["A","B"].
    const QByteArray data = QJsonDocument(QJsonArray::fromStringList(order)).toJson(QJsonDocument::Compact);
    LongSessionSettings(settings.defaults()).setFolderOrderData(data);
    Q_EMIT settings.objectWillChange();
}

} // namespace velmora
