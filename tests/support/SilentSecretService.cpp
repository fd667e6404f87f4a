#include "support/SilentSecretService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

const char* const kBusVariable = "VELMORA_SILENT_KEYRING_BUS";

// Takes every call and answers none of them.
class Silent final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt the message is handled, so it sends no error reply and the caller is
    // left waiting.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

void standInOn(const QString& address)
{
    // Static because the connection goes on using the object after this function returns.
    static Silent silent;
    QDBusConnection connection
        = QDBusConnection::connectToBus(address, QStringLiteral("velmora-silent-secret-service"));
    ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    // The object goes up before the name is claimed, so a caller that finds the name never meets a
    // bus without it. SubPath makes it answer for paths below "/" too.
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.secrets")));
}

} // namespace

void runWithSilentKeyring(const std::function<void()>& body)
{
    const QByteArray address = qgetenv(kBusVariable);
    if (!address.isEmpty()) {
        ASSERT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address);
        ASSERT_NO_FATAL_FAILURE(standInOn(QString::fromLocal8Bit(address)));
        body();
        return;
    }

    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "no dbus-daemon on this machine";
    QProcess bus;
    // Keeps the daemon's error output apart from the address read below.
    bus.setProcessChannelMode(QProcess::SeparateChannels);
    bus.start(daemon, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    ASSERT_TRUE(bus.waitForStarted(10000));
    QByteArray busAddress;
    // The address may come in pieces, so reading goes on to the line's end, or until nothing
    // arrives for ten seconds.
    while (!busAddress.contains('\n') && bus.waitForReadyRead(10000))
        busAddress += bus.readAllStandardOutput();
    busAddress = busAddress.trimmed();
    ASSERT_FALSE(busAddress.isEmpty()) << "dbus-daemon gave no address";

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kBusVariable), QString::fromLocal8Bit(busAddress));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(busAddress));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=%1.%2")
                .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name())) });
    const bool ended = child.waitForStarted(10000) && child.waitForFinished(240000);
    if (!ended)
        child.kill();
    child.waitForFinished(5000);
    bus.terminate();
    if (!bus.waitForFinished(5000))
        bus.kill();
    const QByteArray output = child.readAll();
    ASSERT_TRUE(ended) << "the run on the silent keyring did not end\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped test also exits with 0, so the skip is read from the printed summary.
    if (output.contains("[  SKIPPED ]") && !output.contains("[  PASSED  ] 1 test"))
        GTEST_SKIP() << "skipped on the silent keyring";
}

} // namespace velmora::test
