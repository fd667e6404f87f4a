#include "VelmoraTrovik/adapters/capture/X11WeChatDesktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A /proc of its own: one folder per entry, with a comm file when a name is given.
void addProcess(const QTemporaryDir& root, const QString& folder, const std::optional<QByteArray>& comm)
{
    ASSERT_TRUE(QDir(root.path()).mkpath(folder));
    if (!comm)
        return;
    QFile file(root.filePath(folder + QStringLiteral("/comm")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*comm);
}

} // namespace

TEST(X11WeChatDesktopTest, TheClientsProcessesAreThoseNamedWechatInAnyCase)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    struct Entry {
        const char* folder;
        std::optional<QByteArray> comm;
        bool isClient;
    };
    const Entry entries[] {
        { "12", QByteArray("wechat\n"), true },
        { "13", QByteArray("WeChat\n"), true },
        { "14", QByteArray("wechat"), true },
        { "20", QByteArray("wechatter\n"), false },
        { "21", QByteArray("WeChatAppEx\n"), false },
        { "22", QByteArray("we chat\n"), false },
        { "23", std::nullopt, false },
        { "24", QByteArray("\n"), false },
        // Not process folders, though their names are numbers of a kind.
        { "self", QByteArray("wechat\n"), false },
        { "016", QByteArray("wechat\n"), false },
        { "+17", QByteArray("wechat\n"), false },
        { "0", QByteArray("wechat\n"), false },
    };
    for (const Entry& entry : entries)
        addProcess(proc, QString::fromLatin1(entry.folder), entry.comm);
    EXPECT_EQ(X11WeChatDesktop::runningWeChatProcesses(proc.path()), (QSet<qint32> { 12, 13, 14 }));
    EXPECT_TRUE(X11WeChatDesktop::runningWeChatProcesses(proc.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(X11WeChatDesktopTest, WithoutAnXServerNothingIsListedAndNoWindowCanBeRead)
{
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    // No server listens on a display number this high.
    qputenv("DISPLAY", ":65001");
    const X11WeChatDesktop desktop;
    if (hadDisplay)
        qputenv("DISPLAY", savedDisplay);
    else
        qunsetenv("DISPLAY");
    EXPECT_FALSE(desktop.isDisplayAvailable());
    EXPECT_FALSE(desktop.windowList().has_value());
}
