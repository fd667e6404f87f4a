/*
 * Checks how session records are tied to folders on disk, using a real directory tree under a
 * temporary home. SetUp() picks that tree as the records root in the standard defaults, writes one
 * record and creates a session whose archive state points at it. The tests then go through the
 * application's bindings to find the session's folder, its hotwords and the list of folders, and
 * to create and rename folders. The defaults are shared beyond one test, so the chosen root is
 * removed again afterwards.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/hash/UuidText.h"

#include "support/FakeClock.h"
#include "support/FakeCloudDrive.h"
#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// One distinct keyword per profile lets a test tell from the resulting hotwords which folder's
// profile was used.
LongSessionFolderProfile profileWith(const QString& keyword)
{
    LongSessionFolderProfile profile { .iconName = QStringLiteral("💼") };
    profile.keywords.append({ QUuid::createUuid(), keyword, true });
    return profile;
}

// A records root chosen in the standard defaults, with a session whose
// record lies in its folder "Work" while its manifest still names
// "Personal".
class RecordArchiveBindings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "Work" and "Trips" are ordinary record folders; "Short Records" and ".hidden" are there
        // to be left out of the folder lists the tests expect.
        for (const char* folder : { "Work/Meeting", "Trips", "Short Records", ".hidden" })
            ASSERT_TRUE(QDir().mkpath(root() + u'/' + QString::fromUtf8(folder)));
        QFile record(root() + u"/Work/Meeting/Plan.md"_qs);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("# Plan\n");
        record.close();
        // Cleared so that the local root set on the next line is the one in effect.
        ASSERT_TRUE(UserDefaults::standard().remove(RecordsSyncConfiguration::cloudEnabledKey));
        ASSERT_TRUE(UserDefaults::standard().set(RecordsSyncConfiguration::localRootKey, root()));

        session = home.dataHome() + u"/Velmora/LongSessions/"_qs + UuidText::format(QUuid::createUuid());
        const LongSessionNoRecordPresentation noRecord;
        const LongSessionTranscriptStore::Environment environment { clock, files, noRecord };
        // The manifest deliberately names another folder than the one holding the record, so a
        // lookup that used the manifest would return "Personal" and fail the tests.
        ASSERT_TRUE(LongSessionTranscriptStore(session, environment)
                        .create(clock.wallNow(), u"Personal"_qs, LongSessionAudioSource::microphone));
        LongSessionRecordArchive::ArchiveState state;
        // This path links the session to its folder: relative to the root it is
        // Work/Meeting/Plan.md, and its first part, "Work", is the folder name expected later.
        state.filePath = root() + u"/Work/Meeting/Plan.md"_qs;
        ASSERT_TRUE(LongSessionRecordArchive::saveState(
            state, session + u'/' + LongSessionRecordArchive::stateFileName()));
    }

    void TearDown() override
    {
        (void)UserDefaults::standard().remove(RecordsSyncConfiguration::localRootKey);
    }

    QString root() const { return home.root() + u"/Records"_qs; }

    // Declared first, so the temporary home is in place before the other members are constructed
    // and is taken down after them.
    ScopedTestHome home;
    FakeClock clock;
    GateFileManager files { [] { return AppLanguage::en; } };
    FakeCloudDrive drive;
    CloudDrive driveOperations = drive.operations();
    SettingsTestStore store;
    QString session;
};

// Both folders have a profile, so getting "alpha" alone proves that the place of the record wins
// over the folder in the manifest, whose keyword is "gamma".
TEST_F(RecordArchiveBindings, TheHotwordsOfASessionComeFromItsRecordsFolder)
{
    auto settings = store.makeSettings();
    setLongSessionFolderProfile(*settings, store.folders, profileWith(u"alpha"_qs), u"Work"_qs);
    setLongSessionFolderProfile(*settings, store.folders, profileWith(u"gamma"_qs), u"Personal"_qs);
    const LongSessionHistoryFolderName folderOf
        = LongSessionRecordArchiveBindings::historyFolderName(driveOperations);
    EXPECT_EQ(folderOf(session), u"Work"_qs);
    EXPECT_EQ(longSessionHotwords(*settings, session, folderOf), QStringList { u"alpha"_qs });
}

TEST_F(RecordArchiveBindings, TheShortDictationsCorrectionSnapshotListsTheRootsRecordFolders)
{
    auto settings = store.makeSettings();
    ShortDictationCorrectionSources sources = ShortDictationCorrectionSources::settingsOnly();
    // The one source taken from the application's bindings; the root is supplied by the test and
    // the resolver is replaced below.
    sources.configuredFolderNames = LongSessionRecordArchiveBindings::configuredFolderNames();
    sources.managedRecordsRoot = [this]() -> Result<std::optional<QString>> { return std::optional(root()); };
    QStringList seen;
    // Stands in for the real resolver: it keeps the folder names it was given and returns an empty
    // snapshot, so the test sees what the binding passed on.
    sources.resolve
        = [&](const QStringList& names, const auto&, const auto&, const auto&, bool, const auto&) {
              seen = names;
              return ShortDictationCorrectionSnapshotResolver::Snapshot {};
          };
    (void)shortDictationCorrectionSnapshot(
        *settings, sources, u"Work"_qs, std::nullopt, [] { return QList<LearnedCorrectionStore::Entry> {}; });
    // Sorted by name, top level only: "Meeting" inside "Work" is not listed, nor are "Short
    // Records" and ".hidden".
    EXPECT_EQ(seen, (QStringList { u"Trips"_qs, u"Work"_qs }));
}

// The application's folder operations over the root the defaults choose: a
// folder made, a session's record moved along when it is renamed, listed in
// order.
TEST_F(RecordArchiveBindings, TheApplicationsFolderOperationsWorkInTheChosenRoot)
{
    const LongSessionNoRecordPresentation noRecord;
    const LongSessionTranscriptStore::Environment environment { clock, files, noRecord };
    const auto operations = LongSessionRecordArchiveBindings::folderOperations(
        driveOperations, files, environment, QFileInfo(session).path());
    const auto made = LongSessionRecordArchive::createConfiguredFolder(u"Notes"_qs, std::nullopt, operations);
    ASSERT_TRUE(made) << made.error().message(AppLanguage::en).toStdString();
    // Takes the directory that holds the sessions as well, because a rename must also update the
    // archive state of each session whose record moves.
    const auto renamed = LongSessionRecordArchive::renameConfiguredFolder(
        u"Work"_qs, u"Projects"_qs, std::nullopt, QFileInfo(session).path(), operations);
    ASSERT_TRUE(renamed) << renamed.error().message(AppLanguage::en).toStdString();
    // Plan.md is the only document under "Work".
    EXPECT_EQ(renamed->documentCount, 1);
    // The folder is read from the session's stored record path, so "Projects" shows that the path
    // was rewritten along with the move.
    EXPECT_EQ(LongSessionRecordArchiveBindings::historyFolderName(driveOperations)(session), u"Projects"_qs);
    // "Notes" was added and "Work" has given way to "Projects", in name order and not in order of
    // creation.
    EXPECT_EQ(LongSessionRecordArchive::configuredFolderNames(std::nullopt, operations),
        (QStringList { u"Notes"_qs, u"Projects"_qs, u"Trips"_qs }));
}

} // namespace
} // namespace velmora::test
