#pragma once

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/core/LocalizedMessage.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;
class LongRecordSubmitter;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchState;
struct LongSessionHistoryItem;

namespace LongSessionRecordArchive {
struct FolderOperationEnvironment;
}

// The workbench's questions and the record-folder list: the two deletions,
// bracketed by the submitter's deletion token so that a record being deleted
// is never published again; the records-root question; the list of record
// folders the pickers show, with the folder selected for new sessions kept
// valid; the creation of a folder from the name prompt and the saving of a
// new folder order. Errors go to the state's recordArchiveError (the alert
// "Couldn’t save record").
//
// Listing and creating folders run on the worker pool; a change of records
// root while they run drops their result silently. Main thread only;
// everything in the environment outlives it.
class LongSessionWorkbenchDialogs final {
public:
    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LongRecordSubmitter& submitter;
        const LongSessionRecordArchive::FolderOperationEnvironment& records;
        AppSettings& settings;
        LanguageProvider language;
    };

    explicit LongSessionWorkbenchDialogs(Environment environment);
    // Cancels the folder reload and creation under way and waits until their
    // work on the worker pool, which uses the records services, has ended.
    ~LongSessionWorkbenchDialogs();

    void deleteHistoricalSessionWithPendingSubmission(const LongSessionHistoryItem& item);
    void discardCurrentSessionWithPendingSubmission();
    void finishPendingSubmissionDeletion(const QString& directory, const QUuid& token);
    // The records root is gone: its completed sessions go to the trash.
    void confirmRecordsRootDeletion();

    // Reloads the folder list; only the newest reload applies its result.
    void refreshRecordFolderNames();
    // Creates the folder typed in the prompt and selects it for new sessions.
    void createAndSelectRecordFolder();
    // Stores `order` as the user's folder order and announces it.
    static void saveRailFolderOrder(AppSettings& settings, const QStringList& order);

    // The default record folder among `names`: the first starter folder of
    // `language` when present, else the first starter folder of the
    // languages in the order Simplified, Traditional, English, else the
    // first name; none when empty.
    static std::optional<QString> preferredDefaultRecordFolder(
        const QStringList& names, AppLanguage language);

    // The reload and the creation under way, if any.
    const std::optional<TaskHandle>& recordFolderRefreshTask() const { return m_refreshTask; }
    const std::optional<TaskHandle>& recordFolderCreationTask() const { return m_createTask; }

private:
    using Records = LongSessionRecordArchive::FolderOperationEnvironment;

    // Runs `work` on the worker pool for the records root as it is now and
    // gives its result while that root stays the same; nothing once
    // cancelled, on a failure (shown with `fallback`'s text) or when the
    // root changed meanwhile.
    template <typename T>
    QCoro::Task<std::optional<T>> inUnchangedRoot(CancellationToken token, LocalizedMessage fallback,
        std::function<Result<T>(const QString& root, const Records& records)> work);
    QCoro::Task<> runRefresh(CancellationToken token);
    QCoro::Task<> runCreate(QString name, CancellationToken token);
    void showRefusal();
    void applyFolderNames(const QStringList& listed);

    Environment m_env;
    std::optional<TaskHandle> m_refreshTask;
    std::optional<TaskHandle> m_createTask;
    // The listing and creation work handed to the worker pool.
    std::shared_ptr<InFlightWork> m_folderWork = InFlightWork::make();
};

} // namespace velmora
