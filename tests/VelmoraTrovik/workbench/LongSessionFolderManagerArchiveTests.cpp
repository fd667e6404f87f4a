// The folder manager over the real record archive: a folder with two
// records is created, renamed and deleted through the window's model, and
// the folders, markers, records and session states follow.

#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include "support/WaitUntil.h"

namespace velmora::test {
namespace {

// Runs the model over the real archive on disk. SetUp has to finish before makeModel or
// writeRecord is called, because both depend on the active root and the environment prepared
// there.
class FolderManagerRealArchive : public ArchiveWriteFixture {
protected:
    void SetUp() override
    {
        ArchiveWriteFixture::SetUp();
        // The root is resolved from the fixture's own defaults, so the test looks in the same
        // place as archive code that reads those settings.
        const auto resolved = Archive::resolvedRecordsRoot(std::nullopt, { defaults, driveOperations });
        ASSERT_TRUE(resolved);
        activeRoot = *resolved;
        ASSERT_TRUE(QDir().mkpath(activeRoot));
        // Filled in only here, once the root exists. makeModel dereferences the optional without a
        // check.
        environment.emplace(folders());
    }

    // Builds the window's model with the default folder as its initial selection, no document
    // counts and the new folder page closed. The empty counts matter later: any count the model
    // shows must come from an operation.
    std::unique_ptr<LongSessionFolderManagerModel> makeModel(const QStringList& names)
    {
        return std::make_unique<LongSessionFolderManagerModel>(
            LongSessionFolderManagerModel::Dependencies { settings, appFolders, corrections, notifications,
                LongSessionFolderArchiveOperations::archive(*environment), AppLanguage::en },
            LongSessionFolderManagerModel::Start { QString(), names, {}, false });
    }

    // A record of a new session written into `folder` of the active root.
    QString writeRecord(const QString& id, const QString& folder, const QString& title)
    {
        const QString directory = sessionNamed(id, folder);
        Archive::ArchiveRequest r = request();
        r.sessionDirectory = directory;
        r.configuredFolderName = folder;
        r.title = title;
        r.baseDirectory = std::nullopt;
        const auto written = write(r);
        // A failed write is recorded but does not stop the helper. Callers notice it again when
        // they assert the tracked path.
        EXPECT_TRUE(written) << (written ? "" : written.error().message(AppLanguage::en).toStdString());
        return directory;
    }

    // Reads the path back from the session's saved state, not from a directory listing, so it
    // shows whether the state followed a move. Without a readable state it is empty, which fails
    // the prefix checks.
    static QString trackedPath(const QString& session)
    {
        const auto state = Archive::loadState(session);
        return state ? state->filePath : QString();
    }

    QString activeRoot;
    std::optional<Archive::FolderOperationEnvironment> environment;
    AppSettings settings { defaults };
    AppFolders appFolders { AppFolderRoots { home.root() + u"/run"_qs, home.root() + u"/tmp"_qs,
        home.root() + u"/data"_qs, home.root() + u"/config"_qs, home.root() + u"/cache"_qs,
        home.root() + u"/run"_qs, home.root() + u"/home"_qs } };
    NotificationCenter notifications;
    // Takes the notification center in its constructor, so it has to stay declared after it.
    LearnedCorrectionStore corrections { home.root() + u"/corrections"_qs, notifications };
};

TEST_F(FolderManagerRealArchive, CreateRenameAndDeleteAFolderWithTwoRecords)
{
    const auto model = makeModel({});
    const QString marker = Archive::configuredFolderMarkerFileName();

    model->beginCreatingFolder();
    // The three inner blanks shrink to one, so both the listed name and the directory become
    // "Clients 2026".
    model->setFolderNameDraft("Clients   2026");
    model->createFolder();
    ASSERT_TRUE(waitUntil([&] { return !model->isMutatingFolder(); }));
    ASSERT_FALSE(model->operationError()) << model->operationError()->toStdString();
    EXPECT_EQ(model->folderNames(), QStringList { "Clients 2026" });
    EXPECT_TRUE(QFileInfo::exists(activeRoot + u"/Clients 2026/"_qs + marker));

    const QString first = writeRecord(u"1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C01"_qs, "Clients 2026", "Budget");
    const QString second = writeRecord(u"1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C02"_qs, "Clients 2026", "Hiring");
    ASSERT_TRUE(trackedPath(first).startsWith(activeRoot + u"/Clients 2026/"_qs));
    ASSERT_TRUE(trackedPath(second).startsWith(activeRoot + u"/Clients 2026/"_qs));
    // Makes the folder the stored choice for new records, so the rename and the delete can each be
    // seen to update it.
    LongSessionSettings(defaults).setRecordFolderNameStorage("Clients 2026");

    model->setFolderNameDraft("Customers");
    bool renamed = false;
    // The callback writes to a local by reference, so the wait below must end before the result is
    // read.
    model->commitPendingFolderEditsIfNeeded([&](bool ok) { renamed = ok; });
    ASSERT_TRUE(waitUntil([&] { return !model->isMutatingFolder(); }));
    ASSERT_TRUE(renamed) << model->operationError().value_or(QString()).toStdString();
    // The old directory must be gone altogether. A rename that copied the records and left the
    // source behind would fail here.
    EXPECT_FALSE(QFileInfo::exists(activeRoot + u"/Clients 2026"_qs));
    EXPECT_TRUE(QFileInfo::exists(activeRoot + u"/Customers/"_qs + marker));
    for (const QString& session : { first, second }) {
        EXPECT_TRUE(trackedPath(session).startsWith(activeRoot + u"/Customers/"_qs));
        EXPECT_TRUE(QFileInfo::exists(trackedPath(session)));
    }
    EXPECT_EQ(LongSessionSettings(defaults).recordFolderNameStorage(), "Customers");

    // Into the default folder, which is listed while only one named folder exists.
    model->openDeleteControls();
    EXPECT_EQ(model->deleteDestination(), "");
    model->deleteFolder();
    ASSERT_TRUE(waitUntil([&] { return !model->isMutatingFolder(); }));
    ASSERT_FALSE(model->operationError()) << model->operationError()->toStdString();
    EXPECT_FALSE(QFileInfo::exists(activeRoot + u"/Customers"_qs));
    EXPECT_TRUE(model->folderNames().isEmpty());
    // The model started without counts and the records were written behind its back, so this 2 is
    // what the delete itself reported as moved.
    EXPECT_EQ(model->documentCount(""), 2);
    EXPECT_EQ(model->selectedFolder(), "");
    EXPECT_EQ(LongSessionSettings(defaults).recordFolderNameStorage(), "");
    for (const QString& session : { first, second }) {
        const QString path = trackedPath(session);
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_FALSE(path.contains(u"/Customers/"_qs));
        // Only the root is checked, since the default folder's directory name is not what this
        // test is about.
        EXPECT_TRUE(path.startsWith(activeRoot + u'/')) << path.toStdString();
    }
    // Exactly two files under the root: neither record was lost, and neither was left behind as a
    // second copy.
    EXPECT_EQ(markdownFiles(activeRoot).size(), 2);
}

} // namespace
} // namespace velmora::test
