/*
 * Checks how a machine's record folders, their icons and the visibility of the default folder are
 * kept in step with a library file that machines share. The merge tests call the static functions
 * on plain values, while the `FolderBridge` tests run whole passes over the defaults `first` and
 * `second`. A pass weighs the local state and the library against a baseline kept in the defaults,
 * then brings the library, the defaults and the folder directories into line. Names removed
 * elsewhere stay on a pending list until their directory is gone. Writing the library between
 * passes plays another machine.
 */
#include "BridgeTestSupport.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/hash/Sha256.h"

#include <QJsonArray>

#include <QJsonDocument>
#include <atomic>

namespace velmora::test {
namespace {

using Bridge = RecordFolderConfigurationBridge;
using Configuration = RecordFolderConfiguration;

Configuration configuration(
    const QStringList& folders, const std::map<QString, QString>& icons = {}, bool shows = true)
{
    Configuration c;
    c.folders = folders;
    c.icons = icons;
    c.showsDefaultRecordFolder = shows;
    return c;
}

TEST(FolderConfigurationMerge, ThreeWayRulesForMembershipOrderIconsAndVisibility)
{
    // What both sides last agreed on. A difference from it is a change made by that side, so a
    // folder of the base that one side lacks was removed there. In the first case B goes although
    // the library gave it a new icon: removal beats the icon change.
    const Configuration base = configuration({ "A", "B", "C" }, { { "A", "🅰️" }, { "B", "📁" } });
    struct Case {
        const char* name;
        // `local` is this machine's state, `remote` what the library file holds.
        Configuration local;
        Configuration remote;
        Configuration expected;
    };
    // Order: with both sides reordered, the local C, B, A leads and the library's new E follows.
    // With only the library reordered, its C, A, B leads and the local D follows. Icons are
    // settled one folder at a time: in the case with a local change and a local removal, A keeps
    // the icon set here, B stays without one although the library changed it, and C takes the
    // library's, since nothing was done to it here.
    const Case cases[] = {
        { "removed here while the library changed its icon: removed",
            configuration({ "A", "C" }, { { "A", "🅰️" } }),
            configuration({ "A", "B", "C" }, { { "A", "🅰️" }, { "B", "⭐" } }),
            configuration({ "A", "C" }, { { "A", "🅰️" } }) },
        { "added on both sides: once",
            configuration({ "A", "B", "C", "D" }, { { "A", "🅰️" }, { "B", "📁" } }),
            configuration({ "A", "B", "C", "D", "E" }, { { "A", "🅰️" }, { "B", "📁" } }),
            configuration({ "A", "B", "C", "D", "E" }, { { "A", "🅰️" }, { "B", "📁" } }) },
        { "removed in the library, untouched here: removed",
            configuration({ "A", "B", "C", "D" }, { { "A", "🅰️" }, { "B", "📁" } }),
            configuration({ "A", "C" }, { { "A", "🅰️" } }),
            configuration({ "A", "C", "D" }, { { "A", "🅰️" } }) },
        { "reordered on both sides: the local order leads, library-only folders follow",
            configuration({ "C", "B", "A" }, { { "A", "🅰️" }, { "B", "📁" } }),
            configuration({ "B", "E", "A", "C" }, { { "A", "🅰️" }, { "B", "📁" } }),
            configuration({ "C", "B", "A", "E" }, { { "A", "🅰️" }, { "B", "📁" } }) },
        { "reordered only in the library: the library's order",
            configuration({ "A", "B", "C", "D" }, { { "A", "🅰️" }, { "B", "📁" } }),
            configuration({ "C", "A", "B" }, { { "A", "🅰️" }, { "B", "📁" } }),
            configuration({ "C", "A", "B", "D" }, { { "A", "🅰️" }, { "B", "📁" } }) },
        { "icons: a local change wins, else the library's; a local removal stays removed",
            configuration({ "A", "B", "C", "D" }, { { "A", "🔥" }, { "D", "🌊" } }),
            configuration({ "A", "B", "C" }, { { "A", "🅰️" }, { "B", "⭐" }, { "C", "🌲" } }),
            configuration({ "A", "B", "C", "D" }, { { "A", "🔥" }, { "C", "🌲" }, { "D", "🌊" } }) },
        { "icon unchanged here follows the library, even to none",
            configuration({ "A", "B", "C", "D" }, { { "A", "🅰️" }, { "B", "📁" } }),
            configuration({ "A", "B", "C" }, { { "B", "📁" } }),
            configuration({ "A", "B", "C", "D" }, { { "B", "📁" } }) },
        { "visibility changed here wins",
            configuration({ "A", "B", "C", "D" }, { { "A", "🅰️" }, { "B", "📁" } }, false),
            configuration({ "A", "B", "C" }, { { "A", "🅰️" }, { "B", "📁" } }, true),
            configuration({ "A", "B", "C", "D" }, { { "A", "🅰️" }, { "B", "📁" } }, false) },
        { "visibility unchanged here follows the library",
            configuration({ "A", "B", "C", "D" }, { { "A", "🅰️" }, { "B", "📁" } }, true),
            configuration({ "A", "B", "C" }, { { "A", "🅰️" }, { "B", "📁" } }, false),
            configuration({ "A", "B", "C", "D" }, { { "A", "🅰️" }, { "B", "📁" } }, false) },
        { "nothing changed here: the library as it is", base, configuration({ "Z" }, {}, false),
            configuration({ "Z" }, {}, false) },
        { "library unchanged: ours as it is", configuration({ "Q" }, {}, false), base,
            configuration({ "Q" }, {}, false) },
    };
    // Where one side equals the base, the other is taken whole: with nothing changed here, the
    // library's lone Z replaces A, B and C.
    for (const Case& c : cases)
        EXPECT_EQ(Bridge::merge(c.local, c.remote, base), c.expected) << c.name;
    // A missing library file is not an empty one: an empty folder list there would mean that A had
    // been removed.
    EXPECT_EQ(Bridge::merge(configuration({ "A" }), std::nullopt, base), configuration({ "A" }))
        << "no library file: ours";
}

TEST(FolderConfigurationMerge, AdoptingTheLibraryTakesTheUnionWithTheLibraryFirst)
{
    // Without a baseline a folder missing on one side cannot be told from one removed there, so
    // adopting drops none.
    struct Case {
        const char* name;
        Configuration local;
        Configuration remote;
        Configuration expected;
    };
    // The library's Theirs, Both comes first and the local Mine follows. Both has an icon on each
    // side and takes the library's; Mine keeps its own. Visibility follows the library too, except
    // when there are no folders at all: hiding the default one would then leave nothing to show.
    const Case cases[] = {
        { "union in the library's order, then folders known only here",
            configuration({ "Mine", "Both" }, { { "", "📥" }, { "Mine", "🔥" }, { "Both", "🌲" } }),
            configuration({ "Theirs", "Both" }, { { "Both", "⭐" } }, false),
            configuration(
                { "Theirs", "Both", "Mine" }, { { "", "📥" }, { "Both", "⭐" }, { "Mine", "🔥" } }, false) },
        { "no folders on either side: the default folder is shown", configuration({}, {}, true),
            configuration({}, {}, false), configuration({}, {}, true) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bridge::adoptRemote(c.local, c.remote), c.expected) << c.name;
        // With no baseline the merge adopts, whatever the two sides hold.
        EXPECT_EQ(Bridge::merge(c.local, c.remote, std::nullopt), c.expected) << c.name;
    }
}

// Reads and changes the defaults and the library file directly, past the bridge, so a test can see
// what a pass did or act between two passes.
class FolderBridge : public TwoMachines {
protected:
    std::unique_ptr<Bridge> bridgeFor(UserDefaults& defaults)
    {
        return std::make_unique<Bridge>(folderEnvironment(defaults));
    }

    // Opens a new store on each call and loads the library again. An empty optional means there is
    // no library file; a failed load also fails the test.
    std::optional<RecordFolderConfigurationSnapshot> library()
    {
        RecordFolderConfigurationStore store(location, drive, *access);
        auto loaded = store.load();
        EXPECT_TRUE(loaded);
        return loaded ? *loaded : std::nullopt;
    }
    void writeLibrary(const Configuration& configuration)
    {
        RecordFolderConfigurationStore store(location, drive, *access);
        const auto current = library();
        // A save names the revision it replaces, so the current one is read first; without a file
        // there is none to name.
        ASSERT_TRUE(store.save(
            configuration, current ? std::optional<QString>(current->revision) : std::optional<QString>()));
    }

    // A missing key is read as empty bytes, which parse to no array, so it gives an empty list.
    static QStringList order(const UserDefaults& defaults)
    {
        QStringList names;
        for (const QJsonValue& v :
            QJsonDocument::fromJson(defaults.data("longSessionFolderOrderV1").value_or("")).array())
            names.append(v.toString());
        return names;
    }
    static QString icon(const UserDefaults& defaults, const QString& name)
    {
        const auto profiles
            = LongSessionFolderLibrary::decode(defaults.data("longSessionFolderLibraryV1").value_or(""));
        const auto found = profiles.find(name);
        return found == profiles.end() ? QString() : found->second.iconName;
    }
    // All profiles are stored under one key, so the whole map is decoded, changed in one place and
    // written back. Writing just this profile would lose the others.
    static void setIcon(UserDefaults& defaults, const QString& name, const QString& icon)
    {
        auto profiles
            = LongSessionFolderLibrary::decode(defaults.data("longSessionFolderLibraryV1").value_or(""));
        profiles[name].iconName = icon;
        ASSERT_TRUE(defaults.set("longSessionFolderLibraryV1", LongSessionFolderLibrary::encode(profiles)));
    }
    // The bridge is asked for the key under which it keeps its list in these defaults.
    static QStringList pending(const UserDefaults& defaults, const Bridge& bridge)
    {
        QStringList names;
        for (const QVariant& v : defaults.array(bridge.pendingRemovalKey()).value_or(QVariantList()))
            names.append(v.toString());
        return names;
    }
};

TEST_F(FolderBridge, TheFirstPassWithoutALibraryFileCreatesItFromThisMachine)
{
    makeFolder("Clients");
    makeFolder("Archive");
    // The stored order names only Clients, yet both directories exist. The pass keeps the stored
    // order and puts the folder it found on disk after it, hence Clients, Archive.
    ASSERT_TRUE(first.set("longSessionFolderOrderV1", QByteArray(R"(["Clients"])")));
    auto bridge = bridgeFor(first);
    int applied = 0;
    const NotificationObservation observation = notifications.addObserver(
        Bridge::didApplyConfigurationNotification, &first, [&](const Notification&) { ++applied; });

    ASSERT_TRUE(sync(*bridge));
    const auto written = library();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->configuration.folders, QStringList({ "Clients", "Archive" }));
    EXPECT_EQ(written->configuration.icons.at("Clients"), "📁");
    EXPECT_EQ(applied, 0) << "the merge is this machine's own state";
    // The baseline is exactly what went into the library, so the next pass finds no difference on
    // either side.
    EXPECT_EQ(
        Configuration::fromJson(first.data(bridge->baselineKey()).value_or("")).value_or(Configuration {}),
        written->configuration);
    EXPECT_TRUE(first.data(bridge->baselineKey()).has_value());
    EXPECT_TRUE(bridge->baselineKey().startsWith("records.folderPresentation.baseline.v1."));
    EXPECT_EQ(bridge->baselineKey(), "records.folderPresentation.baseline.v1." + *location.accountIdentity);
    // An account's library is keyed by the account identity. A local one has none, so its key ends
    // in a hash of the root path instead.
    LibraryLocation local = location;
    local.kind = LibraryLocation::Kind::local;
    local.accountIdentity.reset();
    EXPECT_EQ(Bridge::baselineKeyFor(Bridge::baselineKeyPrefix, local),
        "records.folderPresentation.baseline.v1." + Sha256::hexDigest(local.rootPath.toUtf8()));

    // An idle pass writes nothing and applies nothing.
    const QString revision = written->revision;
    ASSERT_TRUE(sync(*bridge));
    EXPECT_EQ(library()->revision, revision);
    EXPECT_EQ(applied, 0);
}

TEST_F(FolderBridge, AFolderMadeOnOneMachineReachesTheOtherWithItsMarkerIconAndPlace)
{
    auto one = bridgeFor(first);
    auto other = bridgeFor(second);
    ASSERT_TRUE(sync(*one));

    // The first machine makes a folder, gives it an icon and hides the
    // default folder.
    makeFolder("Clients", false);
    setIcon(first, "Clients", "🔥");
    ASSERT_TRUE(first.set("longSessionShowsDefaultRecordFolder", false));
    ASSERT_TRUE(sync(*one));
    EXPECT_EQ(library()->configuration.folders, QStringList({ "Clients" }));

    // The library also names a folder whose directory has not arrived here.
    Configuration shared = library()->configuration;
    shared.folders.append("Travel");
    shared.icons["Travel"] = "✈️";
    writeLibrary(shared);

    // The second machine's first pass takes the library's word.
    ASSERT_TRUE(sync(*other));
    EXPECT_TRUE(hasMarker("Clients"));
    // Only the library file named Travel until now, so this pass made the directory and its
    // marker.
    EXPECT_TRUE(hasMarker("Travel"));
    EXPECT_EQ(order(second), QStringList({ "Clients", "Travel" }));
    EXPECT_EQ(icon(second, "Clients"), "🔥");
    EXPECT_EQ(icon(second, "Travel"), "✈️");
    EXPECT_EQ(second.object("longSessionShowsDefaultRecordFolder"), QVariant(false));
    EXPECT_EQ(second.string("longSessionRecordFolderName"), "Clients")
        << "new sessions need a folder that is shown";
}

TEST_F(FolderBridge, TheFirstPassAgainstAnExistingLibraryAdoptsItAndKeepsProfiles)
{
    makeFolder("Mine");
    writeLibrary(configuration({ "Theirs" }, { { "", "📥" }, { "Theirs", "⭐" } }, false));
    LongSessionFolderLibrary::Profiles profiles;
    profiles["Mine"].iconName = "🔥";
    profiles["Mine"].keywords = { { QUuid::createUuid(), "budget", true } };
    ASSERT_TRUE(first.set("longSessionFolderLibraryV1", LongSessionFolderLibrary::encode(profiles)));
    auto bridge = bridgeFor(first);
    int applied = 0;
    const NotificationObservation observation = notifications.addObserver(
        Bridge::didApplyConfigurationNotification, &first, [&](const Notification&) { ++applied; });

    ASSERT_TRUE(sync(*bridge));
    // Adopting works both ways: the library gains Mine, and this machine gains Theirs in first
    // place.
    EXPECT_EQ(library()->configuration.folders, QStringList({ "Theirs", "Mine" }));
    EXPECT_TRUE(hasMarker("Theirs"));
    EXPECT_EQ(order(first), QStringList({ "Theirs", "Mine" }));
    EXPECT_EQ(first.object("longSessionShowsDefaultRecordFolder"), QVariant(false));
    const auto after
        = LongSessionFolderLibrary::decode(first.data("longSessionFolderLibraryV1").value_or(""));
    EXPECT_EQ(after.at("Mine").keywords, profiles["Mine"].keywords) << "keywords never travel here";
    EXPECT_EQ(after.at("Theirs").iconName, "⭐");
    // One notice, because the pass changed this machine's state. The pass that only created the
    // library file, in the test above, sent none.
    EXPECT_EQ(applied, 1);
}

TEST_F(FolderBridge, AFolderRemovedElsewhereGoesOnlyWhenItHoldsNothingButItsMarker)
{
    makeFolder("Clients");
    makeFolder("Notes");
    makeFolder("Kept");
    // A name that starts with a dot is left out of an ordinary directory listing. The folder must
    // count as not empty all the same, or the user's file would be deleted with it.
    ASSERT_TRUE(writeBytes(folder("Notes") + "/.my-notes", "hidden but mine"));
    auto bridge = bridgeFor(first);
    ASSERT_TRUE(sync(*bridge));

    // Another machine removed Clients and Notes from the library.
    writeLibrary(configuration({ "Kept" }));
    ASSERT_TRUE(sync(*bridge));
    EXPECT_FALSE(QFileInfo::exists(folder("Clients"))) << "only its marker was in it";
    EXPECT_TRUE(QFileInfo::exists(folder("Notes")));
    EXPECT_TRUE(hasMarker("Notes")) << "a folder that stays keeps its marker";
    EXPECT_EQ(readBytes(folder("Notes") + "/.my-notes"), "hidden but mine");
    // Clients is still listed although its directory has just gone: a name leaves the list in a
    // later pass that finds no directory.
    EXPECT_EQ(pending(first, *bridge), QStringList({ "Clients", "Notes" }));
    // Notes still exists on disk, and a folder found there is normally added to the library, as
    // Archive was in the first test. Its pending entry is what prevents that here.
    EXPECT_EQ(library()->configuration.folders, QStringList({ "Kept" })) << "not put back";

    // The next pass forgets the folder that went; the other stays pending
    // until the user empties it.
    ASSERT_TRUE(sync(*bridge));
    EXPECT_EQ(pending(first, *bridge), QStringList({ "Notes" }));
    EXPECT_EQ(library()->configuration.folders, QStringList({ "Kept" }));
    ASSERT_TRUE(QFile::remove(folder("Notes") + "/.my-notes"));
    // It takes two passes: this one deletes the emptied directory, the next one drops the name.
    ASSERT_TRUE(sync(*bridge));
    EXPECT_FALSE(QFileInfo::exists(folder("Notes")));
    ASSERT_TRUE(sync(*bridge));
    EXPECT_EQ(pending(first, *bridge), QStringList());
}

TEST_F(FolderBridge, APendingNameThatReturnsToTheLibraryLeavesTheList)
{
    makeFolder("Notes");
    // This file keeps the directory from being removed, so the name stays pending instead of going
    // with its folder.
    ASSERT_TRUE(writeBytes(folder("Notes") + "/record.md", "# kept\n"));
    auto bridge = bridgeFor(first);
    ASSERT_TRUE(sync(*bridge));
    const Configuration withNotes = library()->configuration;
    writeLibrary(configuration({}, {}));
    ASSERT_TRUE(sync(*bridge));
    ASSERT_EQ(pending(first, *bridge), QStringList({ "Notes" }));
    // The library lists Notes again, so the entry has to go. Left on the list, the name would
    // still mark a wanted folder for removal once it was empty.
    writeLibrary(withNotes);
    ASSERT_TRUE(sync(*bridge));
    EXPECT_EQ(pending(first, *bridge), QStringList());
    EXPECT_EQ(library()->configuration.folders, QStringList({ "Notes" }));
}

// A file system whose first listing of the records root stands in for the
// user: it saves a new folder order while the pass is under way.
class ReorderingFiles final : public GateFileManager {
public:
    ReorderingFiles(UserDefaults& defaults, QString root, QByteArray order)
        : GateFileManager([] { return AppLanguage::en; })
        , m_defaults(defaults)
        , m_root(std::move(root))
        , m_order(std::move(order))
    {
    }
    std::expected<QStringList, FileError> contentsOfDirectory(const QString& path) override
    {
        // `fetch_add` returns the count before the call, so only the first listing of the root
        // saves the new order. Other paths are not counted, since `&&` stops before the counter.
        if (path == m_root && listings.fetch_add(1) == 0) {
            EXPECT_TRUE(m_defaults.set("longSessionFolderOrderV1", m_order));
        }
        return GateFileManager::contentsOfDirectory(path);
    }
    // Atomic, so the count holds even if a pass lists from another thread than the one that reads
    // it.
    std::atomic<int> listings { 0 };

private:
    // A reference, so the defaults have to outlive this object.
    UserDefaults& m_defaults;
    const QString m_root;
    const QByteArray m_order;
};

TEST_F(FolderBridge, AReorderDuringAPassIsKeptAndTheSameRunLooksAgain)
{
    makeFolder("A");
    makeFolder("B");
    writeLibrary(configuration({ "B", "A" }));
    ReorderingFiles reordering(first, access->path(), R"(["A","B"])");
    Bridge bridge({ first, location, drive, *access, reordering, clock, notifications });

    ASSERT_TRUE(sync(bridge));
    // The first listing belongs to the pass that the reorder interrupts, the second to the repeat
    // that takes the new order in.
    EXPECT_EQ(reordering.listings.load(), 2) << "one more pass in the same run";
    EXPECT_EQ(order(first), QStringList({ "A", "B" })) << "the user's order is not overwritten";
    // The library had B before A, and without a baseline its order would lead. That A, B wins
    // shows that the repeat treats the reorder as a change made here.
    EXPECT_EQ(library()->configuration.folders, QStringList({ "A", "B" }));
}

// A pass that fails leaves this machine's defaults and baseline as they were.
void expectFailedPassWritesNothing(
    FolderBridge& fixture, Bridge& bridge, UserDefaults& defaults, const RecordLibraryError& error)
{
    // The whole defaults file is compared, so a change to any key would be noticed, not just one
    // to the baseline.
    const QByteArray before = readBytes(defaults.filePath());
    const Result<void> outcome = QCoro::waitFor(bridge.synchronize());
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is(error)) << outcome.error().typeName().toStdString();
    // The helper fits only a machine that has never completed a pass, since it expects no baseline
    // at all.
    EXPECT_FALSE(defaults.object(bridge.baselineKey()));
    EXPECT_EQ(readBytes(defaults.filePath()), before);
    (void)fixture;
}

TEST_F(FolderBridge, TwoFoldersDifferingOnlyInCaseFailEveryPass)
{
    // The test needs a file system that tells upper from lower case; elsewhere both calls name the
    // same directory and nothing clashes.
    makeFolder("Clients");
    makeFolder("clients");
    auto bridge = bridgeFor(first);
    expectFailedPassWritesNothing(*this, *bridge, first, RecordLibraryError::invalidDocument());
    EXPECT_FALSE(library()) << "no library file written";
}

TEST_F(FolderBridge, ALibraryFolderWhereALinkStandsFailsWithInvalidPath)
{
    ASSERT_TRUE(QDir().mkpath(home.root() + "/elsewhere"));
    ASSERT_TRUE(QFile::link(home.root() + "/elsewhere", folder("Linked")));
    // Early stands before Linked, so the pass has already made one folder when it meets the link.
    // That directory is not taken back, while the defaults stay as they were.
    writeLibrary(configuration({ "Early", "Linked" }));
    auto bridge = bridgeFor(first);
    expectFailedPassWritesNothing(*this, *bridge, first, RecordLibraryError::invalidPath());
    EXPECT_TRUE(hasMarker("Early")) << "folders before the failing name stay";
    // The link was not followed: no marker was written into the directory it points to.
    EXPECT_FALSE(QFileInfo::exists(home.root() + "/elsewhere/.velmora-record-folder"));
}

TEST_F(FolderBridge, AnAccountChangeRefusesTheApplyBeforeAnyFolderIsTouched)
{
    writeLibrary(configuration({ "Theirs" }));
    auto bridge = bridgeFor(first);
    const QString identity = driveRoot() + u'/' + QString(LocalCloudDrive::kIdentityMarkerName);
    // A new identity in the drive's root makes it look like another account's, while `location`
    // still carries the old one.
    ASSERT_TRUE(writeBytes(identity, QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()));
    expectFailedPassWritesNothing(*this, *bridge, first, RecordLibraryError::accountChanged());
    // Refused before the first folder is made, unlike the link case above, where Early was already
    // there.
    EXPECT_FALSE(QFileInfo::exists(folder("Theirs")));
}

} // namespace
} // namespace velmora::test
