/*
 * Exercises launch at login in two halves: the controller's decisions against a service scripted
 * in memory, and the XDG autostart service against real files in a temporary directory. The
 * fixture hands a scripted service to a controller and keeps a raw pointer to it, so a test sets
 * the next status and error first, calls the controller, then reads back its state, signals, log
 * lines and the stored bootstrap flag. The table tests build a new controller for each row but
 * share one defaults store, so every pass writes the flag before it starts. The last test joins
 * the real service to the controller.
 */
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/XdgAutostartLaunchAtLoginService.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using Status = LaunchAtLoginServiceStatus;
using Kind = LaunchAtLoginController::FailureKind;

namespace {

// A login-item service whose status and errors the test scripts.
struct ScriptedService final : LaunchAtLoginServicing {
    // What status() reports. Tests also write it directly to imitate a change made outside the
    // controller.
    Status current = Status::notRegistered;
    // Copied into current by a register or unregister call; when unset, the call leaves the status
    // alone. It is not consumed, so it applies to every later call until the test changes it.
    std::optional<Status> statusAfterCall;
    std::optional<qint64> errorCode;
    int registers = 0;
    int unregisters = 0;
    int statusReads = 0;

    Status status() const override
    {
        // The interface makes status() const, so the count goes through a cast. That is well
        // defined here because make() creates the object as non-const.
        ++const_cast<ScriptedService*>(this)->statusReads;
        return current;
    }
    std::expected<void, LaunchAtLoginServiceError> registerLoginItem() override
    {
        ++registers;
        return finishCall();
    }
    std::expected<void, LaunchAtLoginServiceError> unregisterLoginItem() override
    {
        ++unregisters;
        return finishCall();
    }
    void openSystemSettingsLoginItems() override { }

private:
    // Changes the status before it reports the error, so a call can fail and still take effect:
    // with statusAfterCall enabled and errorCode 99 the caller gets an error, yet the next
    // status() returns enabled.
    std::expected<void, LaunchAtLoginServiceError> finishCall()
    {
        if (statusAfterCall)
            current = *statusAfterCall;
        // The domain text comes back in the expected log lines, such as
        // "domain=SMAppServiceErrorDomain code=4", so the two must change together.
        if (errorCode)
            return std::unexpected(LaunchAtLoginServiceError {QStringLiteral("SMAppServiceErrorDomain"), *errorCode});
        return {};
    }
};

// GoogleTest builds a new fixture for each test, so no bootstrap flag carries over from one test
// to the next. The directory must stay declared before the defaults, whose initializer asks it for
// a path.
class LaunchAtLoginTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json")), Clock::system()};

    // Returns the controller together with a raw pointer to the service that was moved into it;
    // the pointer is good only while the controller lives. The initial status is set before the
    // controller is constructed, which UnchangedStatusPublishesNothing relies on when it expects
    // that applying enabled again is no change.
    std::pair<std::unique_ptr<LaunchAtLoginController>, ScriptedService*> make(
        Status initial, bool canManage = true)
    {
        auto service = std::make_unique<ScriptedService>();
        service->current = initial;
        ScriptedService* raw = service.get();
        return {std::make_unique<LaunchAtLoginController>(std::move(service), defaults, canManage), raw};
    }
};

} // namespace

// A first bootstrap registers only when the status is notRegistered or notFound; enabled and
// requiresApproval are taken over as they are, without a call. The flag ends up true in every row,
// even after a failed registration, and no failure kind is set, because the user did not ask for
// this attempt.
TEST_F(LaunchAtLoginTest, FirstLaunchRegistersUnlessTheSystemAlreadyHasTheItem)
{
    struct Case {
        const char* name;
        bool bootstrappedBefore;
        Status initial;
        std::optional<Status> afterRegister;
        std::optional<qint64> errorCode;
        int expectedRegisters;
        bool expectedEnabled;
        bool expectedApproval;
        const char* expectedLog; // null: no LaunchAtLogin line at all
    };
    // Code 12 arrives after the status has moved to requiresApproval: one call, approval shown,
    // nothing logged. Code 5 leaves the status at notRegistered and is logged as incomplete. In
    // the last row a registration would turn the status to enabled, so the expected false together
    // with zero calls shows that none took place.
    const Case cases[] = {
        {"already enabled", false, Status::enabled, std::nullopt, std::nullopt, 0, true, false,
            "LaunchAtLogin: already enabled on first bootstrap"},
        {"waiting for approval", false, Status::requiresApproval, std::nullopt, std::nullopt, 0, false, true,
            "LaunchAtLogin: system requires approval on first bootstrap"},
        {"not registered", false, Status::notRegistered, Status::enabled, std::nullopt, 1, true, false,
            "LaunchAtLogin: auto-enabled on first launch"},
        {"unknown to the system", false, Status::notFound, Status::enabled, std::nullopt, 1, true, false,
            "LaunchAtLogin: auto-enabled on first launch"},
        {"already registered error", false, Status::notRegistered, Status::requiresApproval, 12, 1, false, true,
            nullptr},
        {"other error", false, Status::notRegistered, std::nullopt, 5, 1, false, false,
            "LaunchAtLogin: first-launch registration incomplete domain=SMAppServiceErrorDomain code=5"},
        {"second launch only refreshes", true, Status::notRegistered, Status::enabled, std::nullopt, 0, false,
            false, nullptr},
    };
    for (const Case& c : cases) {
        // The previous pass left the flag true in the shared defaults; without this write the
        // later first-launch rows would run as second launches.
        defaults.set(LaunchAtLoginController::didBootstrapDefaultsKey, c.bootstrappedBefore);
        auto [controller, service] = make(c.initial);
        service->statusAfterCall = c.afterRegister;
        service->errorCode = c.errorCode;
        // Created after the controller, so only lines logged by the bootstrap call itself are
        // counted.
        test::LogCapture log;
        controller->bootstrapDefaultRegistrationIfNeeded();
        EXPECT_EQ(service->registers, c.expectedRegisters) << c.name;
        EXPECT_EQ(controller->isEnabled(), c.expectedEnabled) << c.name;
        EXPECT_EQ(controller->requiresSystemApproval(), c.expectedApproval) << c.name;
        EXPECT_EQ(controller->userFailureKind(), std::nullopt) << c.name;
        EXPECT_TRUE(defaults.boolValue(LaunchAtLoginController::didBootstrapDefaultsKey)) << c.name;
        if (c.expectedLog)
            EXPECT_EQ(log.count(QString::fromUtf8(c.expectedLog)), 1) << c.name;
        else
            EXPECT_EQ(log.count(QStringLiteral("LaunchAtLogin:")), 0) << c.name;
    }
}

// A user's switch-off is not undone by the next bootstrap: the flag is still true and the register
// count stays at 1. Once the key is removed, the same call registers again and the count becomes
// 2.
TEST_F(LaunchAtLoginTest, ClearingTheBootstrapKeyBringsAutomaticRegistrationBack)
{
    auto [controller, service] = make(Status::notRegistered);
    service->statusAfterCall = Status::enabled;
    controller->bootstrapDefaultRegistrationIfNeeded();
    // Needed before switching off: the scripted status is still enabled from the registration, and
    // the unregister call would otherwise leave the item enabled.
    service->statusAfterCall = Status::notRegistered;
    controller->setEnabled(false);
    EXPECT_TRUE(defaults.boolValue(LaunchAtLoginController::didBootstrapDefaultsKey));
    controller->bootstrapDefaultRegistrationIfNeeded();
    EXPECT_EQ(service->registers, 1);

    defaults.remove(LaunchAtLoginController::didBootstrapDefaultsKey);
    service->statusAfterCall = Status::enabled;
    controller->bootstrapDefaultRegistrationIfNeeded();
    EXPECT_EQ(service->registers, 2);
    EXPECT_TRUE(controller->isEnabled());
}

// The status read after the call decides the result, and the error code only refines it. Enabling
// with code 99 but status enabled is a success, while no error and status notFound is a
// registration failure.
TEST_F(LaunchAtLoginTest, UserSwitchOutcomeFollowsTheStatusReadAfterTheCall)
{
    struct Case {
        const char* name;
        bool enable;
        Status after;
        std::optional<qint64> errorCode;
        std::optional<Kind> expectedKind;
        const char* expectedLog; // null: no LaunchAtLogin line
    };
    // Code 11 gives the failure kind requiresApproval although the status is notRegistered. When
    // disabling, any status other than enabled here counts as done: code 6 is logged as a plain
    // "disabled" and code 3 as non-fatal. An item that is still enabled is a failure, and its log
    // line appears only if there was an error to report.
    const Case cases[] = {
        {"enable works", true, Status::enabled, std::nullopt, std::nullopt, "LaunchAtLogin: enabled"},
        {"enable error but enabled counts as success", true, Status::enabled, 99, std::nullopt,
            "LaunchAtLogin: enabled"},
        {"enable needs approval", true, Status::requiresApproval, std::nullopt, Kind::requiresApproval,
            "LaunchAtLogin: requires approval"},
        {"enable denied (code 11)", true, Status::notRegistered, 11, Kind::requiresApproval,
            "LaunchAtLogin: requires approval"},
        {"enable other error", true, Status::notRegistered, 4, Kind::registrationFailed,
            "LaunchAtLogin: register failed domain=SMAppServiceErrorDomain code=4"},
        {"enable silently not enabled", true, Status::notFound, std::nullopt, Kind::registrationFailed,
            "LaunchAtLogin: register completed without enabled status"},
        {"disable works", false, Status::notRegistered, std::nullopt, std::nullopt, "LaunchAtLogin: disabled"},
        {"disable unknown job (code 6)", false, Status::notRegistered, 6, std::nullopt, "LaunchAtLogin: disabled"},
        {"disable other error", false, Status::notRegistered, 3, std::nullopt,
            "LaunchAtLogin: unregister non-fatal domain=SMAppServiceErrorDomain code=3"},
        {"disable still enabled without error", false, Status::enabled, std::nullopt, Kind::unregistrationFailed,
            nullptr},
        {"disable still enabled with error", false, Status::enabled, 8, Kind::unregistrationFailed,
            "LaunchAtLogin: unregister failed domain=SMAppServiceErrorDomain code=8"},
    };
    for (const Case& c : cases) {
        // Starts out false so that the check below proves setEnabled() stores the flag itself; a
        // later bootstrap then leaves the user's choice alone.
        defaults.set(LaunchAtLoginController::didBootstrapDefaultsKey, false);
        // Begins in the opposite state, so each switch asks for a real change.
        auto [controller, service] = make(c.enable ? Status::notRegistered : Status::enabled);
        service->statusAfterCall = c.after;
        service->errorCode = c.errorCode;
        test::LogCapture log;
        controller->setEnabled(c.enable);
        EXPECT_EQ(controller->userFailureKind(), c.expectedKind) << c.name;
        // Compared with the scripted status, not with the requested value: a disable that leaves
        // the item enabled must still show the switch as on.
        EXPECT_EQ(controller->isEnabled(), c.after == Status::enabled) << c.name;
        EXPECT_EQ(controller->requiresSystemApproval(), c.after == Status::requiresApproval) << c.name;
        EXPECT_TRUE(defaults.boolValue(LaunchAtLoginController::didBootstrapDefaultsKey)) << c.name;
        if (c.expectedLog)
            EXPECT_EQ(log.count(QString::fromUtf8(c.expectedLog)), 1) << c.name << log.messages().join("|").toStdString();
        else
            EXPECT_EQ(log.count(QStringLiteral("LaunchAtLogin:")), 0) << c.name;
    }
}

// A refresh that still finds requiresApproval keeps the failure; one that finds enabled clears it
// and announces the change once.
TEST_F(LaunchAtLoginTest, FailureSurvivesUntilARefreshFindsTheItemEnabled)
{
    auto [controller, service] = make(Status::notRegistered);
    service->statusAfterCall = Status::requiresApproval;
    controller->setEnabled(true);
    ASSERT_EQ(controller->userFailureKind(), Kind::requiresApproval);
    controller->refreshStatus();
    EXPECT_EQ(controller->userFailureKind(), Kind::requiresApproval);
    // Stands for an approval given outside the application, with no register call involved.
    service->current = Status::enabled;
    // Attached after the failure was set, so the count of 1 belongs to the clearing alone.
    QSignalSpy failureSpy(controller.get(), &LaunchAtLoginController::userFailureKindChanged);
    controller->refreshStatus();
    EXPECT_EQ(controller->userFailureKind(), std::nullopt);
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_FALSE(controller->requiresSystemApproval());
    EXPECT_EQ(failureSpy.count(), 1);
}

// Moving from enabled to requiresApproval flips both properties, enabled to false and approval to
// true, hence one signal from each.
TEST_F(LaunchAtLoginTest, UnchangedStatusPublishesNothing)
{
    auto [controller, service] = make(Status::enabled);
    QSignalSpy enabledSpy(controller.get(), &LaunchAtLoginController::isEnabledChanged);
    QSignalSpy approvalSpy(controller.get(), &LaunchAtLoginController::requiresSystemApprovalChanged);
    controller->applyStatus(Status::enabled);
    EXPECT_EQ(enabledSpy.count(), 0);
    EXPECT_EQ(approvalSpy.count(), 0);
    controller->applyStatus(Status::requiresApproval);
    EXPECT_EQ(enabledSpy.count(), 1);
    EXPECT_EQ(approvalSpy.count(), 1);
}

// With canManage false the switch is a plain value held by the controller. It starts as false
// although the service would report enabled, since the service is never asked, and bootstrapping
// does not store the flag.
TEST_F(LaunchAtLoginTest, ControllerThatCannotManageOnlyMirrorsTheSwitch)
{
    auto [controller, service] = make(Status::enabled, false);
    EXPECT_FALSE(controller->isEnabled());
    controller->bootstrapDefaultRegistrationIfNeeded();
    controller->refreshStatus();
    controller->setEnabled(true);
    EXPECT_TRUE(controller->isEnabled());
    controller->resetToProductDefault();
    controller->setEnabled(false);
    EXPECT_FALSE(controller->isEnabled());
    // The counters only go up, so a sum of zero means that none of the calls above reached the
    // service, status reads included.
    EXPECT_EQ(service->registers + service->unregisters + service->statusReads, 0);
    EXPECT_FALSE(defaults.boolValue(LaunchAtLoginController::didBootstrapDefaultsKey));
}

// The argument must match as a whole, so "--launched-at-login=1" does not count, and the variable
// must be exactly "1", so "true" does not either. One of the two is enough: the argument wins even
// when the variable is "0".
TEST(LaunchAtLoginFlagTest, LoginLaunchIsTheArgumentOrTheVariableEqualToOne)
{
    struct Case {
        QStringList arguments;
        const char* variable; // null: unset
        bool expected;
    };
    const Case cases[] = {
        {{"velmora", "--launched-at-login"}, nullptr, true},
        {{"velmora"}, "1", true},
        {{"velmora"}, "true", false},
        {{"velmora"}, "", false},
        {{"velmora"}, nullptr, false},
        {{"velmora", "--launched-at-login=1"}, "0", false},
        {{"velmora", "--launched-at-login"}, "0", true},
    };
    for (const Case& c : cases) {
        // A default-constructed environment is empty, so a variable set for the test process
        // cannot leak into a case.
        QProcessEnvironment environment;
        if (c.variable)
            environment.insert(QStringLiteral("VELMORA_LAUNCHED_AT_LOGIN"), QString::fromUtf8(c.variable));
        EXPECT_EQ(LaunchAtLoginController::hasExplicitLoginLaunchFlag(c.arguments, environment), c.expected)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(LaunchAtLoginController::isLoginItemLaunch(c.arguments, environment), c.expected);
    }
}

// Two layers of escaping add up. Quoting puts a backslash before a quote, dollar, backtick or
// backslash, and the desktop entry's string rules then double each backslash: $ becomes \$ and
// then \\$, and a single backslash ends up as four. A percent sign is doubled because Exec uses it
// to start field codes. A line break or a relative path yields no line at all.
TEST(XdgAutostartTest, ExecLineQuotesTheProgramAndEscapesForTheDesktopEntry)
{
    struct Case {
        const char* path;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"/usr/bin/velmora", R"("/usr/bin/velmora" --launched-at-login)"},
        {"/opt/My Apps/velmora", R"("/opt/My Apps/velmora" --launched-at-login)"},
        {"/opt/a\"b/$HOME/`x`/velmora", R"("/opt/a\\"b/\\$HOME/\\`x\\`/velmora" --launched-at-login)"},
        {"/opt/back\\slash/velmora", R"("/opt/back\\\\slash/velmora" --launched-at-login)"},
        {"/opt/100%/velmora", R"("/opt/100%%/velmora" --launched-at-login)"},
        {"/opt/new\nline/velmora", std::nullopt},
        {"relative/velmora", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XdgAutostartLaunchAtLoginService::execLine(QString::fromUtf8(c.path)), c.expected) << c.path;
}

TEST(XdgAutostartTest, EntryRoundTripAndDisabledEntries)
{
    QTemporaryDir dir;
    // The autostart folder does not exist yet, so registering has to create it as well as the
    // file.
    const QString entryPath = dir.filePath(QStringLiteral("autostart/velmora.desktop"));
    const QString executable = dir.filePath(QStringLiteral("My App/velmora"));
    XdgAutostartLaunchAtLoginService service(entryPath, executable);
    EXPECT_EQ(service.status(), Status::notRegistered);
    EXPECT_TRUE(service.unregisterLoginItem().has_value()); // nothing to remove is fine

    ASSERT_TRUE(service.registerLoginItem().has_value());
    EXPECT_EQ(service.status(), Status::enabled);
    QFile file(entryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("Exec=\"" + executable.toUtf8() + "\" --launched-at-login\n")) << text.constData();
    // The same QFile is opened for writing further down, and open() fails on a file that is
    // already open.
    file.close();

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The format check runs only where the tool is installed; findExecutable() returns an empty
    // string otherwise and the rest of the test goes on.
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {entryPath});
        ASSERT_TRUE(validate.waitForFinished(5000));
        // GoogleTest evaluates the streamed message only on failure, so after a pass the output is
        // still unread for the next check.
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();
        EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty());
    }

    // The desktop's own switches turn an entry off.
    for (const QByteArray& line : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
        // Each pass replaces the whole entry, so exactly one of the two switches is present when
        // the status is read.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\nExec=velmora\n" + line + "\n");
        file.close();
        EXPECT_EQ(service.status(), Status::notRegistered) << line.constData();
    }
    // The last pass left an entry that is switched off; registering has to overwrite it rather
    // than accept the existing file.
    ASSERT_TRUE(service.registerLoginItem().has_value());
    EXPECT_EQ(service.status(), Status::enabled);
    ASSERT_TRUE(service.unregisterLoginItem().has_value());
    EXPECT_FALSE(QFile::exists(entryPath));

    // A path with a line break gives no Exec line, so registration must fail before anything is
    // written, and the entry removed above stays absent.
    XdgAutostartLaunchAtLoginService unusable(entryPath, QStringLiteral("/bad\npath"));
    const auto refused = unusable.registerLoginItem();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, XdgAutostartLaunchAtLoginService::kExecutableUnusable);
    EXPECT_FALSE(QFile::exists(entryPath));
}

// Runs the controller over real files: the new defaults hold no flag, so the bootstrap registers
// and the entry appears, and switching off deletes it without leaving a failure.
TEST_F(LaunchAtLoginTest, FirstLaunchWritesTheAutostartEntry)
{
    const QString entryPath = dir.filePath(QStringLiteral("config/autostart/velmora.desktop"));
    LaunchAtLoginController controller(
        std::make_unique<XdgAutostartLaunchAtLoginService>(entryPath, QStringLiteral("/usr/bin/velmora")), defaults,
        true);
    EXPECT_FALSE(controller.isEnabled());
    controller.bootstrapDefaultRegistrationIfNeeded();
    EXPECT_TRUE(QFile::exists(entryPath));
    EXPECT_TRUE(controller.isEnabled());
    controller.setEnabled(false);
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_EQ(controller.userFailureKind(), std::nullopt);
}
