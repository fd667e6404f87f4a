/*
 * Runs WhisperBackendPolicy against a small managed runtime and model written to a temporary
 * directory, and checks when it picks Metal, when it falls back to the CPU and with which reason.
 * The fixture's options describe a setup that passes, so a case changes one thing and looks at
 * what comes back. Other tests follow the capability ID, which has to change with the runtime, the
 * model and the way of invoking it, and the identity a model file is given. The last test feeds
 * malformed JSON to the profile decoder.
 */
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Policy = WhisperBackendPolicy;

// ASSERT_TRUE returns from this helper only, so the caller goes on after a failed open, with the
// test already marked as failed.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    // QFile does not create missing directories, so the parent path must exist before open().
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // WriteOnly truncates, so writing the same path again replaces its contents.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

class WhisperBackendPolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(cli(), "cli", true);
        writeFile(runtime() + QStringLiteral("/bin/whisper-server"), "server", true);
        // The list of files comes from the runtime manager itself, so a library added there is
        // written here too. Each file holds its own relative path, which makes the contents differ
        // from one another.
        for (const QString& path :
             WhisperRuntimeManager::libraryRelativePaths() + WhisperRuntimeManager::backendRelativePaths())
            writeFile(runtime() + QLatin1Char('/') + path, path.toUtf8());
        writeFile(model(), "model bytes");
    }

    QString root() const { return dir.path() + QStringLiteral("/runtime"); }
    QString runtime() const { return root() + QStringLiteral("/v1.9.1-linux-x86_64"); }
    QString cli() const { return runtime() + QStringLiteral("/bin/whisper-cli"); }
    QString model() const { return dir.path() + QStringLiteral("/ggml-small.bin"); }

    // These values fit the one profile: its directory name is the last part of runtime(), x86_64
    // is in its list and major 6 equals its minimum of 6. A device is reported as well, so
    // select() reaches Metal unless a case changes something.
    Policy::Options options() const
    {
        Policy::Options o;
        o.profiles = QList<Policy::Profile>{
            {QStringLiteral("linux-gpu"), QStringLiteral("v1.9.1-linux-x86_64"), {QStringLiteral("x86_64")}, 6,
             QStringLiteral("contract-v1")}};
        o.architecture = QStringLiteral("x86_64");
        o.osMajor = 6;
        o.osBuild = QStringLiteral("6.1.0");
        o.environment = QHash<QString, QString>{{QStringLiteral("HOME"), QStringLiteral("/home/u")}};
        o.managedRuntimeRoot = root();
        o.gpuDeviceProvider = [] { return std::optional<QString>(QStringLiteral("1:Test GPU")); };
        return o;
    }

    // Builds a new policy for each call, so nothing one case leaves behind in a policy reaches the
    // next.
    Policy::Selection selectWith(Policy::Options o, const QString& binary) const
    {
        Policy policy(std::move(o));
        return policy.select(binary, model(), QStringLiteral("en"), std::nullopt, QStringLiteral("dictation-v1"));
    }

    QTemporaryDir dir;
};

// hasProfile tells how far the decision got. The first six cases stop before a profile is matched;
// the other five have matched one and still report its ID next to the CPU choice.
TEST_F(WhisperBackendPolicyTest, DecisionTableStopsAtFirstObstacle)
{
    struct Case {
        const char* name;
        std::function<void(Policy::Options&, QString& binary)> change;
        const char* reason;
        bool hasProfile;
    };
    const Case cases[] = {
        {"library override",
         [](Policy::Options& o, QString&) { o.environment->insert(QStringLiteral("DYLD_LIBRARY_PATH"), {}); },
         "runtime-environment-override", false},
        {"preload",
         [](Policy::Options& o, QString&) { o.environment->insert(QStringLiteral("LD_PRELOAD"), {}); },
         "runtime-environment-override", false},
        {"ggml override",
         [](Policy::Options& o, QString&) { o.environment->insert(QStringLiteral("GGML_METAL"), {}); },
         "runtime-environment-override", false},
        {"outside managed root",
         [](Policy::Options& o, QString&) { o.managedRuntimeRoot = QStringLiteral("/nonexistent"); },
         "legacy-system-runtime", false},
        {"incomplete runtime",
         [](Policy::Options&, QString& b) { QFile::remove(QFileInfo(b).path() + QStringLiteral("/../lib/libggml.so")); },
         "managed-runtime-incomplete", false},
        {"no profiles", [](Policy::Options& o, QString&) { o.profiles = QList<Policy::Profile>{}; },
         "unsupported-managed-runtime", false},
        {"other architecture", [](Policy::Options& o, QString&) { o.architecture = QStringLiteral("arm64"); },
         "unsupported-architecture", true},
        {"old system", [](Policy::Options& o, QString&) { o.osMajor = 5; }, "unsupported-os", true},
        {"zero minimum", [](Policy::Options& o, QString&) { (*o.profiles)[0].minimumOsMajor = 0; },
         "unsupported-os", true},
        {"no device", [](Policy::Options& o, QString&) { o.gpuDeviceProvider = {}; }, "metal-unavailable", true},
        {"empty device",
         [](Policy::Options& o, QString&) { o.gpuDeviceProvider = [] { return std::optional<QString>(QString()); }; },
         "metal-unavailable", true},
    };
    for (const Case& c : cases) {
        Policy::Options o = options();
        QString binary = cli();
        c.change(o, binary);
        const Policy::Selection selection = selectWith(o, binary);
        EXPECT_EQ(selection.backend, WhisperExecutionBackend::cpu) << c.name;
        EXPECT_EQ(selection.reason, QString::fromLatin1(c.reason)) << c.name;
        EXPECT_EQ(selection.profileID.has_value(), c.hasProfile) << c.name;
        EXPECT_FALSE(selection.capabilityID.has_value()) << c.name;
        // Without this, the missing lib/libggml.so would make the later cases end in
        // managed-runtime-incomplete as well.
        SetUp(); // restore any file a case removed
    }
    // Variable names are matched with their case: ggml_metal is no override, while GGML_METAL in
    // the table is. This run goes all the way to Metal, which shows that the unchanged options
    // pass.
    Policy::Options lower = options();
    lower.environment->insert(QStringLiteral("ggml_metal"), {});
    const Policy::Selection selection = selectWith(lower, cli());
    EXPECT_EQ(selection.backend, WhisperExecutionBackend::metal);
    EXPECT_EQ(selection.reason, QStringLiteral("managed-runtime-metal-capable"));
    EXPECT_EQ(selection.profileID, QStringLiteral("linux-gpu"));
    EXPECT_EQ(selection.capabilityID->size(), 64);
}

TEST_F(WhisperBackendPolicyTest, CapabilityFollowsRuntimeModelAndInvocation)
{
    // One policy serves all the calls below, so whatever it keeps between them has to notice when
    // files change on disk.
    Policy policy(options());
    const auto capability = [&](const std::optional<QString>& prompt, const QString& contract = QStringLiteral("c1"),
                                const QString& language = QStringLiteral("en")) {
        return policy.select(cli(), model(), language, prompt, contract).capabilityID.value_or(QString());
    };
    const QString base = capability(QStringLiteral("names"));
    // A missing ID becomes an empty string in the lambda, so without this check the equalities
    // below could hold between two missing IDs.
    ASSERT_FALSE(base.isEmpty());
    // Whether there is a prompt counts, its words do not. A prompt of nothing but white space is
    // the same as none.
    EXPECT_EQ(capability(QStringLiteral("other words")), base);
    EXPECT_NE(capability(std::nullopt), base);
    EXPECT_EQ(capability(QStringLiteral(" \n")), capability(std::nullopt));
    EXPECT_NE(capability(QStringLiteral("names"), QStringLiteral("c2")), base);
    EXPECT_NE(capability(QStringLiteral("names"), QStringLiteral("c1"), QStringLiteral("de")), base);

    // Neither a hidden file nor an empty folder below libexec changes the ID.
    writeFile(runtime() + QStringLiteral("/libexec/.hidden"), "ignored");
    QDir().mkpath(runtime() + QStringLiteral("/libexec/folder"));
    EXPECT_EQ(capability(QStringLiteral("names")), base);
    // A visible library counts even one folder deeper, in libexec/extra.
    writeFile(runtime() + QStringLiteral("/libexec/extra/libggml-extra.so"), "new backend");
    const QString withBackend = capability(QStringLiteral("names"));
    EXPECT_NE(withBackend, base);

    // Same path, new contents: the identity changes, so the model is hashed again.
    QFile::remove(model());
    writeFile(model(), "other model bytes");
    // Compared with withBackend, not with base, because the extra library is still in place and
    // only the model has changed since.
    EXPECT_NE(capability(QStringLiteral("names")), withBackend);
}

TEST_F(WhisperBackendPolicyTest, FileIdentityOnlyForRegularFilesAndPrimedDigestIsReused)
{
    // The identity starts with the path and a bar. A directory or a symbolic link gets none.
    EXPECT_TRUE(Policy::fileIdentity(model())->startsWith(model() + QLatin1Char('|')));
    EXPECT_FALSE(Policy::fileIdentity(dir.path()).has_value());
    const QString link = dir.path() + QStringLiteral("/link.bin");
    ASSERT_TRUE(QFile::link(model(), link));
    EXPECT_FALSE(Policy::fileIdentity(link).has_value());

    Policy policy(options());
    policy.primeDigest(model());
    const auto first = policy.select(cli(), model(), QStringLiteral("en"), std::nullopt, QStringLiteral("c"));
    // The link has no identity of its own, yet selecting through it has to give the same ID as the
    // file it points to.
    const auto viaLink = policy.select(cli(), link, QStringLiteral("en"), std::nullopt, QStringLiteral("c"));
    EXPECT_EQ(first.capabilityID, viaLink.capabilityID);
}

TEST(WhisperBackendProfilesTest, MalformedResourceGivesNoProfiles)
{
    const QByteArray good = R"([{"id":"a","runtimeDirectoryName":"v1.9.1-linux-x86_64",
        "supportedArchitectures":["x86_64"],"minimumMacOSMajor":6,"runtimeContractID":"r1"}])";
    ASSERT_EQ(Policy::decodeProfiles(good).size(), 1);
    EXPECT_EQ(Policy::decodeProfiles(good).first().supportedArchitectures, QStringList{QStringLiteral("x86_64")});
    // An object in place of the array, text that is not JSON, an entry with fields missing and an
    // architecture given as a number each end in an empty list.
    for (const char* bad : {"{}", "not json", R"([{"id":"a"}])",
                            R"([{"id":"a","runtimeDirectoryName":"x","supportedArchitectures":[1],
                                 "minimumMacOSMajor":1,"runtimeContractID":"r"}])"})
        EXPECT_TRUE(Policy::decodeProfiles(bad).isEmpty()) << bad;
}

} // namespace
} // namespace velmora
