/*
 * Checks where records are kept when cloud sync may be on, which error texts the user gets, and
 * the guard that refuses a change of root while a writer is busy. The table tests store each
 * case's settings in a defaults file in a temporary home, call the configuration's static
 * functions and compare the path or the typed error. One store serves a whole table, so each case
 * sets or removes the keys it depends on before the call. The guard tests need no store, as a
 * scripted probe hands the activity in directly.
 */
#include "VelmoraTrovik/records/bridge/RecordsRootTransition.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"

#include "support/FakeCloudDrive.h"
#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace velmora;
using Config = RecordsSyncConfiguration;
using SyncError = RecordsSyncConfiguration::SyncError;

namespace {

const QByteArray kAccount = "account-a";
const QByteArray kOtherAccount = "account-b";

class RecordsSyncConfigurationTest : public ::testing::Test {
protected:
    // The store needs the path of the temporary home, so it is filled in here rather than at its
    // declaration.
    void SetUp() override { defaults.emplace(home.root() + "/defaults.json", Clock::system()); }

    // An empty value removes the key, which lets a case tell "absent" from a stored false. The
    // ASSERT leaves only this helper, so after a failure the calling test still runs on.
    void store(const QString& key, const std::optional<QVariant>& value)
    {
        if (value)
            ASSERT_TRUE(defaults->set(key, *value));
        else
            ASSERT_TRUE(defaults->remove(key));
    }

    // Declared before the store and therefore destroyed after it, so the folder of the defaults
    // file outlasts the store.
    test::ScopedTestHome home;
    std::optional<UserDefaults> defaults;
};

// Gives none when the error holds another type, so a wrong error shows up as a failed comparison
// instead of a null dereference.
std::optional<SyncError> syncError(const Error& error)
{
    if (const auto* typed = error.as<SyncError>())
        return *typed;
    return std::nullopt;
}

} // namespace

TEST_F(RecordsSyncConfigurationTest, TheManagedRootTrustsTheCloudRootOnlyForTheAccountThatSwitchedSyncOn)
{
    struct Case {
        const char* name;
        std::optional<QVariant> enabled;
        std::optional<QVariant> storedIdentity;
        std::optional<QVariant> cloudRoot;
        std::optional<QVariant> localRoot;
        // None means that nobody is signed in to the cloud drive.
        std::optional<QByteArray> currentIdentity;
        // The root, or none; ignored when an error is expected.
        std::optional<QString> root;
        bool accountUnavailable;
        // Whether the current identity may be asked at all.
        bool asksIdentity;
    };
    const QString cloud = QStringLiteral("/drive/Velmora/Documents");
    // With sync on, a missing or different identity or an unusable cloud root is an error, even
    // where a valid local root is stored. With sync off, an unusable local root is only "no root".
    // Paths are tidied as text: "/drive/link/../Velmora/Documents" loses "link/.." without a look
    // at where the link points, and becomes "/drive/Velmora/Documents".
    const Case cases[] = {
        { "same account, dot segment removed", true, kAccount, "/drive/Velmora/./Documents/", {}, kAccount,
            cloud, false, true },
        { "same account, links are not resolved", true, kAccount, "/drive/link/../Velmora/Documents", {},
            kAccount, cloud, false, true },
        { "another account", true, kAccount, cloud, {}, kOtherAccount, {}, true, true },
        { "signed out, valid root", true, kAccount, cloud, "/local", std::nullopt, {}, true, true },
        { "no stored identity", true, {}, cloud, "/local", kAccount, {}, true, false },
        { "relative cloud root", true, kAccount, "drive/Velmora/Documents", {}, kAccount, {}, true, true },
        { "dot as the cloud root", true, kAccount, ".", {}, kAccount, {}, true, true },
        { "no cloud root", true, kAccount, {}, "/local", kAccount, {}, true, true },
        { "sync off: the local root", false, kAccount, cloud, "/local/./Records/", kAccount, "/local/Records",
            false, false },
        { "sync off by absence", {}, kAccount, cloud, "/local", kAccount, "/local", false, false },
        { "sync off: a tilde root is ignored", false, {}, {}, "~/Records", kAccount, {}, false, false },
        { "sync off: a relative root is ignored", false, {}, {}, "Records", kAccount, {}, false, false },
        { "sync off: nothing stored", {}, {}, {}, {}, std::nullopt, {}, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(Config::cloudEnabledKey, c.enabled);
        store(Config::cloudIdentityKey, c.storedIdentity);
        store(Config::cloudRootKey, c.cloudRoot);
        store(Config::localRootKey, c.localRoot);
        int asked = 0;
        const auto managed = Config::managedRoot(*defaults, [&] {
            ++asked;
            return c.currentIdentity;
        });
        // An upper bound, not an exact count: the identity is asked for at most once, and not at
        // all when sync is off or no identity is stored to compare it with.
        EXPECT_LE(asked, c.asksIdentity ? 1 : 0);
        if (c.accountUnavailable) {
            ASSERT_FALSE(managed.has_value());
            EXPECT_EQ(syncError(managed.error()), SyncError::accountUnavailable);
            continue;
        }
        ASSERT_TRUE(managed.has_value()) << managed.error().message(AppLanguage::en).toStdString();
        // Success can still mean no root, so this compares two optionals and an empty one matches
        // an empty `root`.
        EXPECT_EQ(*managed, c.root);
    }
}

TEST_F(RecordsSyncConfigurationTest, TheActiveRootFallsBackToTheDesktopOnlyWithoutAManagedRoot)
{
    test::FakeCloudDrive fake;
    const CloudDrive drive = fake.operations();
    const QString container = home.home() + "/cloud/Velmora";
    ASSERT_TRUE(QDir().mkpath(container + "/Documents"));
    fake.setContainerPath(container);
    fake.setIdentity(kAccount);
    const QString desktop = home.home() + "/Desktop";
    const QString entry = desktop + "/Velmora Records";
    const QString support = home.dataHome() + "/Velmora";
    ASSERT_TRUE(QDir().mkpath(desktop));
    // The link text is stored as given and resolves from the folder that holds the link. From
    // <home>/Desktop, "../cloud/Velmora/Documents" therefore leads to
    // <home>/cloud/Velmora/Documents, inside the container.
    const auto link = [&](const QByteArray& text) {
        ASSERT_EQ(::symlink(text.constData(), entry.toLocal8Bit().constData()), 0);
    };

    struct Case {
        const char* name;
        // Runs after the keys and the desktop entry have been cleared, so it only sets up what
        // differs from an empty start.
        std::function<void()> arrange;
        std::optional<QString> desktopRecords;
        // None together with accountUnavailable false means a successful answer without a root.
        std::optional<QString> expected;
        bool accountUnavailable = false;
    };
    // Without a managed root the desktop entry is the answer, whether or not it exists yet. The
    // exception is an entry that links into the cloud container, which would put "local" records
    // in the cloud drive; the folder below `support` is used instead. A link to any other place is
    // returned under its own path, not its target's.
    const Case cases[] = {
        { "nothing stored, no entry yet", [] {}, entry, entry },
        { "nothing stored, the entry a folder", [&] { QDir().mkpath(entry); }, entry, entry },
        { "the entry links into the cloud drive", [&] { link("../cloud/Velmora/Documents"); }, entry,
            support + "/Local Records/Default" },
        { "the entry links elsewhere", [&] { link("../elsewhere"); }, entry, entry },
        { "a chosen local root", [&] { store(Config::localRootKey, "/chosen/records/"); }, entry,
            "/chosen/records" },
        { "sync on",
            [&] {
                store(Config::cloudEnabledKey, true);
                store(Config::cloudIdentityKey, kAccount);
                store(Config::cloudRootKey, container + "/Documents");
            },
            entry, container + "/Documents" },
        { "sync on for another account: no local fallback",
            [&] {
                store(Config::cloudEnabledKey, true);
                store(Config::cloudIdentityKey, kOtherAccount);
                store(Config::cloudRootKey, container + "/Documents");
                store(Config::localRootKey, "/chosen/records");
            },
            entry, {}, true },
        { "no desktop folder", [] {}, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& key :
            { Config::cloudEnabledKey, Config::cloudIdentityKey, Config::cloudRootKey, Config::localRootKey })
            store(key, std::nullopt);
        // The order matters. QFile::remove takes away a link itself and fails on a folder, so
        // removeRecursively can then only meet a real folder. Run first, it would follow the link
        // and empty the cloud documents.
        QFile::remove(entry);
        QDir(entry).removeRecursively();
        c.arrange();
        const auto active = Config::activeRoot(*defaults, drive, c.desktopRecords, support);
        if (c.accountUnavailable) {
            ASSERT_FALSE(active.has_value());
            EXPECT_EQ(syncError(active.error()), SyncError::accountUnavailable);
            continue;
        }
        ASSERT_TRUE(active.has_value());
        EXPECT_EQ(*active, c.expected);
    }
    EXPECT_FALSE(QFileInfo::exists(support + "/Local Records/Default")) << "the rule creates nothing";
}

TEST_F(RecordsSyncConfigurationTest, SyncIsPreferredUnlessTheUserSwitchedItOffOrItIsStoredOff)
{
    struct Case {
        const char* name;
        std::optional<QVariant> userDisabled;
        std::optional<QVariant> enabled;
        bool expected;
    };
    // The user's own switch wins over the stored state, and the stored state counts only when it
    // is a real Boolean. The number 0 therefore leaves sync preferred, although QVariant::toBool
    // would make it false. In "stored off" the user's switch is stored as false, which does not
    // turn sync back on.
    const Case cases[] = {
        { "nothing stored", {}, {}, true },
        { "stored on", {}, true, true },
        { "stored off", false, false, false },
        { "switched off by the user, even while stored on", true, true, false },
        { "a string is no Boolean", {}, QStringLiteral("no"), true },
        { "a number is no Boolean", {}, 0, true },
    };
    for (const Case& c : cases) {
        store(Config::userDisabledKey, c.userDisabled);
        store(Config::cloudEnabledKey, c.enabled);
        EXPECT_EQ(Config::prefersSyncByDefault(*defaults), c.expected) << c.name;
    }
}

TEST(RecordsSyncErrors, EachFailureHasItsOwnTextInEveryInterfaceLanguage)
{
    struct Case {
        SyncError error;
        const char* zhCN;
        const char* zhTW;
        const char* en;
    };
    const Case cases[] = {
        { SyncError::accountUnavailable, "云盘暂不可用。记录仍保存在本机，请检查云盘文件夹与其账号。",
            "雲端硬碟暫時無法使用。記錄仍保存在本機，請檢查雲端硬碟資料夾與其帳號。",
            "The cloud drive is unavailable. Your records remain on this computer—check the cloud drive’s "
            "folder and its account." },
        { SyncError::conflictingDocument,
            "发现同一记录的不同版本，已保留原件。请先处理版本冲突，再启用同步。",
            "發現同一記錄的不同版本，已保留原件。請先處理版本衝突，再啟用同步。",
            "Conflicting versions were found for a record; originals are preserved. Resolve conflicts before "
            "enabling sync." },
        { SyncError::sourceChanged, "记录正在变化，请在保存完成后重试。原记录已保留。",
            "記錄正在變更，請在儲存完成後重試。原記錄已保留。",
            "Records are still changing; try again once saving finishes. Originals were kept." },
        { SyncError::unsafePath, "部分记录位置无法安全访问，原记录已保留。",
            "部分記錄位置無法安全存取，原記錄已保留。",
            "Some record locations couldn’t be accessed safely; originals were kept." },
        { SyncError::libraryUnavailable, "记录库暂不可用，请稍后重试。", "記錄庫暫時無法使用，請稍後重試。",
            "The records library is temporarily unavailable. Please try again." },
    };
    // A set drops repeats, so its size reaches the number of cases only if no two failures share a
    // code.
    std::set<int> codes;
    for (const Case& c : cases) {
        const Error error(c.error);
        EXPECT_EQ(error.message(AppLanguage::zhCN), QString::fromUtf8(c.zhCN));
        EXPECT_EQ(error.message(AppLanguage::zhTW), QString::fromUtf8(c.zhTW));
        // The English texts need the UTF-8 decoding too, since their dash and curly apostrophes
        // are not ASCII.
        EXPECT_EQ(error.message(AppLanguage::en), QString::fromUtf8(c.en));
        EXPECT_TRUE(error.is(c.error));
        codes.insert(error.code());
        // The texts must not use another platform's terms in any language. The search is
        // case-sensitive and covers just these spellings.
        for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en })
            for (const char* foreign : { "Mac", "System Settings", "iCloud" })
                EXPECT_FALSE(error.message(language).contains(QLatin1String(foreign))) << foreign;
    }
    EXPECT_EQ(codes.size(), std::size(cases)) << "every failure keeps its own code";
}

namespace {

// Stands in for the live writers, so that a case can dictate what requireIdle gets to see.
class ScriptedProbe final : public RecordsRootTransition::ActivityProbe {
public:
    // A default Activity means idle, while none means that the writers can no longer be asked.
    std::optional<RecordsRootTransition::Activity> state = RecordsRootTransition::Activity {};
    std::optional<RecordsRootTransition::Activity> activity() const override { return state; }
};

} // namespace

TEST(RecordsRootTransition, AnyWriterStillAtWorkOrALostBindingRefusesAChangeOfRoot)
{
    using Activity = RecordsRootTransition::Activity;
    struct Case {
        const char* name;
        std::optional<Activity> activity;
        bool busy;
    };
    // Takes a pointer to a member so that each case raises exactly one flag, which proves that
    // this flag alone is enough to refuse. A flag added to Activity needs a row of its own below,
    // or nothing here covers it.
    const auto with = [](bool Activity::*flag) {
        Activity activity;
        activity.*flag = true;
        return std::optional(activity);
    };
    // No answer counts as busy: a probe that has lost its binding cannot rule out a writer, so the
    // root must stay where it is.
    const Case cases[] = {
        { "idle", Activity {}, false },
        { "a lost binding", std::nullopt, true },
        { "a quit under way", with(&Activity::isQuitPending), true },
        { "a dictation on the microphone", with(&Activity::isShortDictationLive), true },
        { "a dictation preparing", with(&Activity::isPreparingRecording), true },
        { "a dictation's result on its way", with(&Activity::hasPendingShortDelivery), true },
        { "a structure step", with(&Activity::isStructuring), true },
        { "a long session recording, paused or draining", with(&Activity::isLongSessionBusy), true },
        { "records-root work of the long session", with(&Activity::hasPendingRecordsRootWork), true },
    };
    for (const Case& c : cases) {
        ScriptedProbe probe;
        probe.state = c.activity;
        const auto result = RecordsRootTransition::requireIdle(probe);
        EXPECT_EQ(!result.has_value(), c.busy) << c.name;
        // The error may be read only when there is no value, so the idle case skips this check.
        if (!result) {
            EXPECT_TRUE(result.error().is(RecordsRootTransition::Failure::busy)) << c.name;
        }
    }
}

TEST(RecordsRootTransition, TheBusyMessageIsSimplifiedChineseInEveryLanguage)
{
    const Error busy(RecordsRootTransition::Failure::busy);
    // The Traditional Chinese and English interfaces get the same Simplified text, so adding a
    // translation means changing this expectation.
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en })
        EXPECT_EQ(busy.message(language),
            QString::fromUtf8("请等待当前录音、转写、整理或保存完成后再试。原记录已保留。"));
}
