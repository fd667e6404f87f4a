/*
 * Takes the starter guide through first set-up, record submission, reconciling after a deletion,
 * and migration planning, on folders of the test's own. setUpRoot() is the common start: it
 * bootstraps the folders, which puts the guide below base(), and then submits the missing records,
 * which writes one Markdown file below root(). The tests then look at that file, move it or copy
 * it, and ask the archive what it makes of the result. One submitter is kept per set-up and has to
 * be dropped before its folder is cleared.
 */
#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraRecords/library/RecordLibrary.h"

#include "support/FakeCloudDrive.h"

#include <QDirIterator>

namespace velmora::test {
namespace {

using Guide = StarterGuideDocument;

QStringList markdownFilesBelow(const QString& root)
{
    // Sorted because directory iteration has no guaranteed order. Hidden folders are not entered,
    // since QDir::Hidden is not among the filters.
    QStringList found;
    QDirIterator it(root, { u"*.md"_qs }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    return found;
}

// The record archive over the real store and the real starter guide.
class StarterGuideThroughTheArchive : public ArchiveFilesTest {
protected:
    Archive::FolderOperationEnvironment folders()
    {
        // Built anew on each call from the fixture's members. The callback answers true for every
        // path, so the operation that asks it is never held up by a refusal or an error.
        return Archive::FolderOperationEnvironment { { defaults, driveOperations }, files, environment,
            base(), home.root() + u"/recovery"_qs,
            [](const QString&) -> std::expected<bool, FileError> { return true; },
            Guide::operations(environment) };
    }

    QString guideFolder() const { return base() + u'/' + Archive::starterGuideSessionID(); }

    // Ends the submitter while the clock, the defaults and the folder environment it was built
    // from still exist.
    void TearDown() override { submitter.reset(); }

    // The records submission over the chosen root, as the application has it.
    LongRecordSubmitter& submission()
    {
        // Created on first use and then kept until reset. The local root is stored in the defaults
        // first, so it is in place when the submitter is built. EXPECT is used because ASSERT
        // cannot return from a function that has a result.
        if (!submitter) {
            EXPECT_TRUE(defaults.set(RecordsSyncConfiguration::localRootKey, root()));
            // Held in a member so that the environment lasts at least as long as the submitter
            // made from it.
            operations.emplace(folders());
            submitter = std::make_unique<LongRecordSubmitter>(LongRecordSubmitter::Environment {
                home.dataHome() + u"/Records Submit/Long"_qs, clock, *operations });
        }
        return *submitter;
    }

    // The first start's set-up, then the records of sessions that have none.
    void setUpRoot(AppLanguage language)
    {
        // The submitter goes first, so none is alive while its folder is removed. On the first
        // call the folder may not exist yet, and removeRecursively() counts that as success.
        submitter.reset();
        ASSERT_TRUE(QDir(home.dataHome() + u"/Records Submit"_qs).removeRecursively());
        const Archive::FolderOperationEnvironment f = folders();
        // The result has two layers: an error if set-up failed, and otherwise a bool that has to
        // be true here. Both are checked, so a set-up that quietly did nothing also fails the
        // test.
        const auto seeded
            = Archive::bootstrapStarterFolders(language, defaults, root(), base(), std::nullopt, f);
        ASSERT_TRUE(seeded) << seeded.error().message(AppLanguage::en).toStdString();
        ASSERT_TRUE(*seeded);
        // Exactly one, because the guide is the only session and has no record yet.
        EXPECT_EQ(submission().enqueueMissingRecords(base(), language, { u"en-US"_qs }), 1);
    }

    UserDefaults defaults { home.configHome() + u"/defaults.json"_qs, clock };
    FakeCloudDrive drive;
    // Taken from `drive`, which has to stay declared above it, as members are initialised in order
    // of declaration.
    CloudDrive driveOperations = drive.operations();
    std::optional<Archive::FolderOperationEnvironment> operations;
    std::unique_ptr<LongRecordSubmitter> submitter;
};

TEST_F(StarterGuideThroughTheArchive, TheFirstSetUpSeedsTheGuideInThePersonalFolderOfItsLanguage)
{
    struct Case {
        AppLanguage language;
        const char* personal;
    };
    const Case cases[]
        = { { AppLanguage::zhCN, "个人" }, { AppLanguage::zhTW, "個人" }, { AppLanguage::en, "Personal" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.personal);
        // Each language needs a true first start, so both folders are emptied and made again, and
        // the stored settings are cleared as well.
        QDir(root()).removeRecursively();
        QDir(base()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        ASSERT_TRUE(QDir().mkpath(base()));
        ASSERT_TRUE(defaults.remove(u"longSessionStarterFoldersV1.completed"_qs));
        // These hold the folder choices of the previous round; left in place, the Chinese folder
        // name could carry over into the English case.
        for (const char* key :
            { "longSessionFolderLibraryV1", "longSessionRecordFolderName", "longSessionFolderOrderV1" })
            ASSERT_TRUE(defaults.remove(QString::fromUtf8(key)));
        setUpRoot(c.language);

        const QString personal = QString::fromUtf8(c.personal);
        EXPECT_EQ(loaded(storeAt(guideFolder())).recordFolderName, personal);
        EXPECT_TRUE(Guide::isUnmodifiedLocalStarterSession(guideFolder(), environment));
        // Its record is written in the personal folder, pictures and all.
        const QStringList records = markdownFilesBelow(inRoot(personal));
        // On failure the message lists every record below the root, which shows whether it was
        // written to another folder or not at all.
        ASSERT_EQ(records.size(), 1) << markdownFilesBelow(root()).join(u' ').toStdString();
        const QString text = QString::fromUtf8(readBytes(records.first()));
        EXPECT_TRUE(text.contains(u"velmora-guide://idea-network/"_qs + Guide::languageCode(c.language)));
        // Letter case is ignored, since the record may spell the ID differently from the folder
        // name.
        EXPECT_TRUE(text.contains(Archive::starterGuideSessionID(), Qt::CaseInsensitive));
    }
}

TEST_F(StarterGuideThroughTheArchive, AnUntouchedGuideWhoseRecordWasDeletedIsNotWrittenBack)
{
    setUpRoot(AppLanguage::en);
    const QStringList records = markdownFilesBelow(root());
    ASSERT_EQ(records.size(), 1);
    // Deleted in the library: moved to its recently-deleted folder.
    const QString deleted = inRoot(RecordLibrary::deletedDirectoryName + u"/guide.md"_qs);
    // QFile::rename() does not create folders, so the target's parent has to exist first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(deleted).path()));
    ASSERT_TRUE(QFile::rename(records.first(), deleted));

    const Archive::FolderOperationEnvironment f = folders();
    const Archive::ReconcileResult result = Archive::reconcileArchivedDocuments(root(), base(), true, f);
    // Reconciling has to notice the missing record, report the guide's session and note the
    // deletion in its manifest. That note is what tells a deleted record from one that was never
    // written.
    EXPECT_TRUE(result.deletedSessionIDs.contains(Guide::sessionUUID()));
    EXPECT_TRUE(loaded(storeAt(guideFolder())).sharedRecordDeletedAt);
    // The same call returned 1 in setUpRoot(); now the guide again has no record in place, yet
    // nothing is queued.
    EXPECT_EQ(submission().enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }), 0);
    EXPECT_FALSE(QFileInfo::exists(records.first()));
    // Holds only if the deleted folder is one the helper does not enter, such as a hidden one; the
    // moved file is checked by its own path next.
    EXPECT_TRUE(markdownFilesBelow(root()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(deleted));
}

TEST_F(StarterGuideThroughTheArchive, AMigrationSkipsTheUntouchedGuideWhereTheDestinationHasIt)
{
    setUpRoot(AppLanguage::zhTW);
    const QStringList records = markdownFilesBelow(root());
    ASSERT_EQ(records.size(), 1);
    // The record is copied byte for byte to the same relative path at the destination, which is
    // the situation the plan has to recognise.
    const QString relative = QDir(root()).relativeFilePath(records.first());
    const QString destination = home.root() + u"/Cloud"_qs;
    writeBytes(destination + u'/' + relative, readBytes(records.first()));

    // Only the plan is made here; no migration is carried out.
    const auto plan = RecordsMigrationPlan::make({ root() }, destination, base(), u"team-42"_qs,
        Guide::operations(environment), nullptr, [] { return Result<void> {}; });
    ASSERT_TRUE(plan) << plan.error().message(AppLanguage::en).toStdString();
    const auto guide = std::ranges::find_if(
        plan->documents, [&](const auto& document) { return document.sourceRelativePath == relative; });
    // Has to pass before the iterator is dereferenced on the next line.
    ASSERT_NE(guide, plan->documents.end());
    EXPECT_TRUE(guide->skipCopyForExistingCloudStarterGuide);
}

} // namespace
} // namespace velmora::test
