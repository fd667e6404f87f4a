/*
 * Checks how local model selections are trimmed, kept or cleared. The first test calls the
 * resolver directly with a table of inputs and a fake installed list, so no settings are involved.
 * The other two go through an AppSettings built over a throwaway store: one heals from a lookup
 * callback, the other clears a selection just before a download. Both read the getters afterwards
 * to see what was kept.
 */
#include "SettingsTestStore.h"

#include "VelmoraTrovik/settings/StructureLocalModelHeal.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(StructureLocalModelHeal, JudgesEachNonEmptySelectionOnItsOwn)
{
    struct Case {
        const char* what;
        QString shortModel, longModel;
        QStringList installed;
        // Order is short name, long name, short changed, long changed. A name that was blank to
        // begin with ends up empty with its flag false, while a missing one ends up empty with its
        // flag true.
        StructureLocalModelHeal::Report expected;
        // Names the lookup must receive, in order and already trimmed: "  qwen3:4b \n" is asked as
        // "qwen3:4b", and blank selections are not asked at all.
        QStringList asked;
    };
    const std::vector<Case> cases {
        { "installed short with blanks, empty long", QStringLiteral("  qwen3:4b \n"), QString(),
            { QStringLiteral("qwen3:4b") }, { QStringLiteral("qwen3:4b"), QString(), false, false },
            { QStringLiteral("qwen3:4b") } },
        { "empty short, missing long", QString(), QStringLiteral("llama3"), {},
            { QString(), QString(), false, true }, { QStringLiteral("llama3") } },
        { "both missing", QStringLiteral("a"), QStringLiteral("b"), {}, { QString(), QString(), true, true },
            { QStringLiteral("a"), QStringLiteral("b") } },
        { "blank names are no selection", QStringLiteral(" \t"), QStringLiteral("\n"), {},
            { QString(), QString(), false, false }, {} },
        { "short missing, long installed", QStringLiteral("a"), QStringLiteral("b"), { QStringLiteral("b") },
            { QString(), QStringLiteral("b"), true, false }, { QStringLiteral("a"), QStringLiteral("b") } },
    };
    for (const Case& c : cases) {
        QStringList asked;
        const auto report
            = StructureLocalModelHeal::resolve(c.shortModel, c.longModel, [&](const QString& name) {
                  asked.append(name);
                  return c.installed.contains(name);
              });
        EXPECT_EQ(report, c.expected) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

TEST(StructureLocalModelHeal, SettingsClearOnlyHealedSelections)
{
    test::SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setStructureLocalHTTPModel(QStringLiteral(" qwen3:4b "));
    settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("gone:7b"));
    // The lookup matches only the trimmed name, so the padded short selection counts as installed
    // and "gone:7b" as missing.
    const auto report = settings->healMissingLocalStructureModels(
        [](const QString& name) { return name == QStringLiteral("qwen3:4b"); });
    EXPECT_TRUE(report.longChanged);
    EXPECT_FALSE(report.shortChanged);
    // A kept selection keeps its stored spelling.
    EXPECT_EQ(settings->structureLocalHTTPModel(), QStringLiteral(" qwen3:4b "));
    EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), QString());
    // A second AppSettings over the same defaults also reads empty, so the clearing went beyond
    // the first object's own state.
    EXPECT_EQ(store.makeSettings()->longSessionStructureLocalHTTPModel(), QString());
}

TEST(StructureLocalModelHeal, ClearsBeforeDownloadOnlyAConfirmedMissingModel)
{
    // The catalog's rule: a name without a tag means ":latest".
    const auto namesMatch = [](const QString& stored, const QString& requested) {
        const auto full
            = [](QString name) { return name.contains(u':') ? name : name + QStringLiteral(":latest"); };
        // Without the empty check, an unset selection would expand to ":latest" and could match a
        // request of that name.
        return !stored.isEmpty() && full(stored) == full(requested);
    };
    test::SettingsTestStore store;
    auto settings = store.makeSettings();
    const auto select = [&] {
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3"));
        settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("qwen3:latest"));
    };

    select();
    // Both selections match the request here, "qwen3" through its implied tag, so only the false
    // flag keeps them.
    settings->clearConfirmedMissingLocalModelBeforeDownload(
        QStringLiteral("qwen3:latest"), false, namesMatch);
    EXPECT_EQ(settings->structureLocalHTTPModel(), QStringLiteral("qwen3"));
    EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), QStringLiteral("qwen3:latest"));

    settings->clearConfirmedMissingLocalModelBeforeDownload(QStringLiteral("other:1b"), true, namesMatch);
    EXPECT_EQ(settings->structureLocalHTTPModel(), QStringLiteral("qwen3"));

    settings->clearConfirmedMissingLocalModelBeforeDownload(QStringLiteral("qwen3:latest"), true, namesMatch);
    EXPECT_EQ(settings->structureLocalHTTPModel(), QString());
    EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), QString());
}
