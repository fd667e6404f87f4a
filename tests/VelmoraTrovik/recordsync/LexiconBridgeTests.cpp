/*
 * Checks the merging of folder keywords, learned corrections and the auto-correction switch, first
 * as a function on plain values, then through whole passes over a library file. A pass merges one
 * machine's defaults and correction store with the library, using the baseline from that machine's
 * last pass to tell which side made a change. The baseline lies in the machine's own defaults,
 * while both bridges share the location, drive and clock. An edit therefore reaches the other
 * machine through the file, after a pass of each, and the order of the passes decides which
 * numbers a merge sees.
 */
#include "BridgeTestSupport.h"

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/recordsync/RecordLexiconBridge.h"

#include <sys/stat.h>

#include <atomic>

namespace velmora::test {
namespace {

using Bridge = RecordLexiconBridge;
using Configuration = RecordLexiconConfiguration;
using Keyword = RecordLexiconConfiguration::KeywordEntry;
using Learned = RecordLexiconConfiguration::LearnedCorrectionEntry;

// Whole seconds in UTC, so a date compares equal after it has been through the library file, which
// drops fractions.
QDateTime day(int d, int second = 0)
{
    return QDateTime(QDate(2026, 3, d), QTime(9, 0, second), Qt::UTC);
}

// Folder, typo and replacement are fixed, so two results of this helper stand for the same
// correction and the merge pairs them; only counts, dates and contexts can differ.
Learned learned(
    qint64 count, const QStringList& contexts = {}, QDateTime first = day(1), QDateTime last = day(2))
{
    return { "Work", "teh", "the", count, first, last, contexts };
}

Configuration lexicon(std::map<QString, std::vector<Keyword>> keywords, std::vector<Learned> corrections = {},
    bool autoCorrection = false)
{
    Configuration c;
    c.autoCorrectionEnabled = autoCorrection;
    c.folderKeywords = std::move(keywords);
    c.learnedCorrections = std::move(corrections);
    return c;
}

TEST(LexiconMerge, ThreeWayRulesForKeywordsCorrectionsAndTheSwitch)
{
    struct Case {
        const char* name;
        Configuration local;
        Configuration remote;
        Configuration baseline;
        Configuration expected;
    };
    // Rows run local, remote, baseline, expected. Increases are measured from the baseline: 14 and
    // 13 over 10 give 10 + 4 + 3 = 17, while 5 and 7 under 10 add nothing and leave 10. Without a
    // baseline entry there is no increase to measure, so 3 and 4 give the larger, 4. The contexts
    // a, b, c, d and b, e, f unite to six, and the oldest, a, falls out.
    const Case cases[] = {
        { "a keyword deleted elsewhere while disabled here is gone",
            lexicon({ { "Work", { { "budget", false }, { "q3", true } } } }),
            lexicon({ { "Work", { { "q3", true }, { "roadmap", true } } } }),
            lexicon({ { "Work", { { "budget", true }, { "q3", true } } } }),
            lexicon({ { "Work", { { "q3", true }, { "roadmap", true } } } }) },
        { "the same keyword added on both sides keeps the local spelling, enabled when either is",
            lexicon({ { "Work", { { "q3", true }, { "Café", false } } } }),
            lexicon({ { "Work", { { "q3", true }, { "CAFE", true } } } }),
            lexicon({ { "Work", { { "q3", true } } } }),
            lexicon({ { "Work", { { "q3", true }, { "Café", true } } } }) },
        { "a keyword edited on both sides: the local edit",
            lexicon({ { "Work", { { "Budget", true } } } }, {}, false),
            lexicon({ { "Work", { { "budget", false } } } }, {}, false),
            lexicon({ { "Work", { { "budget", true } } } }, {}, true),
            lexicon({ { "Work", { { "Budget", true } } } }, {}, false) },
        { "a folder whose keywords all go has no entry",
            lexicon({ { "Work", {} }, { "Home", { { "garden", true } } } }),
            lexicon({ { "Home", { { "garden", true } } }, { "Work", { { "budget", false } } } }),
            lexicon({ { "Work", { { "budget", true } } }, { "Home", {} } }),
            lexicon({ { "Home", { { "garden", true } } } }) },
        { "counts changed on both sides add their increases",
            lexicon({}, { learned(14, {}, day(1), day(5)) }),
            lexicon({}, { learned(13, {}, day(1), day(4)) }), lexicon({}, { learned(10) }),
            lexicon({}, { learned(17, {}, day(1), day(5)) }) },
        { "decreases count as nothing", lexicon({}, { learned(5, { "x" }) }),
            lexicon({}, { learned(7, { "y" }) }), lexicon({}, { learned(10) }),
            lexicon({}, { learned(10, { "x", "y" }) }) },
        { "united contexts keep the last five", lexicon({}, { learned(11, { "a", "b", "c", "d" }) }),
            lexicon({}, { learned(12, { "b", "e", "f" }) }), lexicon({}, { learned(10, { "a" }) }),
            lexicon({}, { learned(13, { "b", "c", "d", "e", "f" }) }) },
        { "a correction deleted on one side while counted on the other is gone",
            lexicon({}, { learned(12) }, true), lexicon({}, {}, false), lexicon({}, { learned(10) }, false),
            lexicon({}, {}, true) },
        { "a correction new on both sides: the larger count, the earliest and latest sightings",
            lexicon({ { "", { { "x", true } } } }, { learned(3, { "l" }, day(2), day(3)) }),
            lexicon({}, { learned(4, { "r" }, day(1), day(2)) }), lexicon({ { "", { { "y", true } } } }),
            lexicon({ { "", { { "x", true } } } }, { learned(4, { "l", "r" }, day(1), day(3)) }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bridge::merge(c.local, c.remote, c.baseline), c.expected) << c.name;
}

// With no baseline a missing keyword can't be told from a deleted one, so nothing is dropped. The
// library's order and spelling lead here: "budget" wins over "BUDGET" and the local "q3" comes
// last. The counts 9 and 4 give 9, not 13, since sightings both sides already share would be
// counted twice.
TEST(LexiconMerge, TheFirstMergeWithoutABaselineUnitesBothSides)
{
    const Configuration local
        = lexicon({ { "Work", { { "q3", true }, { "BUDGET", false } } }, { "Home", { { "garden", true } } } },
            { learned(9, { "mine" }, day(3), day(6)), { "", "recieve", "receive", 2, day(1), day(1), {} } },
            true);
    const Configuration remote = lexicon({ { "Work", { { "budget", true }, { "roadmap", true } } } },
        { learned(4, { "theirs" }, day(2), day(4)) });
    const Configuration expected
        = lexicon({ { "Work", { { "budget", true }, { "roadmap", true }, { "q3", true } } },
                      { "Home", { { "garden", true } } } },
            { { "", "recieve", "receive", 2, day(1), day(1), {} },
                learned(9, { "theirs", "mine" }, day(2), day(6)) },
            true);
    EXPECT_EQ(Bridge::merge(local, remote, std::nullopt), expected);
    EXPECT_EQ(Bridge::merge(local, std::nullopt, std::nullopt), local) << "no library file: ours";
}

// The learned corrections and profile keywords of one machine.
struct Machine {
    Machine(UserDefaults& defaults, const QString& directory, NotificationCenter& notifications)
        : defaults(defaults), learnedStore(directory, notifications)
    {
    }

    // Replaces the folder's whole keyword list, with a fresh id for each text, and leaves other
    // folders and the rest of the profile as they were. A failed write ends only this helper, not
    // the calling test.
    void setKeywords(const QString& folder, const QStringList& texts)
    {
        auto profiles
            = LongSessionFolderLibrary::decode(defaults.data("longSessionFolderLibraryV1").value_or(""));
        if (!profiles.contains(folder))
            profiles[folder] = LongSessionFolderLibrary::defaultProfile(folder);
        // Cleared after the default profile may have been put in, so the list holds just the given
        // texts.
        profiles[folder].keywords.clear();
        for (const QString& text : texts)
            profiles[folder].keywords.append({ QUuid::createUuid(), text, true });
        ASSERT_TRUE(defaults.set("longSessionFolderLibraryV1", LongSessionFolderLibrary::encode(profiles)));
    }
    LongSessionFolderLibrary::Profiles profiles() const
    {
        return LongSessionFolderLibrary::decode(defaults.data("longSessionFolderLibraryV1").value_or(""));
    }
    // Sets the total and drops other entries; it doesn't add to the count. The first sighting
    // stays at day 1, so only the count and the last sighting vary.
    void setCount(qint64 count, QDateTime last = day(2))
    {
        learnedStore.replaceAllEntries({ { "Work", "teh", "the", count, day(1), last, {} } }, false);
    }
    // Gives -1 for an empty store and also for more than one entry, so a correction that got
    // duplicated instead of merged fails the comparison too.
    qint64 count()
    {
        const auto entries = learnedStore.allEntries();
        return entries.size() == 1 ? entries[0].count : -1;
    }

    // Held by reference: the preferences must outlive this object, and a test may write to them
    // directly and still be seen here.
    UserDefaults& defaults;
    LearnedCorrectionStore learnedStore;
};

class LexiconBridge : public TwoMachines {
protected:
    std::unique_ptr<Bridge> bridgeFor(Machine& machine)
    {
        return std::make_unique<Bridge>(Bridge::Environment {
            machine.defaults, machine.learnedStore, location, drive, *access, clock, notifications });
    }
    // Reads the file through a fresh store, past the bridges. A missing file and a failed load
    // both give nullopt, but only the failure is reported, so callers that dereference the result
    // need the file to exist.
    std::optional<RecordLexiconConfigurationSnapshot> library()
    {
        RecordLexiconConfigurationStore store(location, drive, *access);
        auto loaded = store.load();
        EXPECT_TRUE(loaded);
        return loaded ? *loaded : std::nullopt;
    }

    Machine one { first, home.dataHome() + "/one/CorrectionLearning", notifications };
    Machine other { second, home.dataHome() + "/other/CorrectionLearning", notifications };
};

TEST_F(LexiconBridge, CountsLearnedOnTwoMachinesMeetInTheLibrary)
{
    one.setKeywords("Work", { "budget" });
    one.setCount(10);
    ASSERT_TRUE(first.set("autoCorrectionEnabled", true));
    other.setKeywords("Work", { "Roadmap" });
    auto a = bridgeFor(one);
    auto b = bridgeFor(other);
    int applied = 0;
    const NotificationObservation observation = notifications.addObserver(
        Bridge::didApplyLexiconNotification, &second, [&](const Notification&) { ++applied; });

    ASSERT_TRUE(sync(*a));
    EXPECT_FALSE(first.data(a->baselineKey())->isEmpty());
    EXPECT_TRUE(a->baselineKey().startsWith("records.lexicon.baseline.v1."));
    // The second machine has no baseline yet: the first merge takes both.
    ASSERT_TRUE(sync(*b));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(other.count(), 10);
    EXPECT_TRUE(second.boolValue("autoCorrectionEnabled"));
    QStringList texts;
    // Kept in a named variable because the loop walks a list inside it; a temporary could be gone
    // before the first round.
    const auto profiles = other.profiles();
    for (const auto& keyword : profiles.at("Work").keywords)
        texts.append(keyword.text);
    EXPECT_EQ(texts, QStringList({ "budget", "Roadmap" }));
    ASSERT_TRUE(sync(*a));
    EXPECT_EQ(one.count(), 10);

    // Both count on from the shared 10.
    one.setCount(14, day(5));
    other.setCount(13, day(4));
    // The first pass finds 14 here and 10 in the library and writes 14. The second then merges its
    // 13 with that 14 over its own baseline of 10: 10 + 3 + 4 = 17.
    ASSERT_TRUE(sync(*a));
    ASSERT_TRUE(sync(*b));
    EXPECT_EQ(other.count(), 17);
    // This machine's baseline must have moved to 14 with its last pass: 14 + 0 + 3 = 17. Measured
    // from the old 10, its own four would count twice and give 21.
    ASSERT_TRUE(sync(*a));
    EXPECT_EQ(one.count(), 17);
    EXPECT_EQ(library()->configuration.learnedCorrections.at(0).lastSeen, day(5));
}

TEST_F(LexiconBridge, FractionalDatesNoLongerSaveTheLibraryOnEveryPass)
{
    // The store is given 7.431 seconds and the library holds 7. Compared as they stand, the two
    // would look like a change on every pass.
    const QDateTime fractional = day(1, 7).addMSecs(431);
    one.learnedStore.record({ { "teh", "the", "a ", " b" } }, "Work", fractional);
    auto bridge = bridgeFor(one);
    ASSERT_TRUE(sync(*bridge));
    const auto written = library();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->configuration.learnedCorrections.at(0).firstSeen, day(1, 7));
    const QByteArray baseline = first.data(bridge->baselineKey()).value_or("");
    // A save writes the same bytes again (so the same revision) through a
    // new file: its identity tells whether the pass saved.
    const auto identity = [this] {
        struct stat st { };
        EXPECT_EQ(::stat(QFile::encodeName(libraryRoot() + "/.velmora-lexicon.md").constData(), &st), 0);
        // The inode alone could be reused once the old file is freed, so the change time in
        // nanoseconds goes with it.
        return std::pair(st.st_ino, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec);
    };
    const auto saved = identity();
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(sync(*bridge));
        EXPECT_EQ(library()->revision, written->revision) << "pass " << pass;
        EXPECT_EQ(identity(), saved) << "pass " << pass << " saved the library again";
    }
    EXPECT_EQ(first.data(bridge->baselineKey()), baseline);
}

TEST_F(LexiconBridge, AppliedKeywordsKeepIdsIconsAndRulesAndAnEmptiedFolderKeepsItsProfile)
{
    auto profiles = LongSessionFolderLibrary::Profiles {};
    profiles["Work"] = LongSessionFolderLibrary::defaultProfile("Work");
    profiles["Work"].iconName = "🔥";
    profiles["Work"].keywords
        = { { QUuid::createUuid(), "Budget", true }, { QUuid::createUuid(), "q3", true } };
    ASSERT_TRUE(first.set("longSessionFolderLibraryV1", LongSessionFolderLibrary::encode(profiles)));
    auto a = bridgeFor(one);
    ASSERT_TRUE(sync(*a));

    // Elsewhere the library loses "q3" and gets "BUDGET" disabled; then a
    // later edit there removes every keyword of the folder.
    RecordLexiconConfigurationStore store(location, drive, *access);
    Configuration theirs = library()->configuration;
    // Only the library's side changed since the baseline, so its spelling and its disabled state
    // win and "q3" counts as deleted. "BUDGET" still matches the local "Budget" despite the case,
    // which lets the profile entry keep its id.
    theirs.folderKeywords["Work"] = { { "BUDGET", false } };
    ASSERT_TRUE(store.save(theirs, library()->revision));
    ASSERT_TRUE(sync(*a));
    auto work = one.profiles().at("Work");
    ASSERT_EQ(work.keywords.size(), 1);
    EXPECT_EQ(work.keywords[0].id, profiles["Work"].keywords[0].id) << "the same keyword keeps its id";
    EXPECT_EQ(work.keywords[0].text, "BUDGET");
    EXPECT_FALSE(work.keywords[0].isEnabled);
    EXPECT_EQ(work.iconName, "🔥");

    theirs.folderKeywords.clear();
    // The revision is read anew, because the earlier save changed the content and its old revision
    // no longer names what is in the file.
    ASSERT_TRUE(store.save(theirs, library()->revision));
    ASSERT_TRUE(sync(*a));
    work = one.profiles().at("Work");
    EXPECT_TRUE(work.keywords.isEmpty());
    EXPECT_EQ(work.iconName, "🔥");
}

TEST_F(LexiconBridge, AnEditWhileThePassReadsTheLibraryIsKeptAndTheRunLooksAgain)
{
    RecordLexiconConfigurationStore store(location, drive, *access);
    ASSERT_TRUE(store.save(lexicon({ { "Work", { { "roadmap", true } } } }), std::nullopt));
    one.setKeywords("Work", { "budget" });
    // The drive is asked about the lexicon file when the pass loads it: the
    // user adds a keyword just then.
    std::atomic<int> loads { 0 };
    CloudDrive watched = drive;
    // The original function is captured as a copy and still answers every call, so the drive
    // behaves as before apart from the edit slipped in.
    watched.downloadStatus = [this, &loads, inner = drive.downloadStatus](const QString& path) {
        // The path is tested first, so other files don't use up the count. Only the first load
        // makes the edit; one at each load would leave every merge stale again.
        if (path.endsWith("/.velmora-lexicon.md") && loads.fetch_add(1) == 0) {
            auto profiles = one.profiles();
            profiles["Work"].keywords.append({ QUuid::createUuid(), "q3", true });
            EXPECT_TRUE(first.set("longSessionFolderLibraryV1", LongSessionFolderLibrary::encode(profiles)));
        }
        return inner(path);
    };
    Bridge bridge({ first, one.learnedStore, location, watched, *access, clock, notifications });

    ASSERT_TRUE(sync(bridge));
    QStringList texts;
    const auto profiles = one.profiles();
    for (const auto& keyword : profiles.at("Work").keywords)
        texts.append(keyword.text);
    // Library keywords come first, then the local ones. All three must be there after a single
    // run, "q3" included, though it was added after that run had begun.
    EXPECT_EQ(texts, QStringList({ "roadmap", "budget", "q3" })) << "the stale merge was not applied";
    std::vector<Keyword> expected { { "roadmap", true }, { "budget", true }, { "q3", true } };
    EXPECT_EQ(library()->configuration.folderKeywords.at("Work"), expected);
    EXPECT_GE(loads.load(), 2);
}

TEST_F(LexiconBridge, AnAccountChangeFailsTheApplyAfterTheLibraryWrite)
{
    one.setKeywords("Work", { "budget" });
    RecordLexiconConfigurationStore store(location, drive, *access);
    ASSERT_TRUE(store.save(lexicon({ { "Work", { { "roadmap", true } } } }), std::nullopt));
    auto a = bridgeFor(one);
    const QString identity = driveRoot() + u'/' + QString(LocalCloudDrive::kIdentityMarkerName);
    // A new id in the drive's marker makes it look like another account's drive, while the
    // fixture's location was made under the old one.
    ASSERT_TRUE(writeBytes(identity, QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()));
    const Result<void> outcome = sync(*a);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is(RecordLibraryError::accountChanged()));
    // A baseline left behind here would do harm later: if it held "roadmap" while the profile
    // doesn't, the next merge would take that as a local deletion and remove it from the library.
    EXPECT_FALSE(first.object(a->baselineKey()));
    EXPECT_EQ(one.profiles().at("Work").keywords.size(), 1) << "nothing applied";
}

} // namespace
} // namespace velmora::test
