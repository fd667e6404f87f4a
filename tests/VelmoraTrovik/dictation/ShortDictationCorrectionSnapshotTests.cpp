/*
 * Calls shortDictationCorrectionSnapshot with stubbed sources and checks which records root it
 * lists folder names from and what it hands to the resolver. SnapshotFixture wires the stubs to
 * record their arguments, so a test sets sources or settings first, then calls snapshot(), then
 * inspects the recorded call. The first test varies the sources of the root, the second the stored
 * settings. Settings travel through the shared store, because snapshot() makes its own settings
 * object from it.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// Each keyword gets a fresh random id, so two profiles built from the same list still differ.
// Compare with what was stored, not with a second call.
LongSessionFolderProfile profileWithKeywords(const QList<std::pair<QString, bool>>& keywords)
{
    LongSessionFolderProfile profile { .iconName = QStringLiteral("💼") };
    for (const auto& [text, enabled] : keywords)
        profile.keywords.append({ QUuid::createUuid(), text, enabled });
    return profile;
}

} // namespace

namespace {

// Records what the resolver was given.
struct ResolverCall {
    // Held by value, because the resolver is handed references that need not outlive its call.
    QStringList folderNames;
    std::map<QString, LongSessionFolderProfile> profiles;
    QList<LearnedCorrectionStore::Entry> entries;
    std::optional<QString> activeFolder;
    bool autoCorrectionEnabled = false;
    std::optional<QString> hint;
};

// The stubs capture `this`, so a fixture has to stay where it was constructed: a copy's sources
// would still write into the original.
struct SnapshotFixture {
    SettingsTestStore store;
    ShortDictationCorrectionSources sources;
    // Empty until the resolver runs, which lets a test assert that it was reached before reading
    // the arguments.
    std::optional<ResolverCall> call;
    QStringList askedForNamesUnder;
    int entryReads = 0;

    SnapshotFixture()
    {
        sources.resolve = [this](const QStringList& names, const auto& profiles, const auto& entries,
                              const auto& active, bool enabled, const auto& hint) {
            call = ResolverCall { names, profiles, entries, active, enabled, hint };
            return ShortDictationCorrectionSnapshotResolver::Snapshot { .terms = { "t" }, .digest = "d" };
        };
        // The base is logged before the failure branch, so an attempt on an unreadable root is
        // recorded as well. Otherwise the names carry their root: "/given" yields "/given/A" and
        // "/given/B".
        sources.configuredFolderNames = [this](const QString& base) -> Result<QStringList> {
            askedForNamesUnder.append(base);
            if (base.contains(u"unreadable"))
                return std::unexpected(Error(Error::kGeneralDomain, 1, LocalizedText::same("unreadable")));
            return QStringList { base + "/A", base + "/B" };
        };
        // Ends in a slash, so the Desktop replacement row also checks that joining gives
        // "/support/Velmora/Local Records/Default" with single slashes.
        sources.applicationSupportRoot = [] { return QStringLiteral("/support/Velmora/"); };
    }

    ShortDictationCorrectionSnapshotResolver::Snapshot snapshot(std::optional<QString> base = std::nullopt)
    {
        auto settings = store.makeSettings();
        // Learned entries are passed as a callback rather than a list, so the function can skip
        // the read; entryReads shows whether it did.
        return shortDictationCorrectionSnapshot(*settings, sources, QStringLiteral("Work"), base, [this] {
            ++entryReads;
            return QList<LearnedCorrectionStore::Entry> {
                { .folderName = "Work", .source = "s", .replacement = "r", .count = 1 }
            };
        });
    }
};

Error failure()
{
    return Error(Error::kGeneralDomain, 1, LocalizedText::same(QStringLiteral("failed")));
}

} // namespace

TEST(ShortDictationCorrectionSnapshot, CorrectionSnapshotChoosesTheRecordsRootInOrder)
{
    struct Case {
        const char* name;
        std::optional<QString> given;
        std::function<Result<std::optional<QString>>()> managed;
        std::function<Result<QString>()> desktop;
        bool desktopIsCloudLink;
        // Roots whose folder names are asked for; empty when no root can be resolved.
        QStringList expectedBases;
    };
    const auto desktop
        = []() -> Result<QString> { return QStringLiteral("/home/u/Desktop/Velmora Records"); };
    // A managed root that fails to resolve differs from one that is absent. The error ends the
    // search with no names, although a Desktop folder is available, while an empty optional falls
    // through to the Desktop folder.
    const Case cases[] = {
        { "the caller's folder first", QStringLiteral("/given"),
            [] { return std::optional<QString>("/managed"); }, desktop, false, { "/given" } },
        { "then the managed root", std::nullopt, [] { return std::optional<QString>("/managed"); }, desktop,
            false, { "/managed" } },
        { "an unresolvable managed root gives no names", std::nullopt,
            []() -> Result<std::optional<QString>> { return std::unexpected(failure()); }, desktop, false,
            {} },
        { "without a managed root, the Desktop folder", std::nullopt, [] { return std::optional<QString>(); },
            desktop, false, { "/home/u/Desktop/Velmora Records" } },
        { "a Desktop folder linked into the cloud drive is replaced", std::nullopt,
            [] { return std::optional<QString>(); }, desktop, true,
            { "/support/Velmora/Local Records/Default" } },
        { "no Desktop gives no names", std::nullopt, [] { return std::optional<QString>(); },
            []() -> Result<QString> { return std::unexpected(failure()); }, false, {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SnapshotFixture fixture;
        fixture.sources.managedRecordsRoot = row.managed;
        fixture.sources.legacyDesktopRecordsFolder = row.desktop;
        const bool link = row.desktopIsCloudLink;
        fixture.sources.isCloudContainerSymlink = [link](const QString&) { return link; };
        const auto snapshot = fixture.snapshot(row.given);
        EXPECT_EQ(snapshot.terms, QStringList({ "t" })) << "the resolver's result is passed on";
        EXPECT_EQ(fixture.askedForNamesUnder, row.expectedBases);
        // The resolver is expected to run in the rows without a root too, then with an empty name
        // list.
        ASSERT_TRUE(fixture.call);
        // Mirrors the stub's two names per root: "/managed" expects "/managed/A" and "/managed/B".
        QStringList expectedNames;
        for (const QString& base : row.expectedBases)
            expectedNames << base + "/A" << base + "/B";
        EXPECT_EQ(fixture.call->folderNames, expectedNames);
        EXPECT_EQ(fixture.call->activeFolder, "Work");
    }
}

TEST(ShortDictationCorrectionSnapshot, CorrectionSnapshotPassesSettingsToTheResolver)
{
    // "auto" gives no hint, and both Chinese settings shrink to the same "zh", so the hint does
    // not tell the two apart.
    const std::pair<QString, std::optional<QString>> hints[]
        = { { "auto", std::nullopt }, { "zhCN", "zh" }, { "zhTW", "zh" }, { "en", "en" } };
    for (const auto& [language, hint] : hints) {
        SCOPED_TRACE(language.toStdString());
        SnapshotFixture fixture;
        auto settings = fixture.store.makeSettings();
        settings->setRecognitionLanguage(language);
        setLongSessionFolderProfile(*settings, fixture.store.folders,
            profileWithKeywords({ { "alpha", true } }), QStringLiteral("Work"));
        (void)fixture.snapshot(QStringLiteral("/unreadable"));
        // The failed folder listing must not stop the snapshot; the profiles and the hint still
        // have to arrive.
        ASSERT_TRUE(fixture.call);
        EXPECT_EQ(fixture.call->folderNames, QStringList()) << "an unreadable root gives no names";
        EXPECT_EQ(fixture.call->hint, hint);
        EXPECT_EQ(fixture.call->profiles, longSessionFolderProfiles(*settings));
        EXPECT_FALSE(fixture.call->autoCorrectionEnabled);
        EXPECT_TRUE(fixture.call->entries.isEmpty());
        EXPECT_EQ(fixture.entryReads, 0) << "learned entries are not read while auto-correction is off";
    }

    SnapshotFixture fixture;
    // The settings object is not kept here, so snapshot() has to find the switch through the
    // store.
    fixture.store.makeSettings()->setAutoCorrectionEnabled(true);
    (void)fixture.snapshot(QStringLiteral("/given"));
    ASSERT_TRUE(fixture.call);
    EXPECT_TRUE(fixture.call->autoCorrectionEnabled);
    ASSERT_EQ(fixture.call->entries.size(), 1);
    EXPECT_EQ(fixture.call->entries.front().source, "s");
}
