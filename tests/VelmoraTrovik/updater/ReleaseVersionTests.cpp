/*
 * Pins down how version text becomes numbers, how versions compare, and what the updater makes of
 * the installed application's own version. Most tests are tables: a row holds the input and the
 * expected result, with an empty optional standing for a refusal. The last two tests compare the
 * running application and the built-in release source with values configured at build time, so
 * their expectations change with the build.
 */
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraReleaseVersion.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Shortcut for tests that need a valid version. A text that fails to parse marks the test as
// failed but doesn't stop it, since the function still has to return something; 0.0 then stands
// in. That fallback is parsed on each call, even when it isn't used, so 0.0 must itself remain a
// valid version.
VelmoraReleaseVersion version(const char* text, std::optional<const char*> build = std::nullopt)
{
    // Kept in a named variable because QStringView owns no characters; a view of a temporary would
    // dangle by the time make reads it.
    const QString buildText = build ? QString::fromUtf8(*build) : QString();
    std::optional<VelmoraReleaseVersion> made = VelmoraReleaseVersion::make(
        QString::fromUtf8(text), build ? std::optional<QStringView>(buildText) : std::nullopt);
    if (!made)
        ADD_FAILURE() << "no version from " << text;
    return made.value_or(*VelmoraReleaseVersion::make(u"0.0"));
}

} // namespace

TEST(ReleaseVersion, ParsesTwoToFourAsciiNumbersAndAWholeBuild)
{
    // An absent build and an empty one are different inputs: without a build 1.2.3 is fine, with
    // "" it is refused. Absent components mean that make must return nothing.
    struct Case {
        const char* text;
        std::optional<const char*> build;
        std::optional<QList<qint64>> components;
        std::optional<qint64> expectedBuild;
    };
    // Leading zeros vanish, so 01.2 gives 1 and 2. A plus sign is accepted in the build but not in
    // the version. The largest qint64 is still a valid component, while one more must be refused
    // rather than wrap around. Full-width and Arabic digits are refused although Unicode counts
    // them as digits.
    const Case cases[] = {
        { "1.4", std::nullopt, QList<qint64> { 1, 4 }, std::nullopt },
        { "1.4.2.7", std::nullopt, QList<qint64> { 1, 4, 2, 7 }, std::nullopt },
        { "01.2", std::nullopt, QList<qint64> { 1, 2 }, std::nullopt },
        { "1.2.3", "41", QList<qint64> { 1, 2, 3 }, 41 },
        { "1.2.3", "+5", QList<qint64> { 1, 2, 3 }, 5 },
        { "1.2.3", "0", QList<qint64> { 1, 2, 3 }, 0 },
        { "9223372036854775807.0", std::nullopt, QList<qint64> { 9223372036854775807LL, 0 }, std::nullopt },
        { "1", std::nullopt, std::nullopt, std::nullopt },
        { "1.4.2.7.1", std::nullopt, std::nullopt, std::nullopt },
        { "1..4", std::nullopt, std::nullopt, std::nullopt },
        { "1.4.", std::nullopt, std::nullopt, std::nullopt },
        { ".1.4", std::nullopt, std::nullopt, std::nullopt },
        { "v1.4", std::nullopt, std::nullopt, std::nullopt },
        { " 1.4", std::nullopt, std::nullopt, std::nullopt },
        { "1.4 ", std::nullopt, std::nullopt, std::nullopt },
        { "1.4-beta", std::nullopt, std::nullopt, std::nullopt },
        { "+1.4", std::nullopt, std::nullopt, std::nullopt },
        { "１.４", std::nullopt, std::nullopt, std::nullopt },
        { "١.٤", std::nullopt, std::nullopt, std::nullopt },
        { "9223372036854775808.0", std::nullopt, std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt, std::nullopt },
        { "1.2.3", "", std::nullopt, std::nullopt },
        { "1.2.3", "-1", std::nullopt, std::nullopt },
        { "1.2.3", "1.2", std::nullopt, std::nullopt },
        { "1.2.3", " 4", std::nullopt, std::nullopt },
        { "1.2.3", "4a", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        const QString build = c.build ? QString::fromUtf8(*c.build) : QString();
        const std::optional<VelmoraReleaseVersion> made = VelmoraReleaseVersion::make(
            QString::fromUtf8(c.text), c.build ? std::optional<QStringView>(build) : std::nullopt);
        // Has to be an ASSERT: the lines below dereference both optionals, which is valid only
        // when they agree. A mismatch therefore ends the test and leaves the later rows unchecked.
        ASSERT_EQ(made.has_value(), c.components.has_value())
            << c.text << " build " << c.build.value_or("none");
        if (!made)
            continue;
        EXPECT_EQ(made->components(), *c.components) << c.text;
        EXPECT_EQ(made->build(), c.expectedBuild) << c.text;
    }
}

TEST(ReleaseVersion, LabelAndAssetNameUseTheParsedNumbers)
{
    const QString arch = VelmoraReleaseSource::architecture();
    EXPECT_EQ(version("01.04.2").label(), QStringLiteral("1.4.2"));
    EXPECT_EQ(version("01.04.2").assetName(), QStringLiteral("Velmora-1.4.2-linux-") + arch + ".tar.gz");
    // The build enters the file name only when there is one; the label leaves it out either way.
    EXPECT_EQ(version("1.4.2", "57").assetName(),
        QStringLiteral("Velmora-1.4.2-build57-linux-") + arch + ".tar.gz");
}

TEST(ReleaseVersion, OrdersByComponentsThenByBuild)
{
    struct Case {
        VelmoraReleaseVersion smaller;
        VelmoraReleaseVersion larger;
    };
    // Components compare as numbers, so 10 beats 9, and missing ones count as zero, which puts 1.2
    // below 1.2.0.1. The build decides only between equal components: 1.2.3 with build 99 is still
    // below 1.2.4. No build ranks as build 0, hence below build 1.
    const Case ordered[] = {
        { version("1.2.9"), version("1.2.10") },
        { version("1.2"), version("1.2.0.1") },
        { version("1.9.9.9"), version("2.0") },
        { version("1.2.3", "41"), version("1.2.3", "42") },
        { version("1.2.3"), version("1.2.3", "1") },
        { version("1.2.3", "99"), version("1.2.4") },
    };
    for (const Case& c : ordered) {
        // Labels carry no build, so a failure in the 41 against 42 row reads "1.2.3 < 1.2.3".
        const std::string names = (c.smaller.label() + " < " + c.larger.label()).toStdString();
        EXPECT_TRUE(c.smaller < c.larger) << names;
        EXPECT_TRUE(c.smaller <= c.larger) << names;
        EXPECT_TRUE(c.larger > c.smaller) << names;
        EXPECT_TRUE(c.larger >= c.smaller) << names;
        EXPECT_FALSE(c.smaller == c.larger) << names;
        EXPECT_FALSE(c.larger < c.smaller) << names;
    }

    // Equal here means the same rank, not the same text: padding zeros, leading zeros and an
    // explicit build 0 make no difference.
    const Case equal[] = {
        { version("1.2"), version("1.2.0") },
        { version("1.2"), version("1.2.0.0", "0") },
        { version("1.2.3"), version("1.2.3", "0") },
        { version("01.2"), version("1.02") },
    };
    for (const Case& c : equal) {
        EXPECT_TRUE(c.smaller == c.larger) << c.smaller.label().toStdString();
        EXPECT_FALSE(c.smaller < c.larger || c.larger < c.smaller) << c.smaller.label().toStdString();
    }

    // The result is checked as exactly -1, 0 or 1, not just by its sign.
    EXPECT_EQ(VelmoraReleaseVersion::compareComponents({ 1, 2 }, { 1, 2, 0 }), 0);
    EXPECT_EQ(VelmoraReleaseVersion::compareComponents({ 1, 2, 10 }, { 1, 2, 9 }), 1);
    EXPECT_EQ(VelmoraReleaseVersion::compareComponents({ 1, 2 }, { 1, 2, 1 }), -1);
}

TEST(ReleaseVersion, TheInstalledVersionNeedsBothKeysAndAWholeBuild)
{
    struct Case {
        VelmoraAppBundle bundle;
        std::optional<QString> label;
        std::optional<qint64> build;
        QString display;
    };
    // The installed version is strict: a missing or fractional build, or spaces around the
    // version, yields none. The display text is lenient: it trims " 1.4.2 \n" to 1.4.2 even though
    // that doesn't parse, and falls back to a dash when the version is blank or absent. When
    // parsing succeeds, the normalised form is shown, so 01.4 appears as 1.4.
    const Case cases[] = {
        { { QStringLiteral("1.4.2"), QStringLiteral("57") }, QStringLiteral("1.4.2"), 57,
            QStringLiteral("1.4.2") },
        { { QStringLiteral("01.4"), QStringLiteral("0") }, QStringLiteral("1.4"), 0, QStringLiteral("1.4") },
        { { QStringLiteral("1.4.2"), QStringLiteral("1.2") }, std::nullopt, std::nullopt,
            QStringLiteral("1.4.2") },
        { { QStringLiteral(" 1.4.2 \n"), QStringLiteral("5") }, std::nullopt, std::nullopt,
            QStringLiteral("1.4.2") },
        { { QStringLiteral("1.4.2"), std::nullopt }, std::nullopt, std::nullopt, QStringLiteral("1.4.2") },
        { { QStringLiteral("  "), QStringLiteral("5") }, std::nullopt, std::nullopt, QStringLiteral("—") },
        { { std::nullopt, QStringLiteral("5") }, std::nullopt, std::nullopt, QStringLiteral("—") },
    };
    for (const Case& c : cases) {
        const std::optional<VelmoraReleaseVersion> installed
            = VelmoraReleaseUpdater::installedVersion(c.bundle);
        ASSERT_EQ(installed.has_value(), c.label.has_value()) << c.display.toStdString();
        if (installed) {
            EXPECT_EQ(installed->label(), *c.label);
            EXPECT_EQ(installed->build(), c.build);
        }
        EXPECT_EQ(VelmoraReleaseUpdater::installedDisplayVersion(c.bundle), c.display);
    }
}

TEST(ReleaseVersion, TheRunningApplicationIsTheConfiguredVersionAndBuild)
{
    const VelmoraAppBundle running = VelmoraAppBundle::running();
    EXPECT_EQ(running.shortVersionString, QStringLiteral(VELMORA_CONFIGURED_VERSION));
    EXPECT_EQ(running.bundleVersion, QStringLiteral(VELMORA_CONFIGURED_BUILD));
    const std::optional<VelmoraReleaseVersion> installed = VelmoraReleaseUpdater::installedVersion(running);
    ASSERT_TRUE(installed);
    // Holds only if the configured version is already in normal form; 1.04 would come back as 1.4
    // and fail here.
    EXPECT_EQ(installed->label(), QStringLiteral(VELMORA_CONFIGURED_VERSION));
    EXPECT_EQ(installed->build(), QStringLiteral(VELMORA_CONFIGURED_BUILD).toLongLong());
    EXPECT_EQ(
        VelmoraReleaseUpdater::installedDisplayVersion(running), QStringLiteral(VELMORA_CONFIGURED_VERSION));
}

TEST(ReleaseSource, AddressesLieOnTheSiteAndTheBuildsOwnSourceIsTheConfiguredOne)
{
    // Only addresses are checked on this source, so the key is just 32 filler bytes.
    const VelmoraReleaseSource source { QUrl(QStringLiteral("https://releases.example.org")),
        QByteArray(32, 'k') };
    const QString arch = VelmoraReleaseSource::architecture();
    EXPECT_FALSE(arch.isEmpty());
    EXPECT_EQ(source.websiteURL(), QUrl(QStringLiteral("https://releases.example.org/velmora/")));
    EXPECT_EQ(source.releaseURL(),
        QUrl(QStringLiteral("https://releases.example.org/velmora/releases/linux-%1/latest.json").arg(arch)));

    const QString configured = QStringLiteral(VELMORA_CONFIGURED_RELEASE_SITE);
    const std::optional<VelmoraReleaseSource> builtIn = VelmoraReleaseSource::builtIn();
    // A build configured without a site must have no source at all, so the test is meaningful for
    // both kinds of build.
    if (configured.isEmpty()) {
        EXPECT_FALSE(builtIn);
    } else {
        ASSERT_TRUE(builtIn);
        EXPECT_EQ(builtIn->site, QUrl(configured));
        EXPECT_EQ(builtIn->publicKey.size(), 32);
    }
}
