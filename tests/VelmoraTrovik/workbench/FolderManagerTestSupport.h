/*
 * These helpers let a test drive the folder manager model and then read what it did from plain
 * values. makeModel passes the scripted archive's operations to the model and connects the model's
 * signals to lists and counters on the fixture. A test changes a folder through the model, waits
 * with waitForChange until the change has ended, and compares archive.calls(), renames, reorders
 * and the counters with what it expects. Settings, folders and learned corrections go through
 * their own stores, so a test can read back what the model left in them.
 */
#pragma once

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include "VelmoraBase/notifications/NotificationCenter.h"

#include "support/WaitUntil.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::test {

// A record archive that writes down each folder call and answers as told.
class ScriptedFolderArchive {
public:
    // Each operation captures this, so the archive must stay in place for as long as a model can
    // call the operations made here.
    LongSessionFolderArchiveOperations operations()
    {
        LongSessionFolderArchiveOperations ops;
        // The call is logged with the name as given, before it is simplified: for "a  b" the log
        // holds "create:a  b" and the answer is "a b".
        ops.createFolder = [this](const QString& name) -> Result<QString> {
            if (auto error = called(QStringLiteral("create:") + name))
                return std::unexpected(*error);
            // The archive makes inner white-space runs one space.
            return name.simplified();
        };
        ops.renameFolder = [this](const QString& from, const QString& to) -> Result<void> {
            if (auto error = called(QStringLiteral("rename:") + from + u'>' + to))
                return std::unexpected(*error);
            return {};
        };
        ops.deleteFolder = [this](const QString& folder, const std::optional<QString>& destination)
            -> Result<LongSessionRecordArchive::FolderMutationResult> {
            // An absent destination is logged as "(default)", so a test can tell it from an empty
            // name, which leaves nothing after the '>'.
            if (auto error = called(QStringLiteral("delete:") + folder + u'>' + destination.value_or(u"(default)"_qs)))
                return std::unexpected(*error);
            // The count is read when the call runs, so a test may set moved after the model was
            // made.
            return LongSessionRecordArchive::FolderMutationResult { moved };
        };
        ops.deleteDefaultFolder = [this](const QString& destination)
            -> Result<LongSessionRecordArchive::FolderMutationResult> {
            if (auto error = called(QStringLiteral("deleteDefault:") + destination))
                return std::unexpected(*error);
            return LongSessionRecordArchive::FolderMutationResult { moved };
        };
        return ops;
    }

    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // The error every following call fails with; none lets them succeed.
    void failWith(std::optional<Error> error)
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(error);
    }

    // What a delete reports as moved.
    int moved = 0;

private:
    // The call is logged before the failure is looked at, so a refused call shows in calls() too.
    // Both happen under the lock, which lets an operation run on another thread than the test that
    // reads the log.
    std::optional<Error> called(const QString& call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
        return m_failure;
    }

    mutable std::mutex m_mutex;
    QStringList m_calls;
    std::optional<Error> m_failure;
};

// The folder manager over real settings in a throwaway defaults file, a real
// learned-correction store and a scripted archive.
class FolderManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<LongSessionFolderManagerModel> makeModel(
        LongSessionFolderManagerModel::Start start, AppLanguage language = AppLanguage::en)
    {
        // The signals are connected after construction, so what the constructor itself emits is
        // not recorded. The connected lambdas write to the fixture; the model must be gone before
        // the fixture is.
        auto model = std::make_unique<LongSessionFolderManagerModel>(
            LongSessionFolderManagerModel::Dependencies {
                *settings, store.folders, corrections, notifications, archive.operations(), language },
            std::move(start));
        QObject::connect(model.get(), &LongSessionFolderManagerModel::folderRenamed,
            [this](const QString& from, const QString& to) { renames.append(from + u'>' + to); });
        QObject::connect(model.get(), &LongSessionFolderManagerModel::folderReordered,
            [this](const QStringList& names) { reorders.append(names); });
        QObject::connect(model.get(), &LongSessionFolderManagerModel::archiveChanged, [this] { ++archiveChanges; });
        QObject::connect(model.get(), &LongSessionFolderManagerModel::closeRequested, [this] { ++closes; });
        QObject::connect(model.get(), &LongSessionFolderManagerModel::selectFolderRequested,
            [this](const QString& name) { homeSelections.append(name); });
        return model;
    }

    LongSessionSettings longSession() { return LongSessionSettings(*store.defaults); }

    void setProfile(const QString& folder, const QString& icon, const QStringList& keywords = {})
    {
        LongSessionFolderProfile profile { .iconName = icon };
        for (const QString& keyword : keywords)
            profile.keywords.append({ QUuid::createUuid(), keyword, true });
        // ASSERT_TRUE returns from this helper, not from the test that called it, which is also
        // why the helper returns void.
        ASSERT_TRUE(setLongSessionFolderProfile(*settings, store.folders, profile, folder));
    }

    LongSessionFolderProfile profileOf(const QString& folder) { return longSessionFolderProfile(*settings, folder); }

    // A learned pair confirmed often enough to be applied.
    void learn(const QString& folder, const QString& source, const QString& replacement, qint64 count = 12)
    {
        // The store takes its entries as one whole list, so the present ones are read first and
        // the new pair is added at the end. A second call thus keeps the pair of the first.
        QList<LearnedCorrectionStore::Entry> entries = corrections.allEntries();
        const QDateTime when = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        entries.append({ folder, source, replacement, count, when, when, {} });
        corrections.replaceAllEntries(entries, false);
    }

    // Returns at once when no change is running, so it belongs after the step that starts one.
    // Running out of time fails the test.
    static void waitForChange(const LongSessionFolderManagerModel& model)
    {
        ASSERT_TRUE(waitUntil([&] { return !model.isMutatingFolder(); }));
    }

    // The order of the members matters: settings is made from store, and corrections takes the
    // path of correctionsDir and notifications. Destruction runs the other way, so the correction
    // store is gone before its directory is removed.
    SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();
    NotificationCenter notifications;
    QTemporaryDir correctionsDir;
    LearnedCorrectionStore corrections { correctionsDir.path(), notifications };
    ScriptedFolderArchive archive;
    QStringList renames;
    QList<QStringList> reorders;
    int archiveChanges = 0;
    int closes = 0;
    QStringList homeSelections;
};

} // namespace velmora::test
