/*
 * Checks the two ways a folder can be shown: through xdg-open when there is no session bus, and
 * through a D-Bus file manager service when there is one. VELMORA_REAL_SESSION_BUS decides which
 * test runs and the other skips, because one process cannot serve both. Each test puts a recording
 * fake in the place of the desktop, triggers the reveal, waits for the fake to be reached and
 * compares the arguments it received.
 */
#include "VelmoraTrovik/adapters/files/FileManagerReveal.h"

#include "FakeXdgOpen.h"

#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using velmora::test::FakeXdgOpen;

namespace {

// Serves as both the bus name the fake registers and the interface name it accepts.
const QString kService = QStringLiteral("org.freedesktop.FileManager1");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The desktop's file manager service, answering ShowItems.
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false marks the message as not handled, so other calls to this path are never
        // recorded.
        if (message.interface() != kService || message.member() != u"ShowItems")
            return false;
        calls.push_back(message.arguments());
        // The empty reply completes the call, so a caller waiting for an answer is not left until
        // its time-out.
        connection.send(message.createReply());
        return true;
    }

    std::vector<QVariantList> calls;
};

} // namespace

// Without a session bus the folder opens through xdg-open, given exactly the
// folder as its one argument.
TEST(FileManagerReveal, WithoutASessionBusXdgOpenGetsExactlyTheFolder)
{
    if (qEnvironmentVariable("VELMORA_REAL_SESSION_BUS") == u"1")
        GTEST_SKIP() << "this run is on a session bus";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restoreBus = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus); });
    // The address names a socket in the fresh folder that nothing has created, so connecting
    // fails. It has to be set before the first use of sessionBus(), since Qt keeps that connection
    // for the whole process and does not read the address again.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath(QStringLiteral("no-bus")).toUtf8());
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "this process connected to a session bus before the test";
    FakeXdgOpen xdgOpen;
    ASSERT_TRUE(xdgOpen.isReady());
    const QString folder = dir.filePath(QStringLiteral("Short Records 短录音"));
    ASSERT_TRUE(QDir().mkpath(folder));

    FileManagerReveal::operation()(folder);

    // The fake writes a temporary file and renames it, so once this file exists its content is
    // complete.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(xdgOpen.argumentsFile()); }));
    // The first line is the argument count. The folder name has spaces, so a path split at them
    // would give a larger count than 1.
    EXPECT_EQ(QString::fromUtf8(readFile(xdgOpen.argumentsFile())), QStringLiteral("1\n") + folder + u'\n');
}

// On a session bus with the file manager service, the folder is shown
// through ShowItems as its file URL.
TEST(FileManagerReveal, TheFileManagerServiceIsAskedToShowTheFolder)
{
    if (qEnvironmentVariable("VELMORA_REAL_SESSION_BUS") != u"1")
        GTEST_SKIP() << "runs only on its own session bus";
    // A connection under its own name is separate from the shared sessionBus(), and can be closed
    // by that name without touching the shared one.
    QDBusConnection service
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("velmora-file-manager"));
    const auto disconnect
        = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("velmora-file-manager")); });
    ASSERT_TRUE(service.isConnected());
    FakeFileManager fileManager;
    // The object is registered before the name, so whoever finds the service by name also finds
    // something to answer at its path.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(service.registerService(kService));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Short Records 短录音"));
    ASSERT_TRUE(QDir().mkpath(folder));

    FileManagerReveal::reveal(folder);

    ASSERT_TRUE(test::waitUntil([&] { return !fileManager.calls.empty(); }));
    // One reveal must make one call; a repeated request would fail here.
    ASSERT_EQ(fileManager.calls.size(), 1u);
    const QVariantList& arguments = fileManager.calls.front();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0].toStringList(), QStringList { QUrl::fromLocalFile(folder).toString() });
    EXPECT_EQ(arguments[1].toString(), QString());
    service.unregisterService(kService);
}
