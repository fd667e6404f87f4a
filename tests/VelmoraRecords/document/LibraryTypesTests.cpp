/*
 * Pins down the small value types around a record library: which language its texts use, how its
 * errors compare and read, how digests turn bytes and paths into identifiers, and where the
 * library is kept. The language and location choices go through ordered sources and fall back when
 * one is absent, so the cases leave sources out in turn. Fakes for the clock, the home folder and
 * the cloud drive keep the machine's own settings out of the results.
 */
#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/FakeClock.h"
#include "support/FakeCloudDrive.h"
#include "support/ScopedTestHome.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(RecordsStringsLanguage, StoredKeysWinThenThePreferredLanguagesThenEnglish)
{
    struct Case {
        const char* name;
        std::optional<QString> mobile;
        std::optional<QString> app;
        QStringList preferred;
        AppLanguage expected;
    };
    // A key is matched by exact case, so ZHCN is unknown and the preferred languages decide.
    // Within a Chinese tag the script comes before the region: zh-Hant-CN gives zhTW and
    // zh-Hans-HK gives zhCN; without a script, HK and MO give zhTW. Languages that are neither
    // Chinese nor English are passed over, and an empty or exhausted list ends at English.
    const Case cases[] = {
        { "app key zhTW", std::nullopt, "zhTW", { "en-US" }, AppLanguage::zhTW },
        { "mobile key wins", "zhCN", "en", {}, AppLanguage::zhCN },
        // An unreadable mobile key hides the app key too.
        { "foreign mobile key", "fr", "zhCN", { "zh-Hant-TW" }, AppLanguage::zhTW },
        { "unknown app key", std::nullopt, "ZHCN", { "en-GB" }, AppLanguage::en },
        { "zh_HK", std::nullopt, std::nullopt, { "zh_HK" }, AppLanguage::zhTW },
        { "zh-Hant-CN", std::nullopt, std::nullopt, { "zh-Hant-CN" }, AppLanguage::zhTW },
        { "zh-MO", std::nullopt, std::nullopt, { "zh-MO" }, AppLanguage::zhTW },
        { "zh-Hans-HK", std::nullopt, std::nullopt, { "zh-Hans-HK" }, AppLanguage::zhCN },
        { "fr then en", std::nullopt, std::nullopt, { "fr-FR", "en-GB" }, AppLanguage::en },
        { "fr then zh", std::nullopt, std::nullopt, { "fr-FR", "zh-CN" }, AppLanguage::zhCN },
        { "German alone", std::nullopt, std::nullopt, { "de-DE" }, AppLanguage::en },
        { "nothing", std::nullopt, std::nullopt, {}, AppLanguage::en },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordsLanguageSource::choose(c.mobile, c.app, c.preferred), c.expected) << c.name;
}

TEST(RecordsStringsLanguage, ReadsTheDefaultsItIsGiven)
{
    test::ScopedTestHome home;
    test::FakeClock clock;
    UserDefaults defaults(home.configHome() + QStringLiteral("/d.json"), clock);
    // The source holds a pointer to defaults, so defaults must outlive it. current() looks the
    // keys up on each call, which lets one source follow the three stages below without being
    // rebuilt.
    RecordsLanguageSource source { &defaults, { QStringLiteral("zh-CN") } };
    EXPECT_EQ(source.current(), AppLanguage::zhCN);
    ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("zhTW")));
    EXPECT_EQ(source.current(), AppLanguage::zhTW);
    // This key outranks appLanguage, which still holds zhTW.
    ASSERT_TRUE(defaults.set(QStringLiteral("mobile.appLanguage"), QStringLiteral("en")));
    EXPECT_EQ(source.current(), AppLanguage::en);
}

TEST(RecordLibraryError, EveryCaseHasItsMessageAndUnavailableTextsStayDiagnostic)
{
    using Kind = RecordLibraryError::Kind;
    // The range follows the enum's numeric order, so a kind declared after documentNotDownloaded
    // is checked once the upper bound is moved to it.
    for (int k = int(Kind::unavailable); k <= int(Kind::documentNotDownloaded); ++k) {
        const RecordLibraryError error = RecordLibraryError::of(Kind(k));
        for (AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en })
            EXPECT_FALSE(error.message(language).isEmpty()) << k;
    }
    const auto a = RecordLibraryError::unavailable(QStringLiteral("metadata gathering incomplete"));
    const auto b = RecordLibraryError::unavailable(QStringLiteral("read"));
    // The diagnostic text takes part in equality but not in the message: code can tell two causes
    // apart while the user reads the same sentence.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.message(AppLanguage::en), b.message(AppLanguage::en));
    EXPECT_EQ(RecordLibraryError::conflict(), RecordLibraryError::conflict());
    // The file and the reason for the log are no part of what the error is.
    EXPECT_EQ(b.refusing(QStringLiteral("/r/a.md"), QStringLiteral("open for writing")), b);
    EXPECT_EQ(RecordLibraryError::conflict().message(AppLanguage::en),
        QStringLiteral("This record was updated elsewhere. Your changes remain in the editor—save a copy."));
    // As a general error it keeps its kind.
    const Error general = RecordLibraryError::duplicateIdentity();
    // as() gives a null pointer when the error is of another type, hence the assertion before the
    // dereference.
    ASSERT_NE(general.as<RecordLibraryError>(), nullptr);
    EXPECT_EQ(general.as<RecordLibraryError>()->kind, Kind::duplicateIdentity);
}

TEST(RecordDigest, RevisionIsTheHexSha256AndTheStableIDIsANameBasedUuidOfIt)
{
    EXPECT_EQ(RecordDigest::revision(QByteArrayView()),
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // SHA-256("abc") begins ba7816bf 8f01cfea 414140de 5dae2223: byte 6 0xcf becomes 0x5f, byte 8
    // 0x41 becomes 0x81.
    EXPECT_EQ(RecordDigest::stableID(QStringLiteral("abc")),
        QUuid(QStringLiteral("ba7816bf-8f01-5fea-8141-40de5dae2223")));
    // The path is hashed as text, so one added space before the extension gives another
    // identifier.
    const QUuid id = RecordDigest::stableID(QStringLiteral("会议/周会.md"));
    EXPECT_EQ(id, RecordDigest::stableID(QStringLiteral("会议/周会.md")));
    EXPECT_NE(id, RecordDigest::stableID(QStringLiteral("会议/周会 .md")));
    // The bits say version 5, which Qt names Sha1, although the bytes come from SHA-256. Version
    // and variant overwrite 6 of the 128 bits; the rest are the digest's first 16 bytes.
    EXPECT_EQ(id.version(), QUuid::Sha1);
    EXPECT_EQ(id.variant(), QUuid::DCE);
}

TEST(LibraryLocation, ACloudLocationNeedsAnAccountAndAContainerElseTheLocalOneSaysWhy)
{
    test::FakeCloudDrive drive;
    // Taken once, yet it follows later changes to the fake: the second call to preferred() uses
    // the same operations and sees the new container and account.
    const CloudDrive operations = drive.operations();
    drive.setContainerPath(std::nullopt);
    drive.setIdentity(std::nullopt);
    // The local path is also normalised, from /tmp/x/../records to /tmp/records.
    LibraryLocation location
        = LibraryLocation::preferred(operations, QStringLiteral("/tmp/x/../records"), AppLanguage::zhCN);
    EXPECT_EQ(location.kind, LibraryLocation::Kind::local);
    EXPECT_EQ(location.rootPath, QStringLiteral("/tmp/records"));
    EXPECT_EQ(location.displayName, QStringLiteral("本机"));
    EXPECT_EQ(location.fallbackReason, LibraryLocation::notSignedInReason(AppLanguage::zhCN));
    EXPECT_EQ(location.accountIdentity, std::nullopt);

    drive.setContainerPath(QStringLiteral("/tmp/drive/Velmora"));
    drive.setIdentity(QByteArray("account-one"));
    // With both a container and an account present, the local path given here has no effect, and
    // Documents is appended to the container.
    location = LibraryLocation::preferred(operations, QStringLiteral("/tmp/records"), AppLanguage::zhTW);
    EXPECT_EQ(location.kind, LibraryLocation::Kind::iCloud);
    EXPECT_EQ(location.rootPath, QStringLiteral("/tmp/drive/Velmora/Documents"));
    EXPECT_EQ(location.fallbackReason, std::nullopt);
    EXPECT_EQ(location.accountIdentity, CloudDrive::accountScope("account-one"));
    // The scope has 64 characters where account-one has 11, so the location does not carry the raw
    // identity.
    EXPECT_EQ(location.accountIdentity->size(), 64);

    // Another account is another location.
    LibraryLocation other = location;
    drive.setIdentity(QByteArray("account-two"));
    other.accountIdentity = LibraryLocation::currentAccountIdentity(operations);
    EXPECT_NE(other, location);

    // An explicit name is kept for both kinds.
    EXPECT_EQ(LibraryLocation::make(QStringLiteral("/r"), LibraryLocation::Kind::local,
                  QStringLiteral("Mine"), std::nullopt, nullptr, AppLanguage::en)
                  .displayName,
        QStringLiteral("Mine"));
    EXPECT_EQ(LibraryLocation::kindFromString(QStringLiteral("iCloud")), LibraryLocation::Kind::iCloud);
    // Names match by exact case, and an unknown one gives no kind instead of a default.
    EXPECT_EQ(LibraryLocation::kindFromString(QStringLiteral("icloud")), std::nullopt);
}

} // namespace
} // namespace velmora
