/*
 * Checks which paths may be passed to xdg-open and that the launch follows the same rule. The test
 * builds a small tree of accepted and refused entries, asks canOpen() about each, then tries to
 * open the refused ones and confirms that the fake xdg-open was not run. Only after that does it
 * open one accepted note, so the recorded arguments can come from that launch alone.
 */
#include "VelmoraTrovik/adapters/files/RecordFileOpener.h"

#include "FakeXdgOpen.h"

#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The ASSERT macros here return from this helper only; the calling test carries on after a
// failure.
void write(const QString& path, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# A record\n");
    file.close();
    // Set explicitly after writing, so the mode is exactly the one asked for, whatever the
    // process's umask gave the new file.
    ASSERT_TRUE(file.setPermissions(permissions));
}

TEST(RecordFileOpener, OnlyPlainRecordFilesInsideTheRecordFoldersAreHandedOver)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString records = home.filePath(QStringLiteral("Records"));
    const QString sessions = home.filePath(QStringLiteral("LongSessions"));
    // A plain .md file like the accepted ones, so its location is the only ground for refusing it.
    const QString outside = home.filePath(QStringLiteral("elsewhere/secret.md"));
    write(records + QStringLiteral("/Ideas/note one.md"));
    write(records + QStringLiteral("/plain.TXT"));
    write(sessions + QStringLiteral("/s1/transcript.md"));
    write(outside);
    // Differs from an accepted note only by the owner's execute bit.
    write(records + QStringLiteral("/run.md"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(records + QStringLiteral("/page.html"));
    write(records + QStringLiteral("/script.sh"));
    // Both links sit inside the records folder but lead to elsewhere/secret.md, one as a linked
    // file and the other through a linked folder.
    ASSERT_TRUE(QFile::link(outside, records + QStringLiteral("/link.md")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere")), records + QStringLiteral("/linked")));
    // A directory with a record's extension shows that the name alone is not enough.
    QDir().mkpath(records + QStringLiteral("/folder.md"));
    const QStringList roots { records, sessions };

    // The "/../" path begins with the records folder as text yet resolves to elsewhere/secret.md,
    // so comparing prefixes would accept it.
    struct Case {
        QString path;
        bool opens;
    } cases[] {
        { records + QStringLiteral("/Ideas/note one.md"), true },
        { records + QStringLiteral("/plain.TXT"), true },
        { sessions + QStringLiteral("/s1/transcript.md"), true },
        { outside, false },
        { records + QStringLiteral("/../elsewhere/secret.md"), false },
        { records + QStringLiteral("/link.md"), false },
        { records + QStringLiteral("/linked/secret.md"), false },
        { records + QStringLiteral("/run.md"), false },
        { records + QStringLiteral("/page.html"), false },
        { records + QStringLiteral("/script.sh"), false },
        { records + QStringLiteral("/folder.md"), false },
        { records + QStringLiteral("/missing.md"), false },
        { QStringLiteral("Records/plain.TXT"), false },
        { records, false },
    };
    for (const Case& test : cases)
        EXPECT_EQ(RecordFileOpener::canOpen(test.path, roots), test.opens) << test.path.toStdString();
    // The same file is accepted above; with no roots, nothing counts as inside.
    EXPECT_FALSE(RecordFileOpener::canOpen(records + QStringLiteral("/plain.TXT"), {}));

    FakeXdgOpen xdgOpen;
    ASSERT_TRUE(xdgOpen.isReady());
    // A refused path never reaches xdg-open.
    for (const Case& test : cases) {
        // Accepted paths are skipped because opening one would create the arguments file that must
        // still be absent below.
        if (!test.opens) {
            EXPECT_FALSE(RecordFileOpener::open(test.path, roots)) << test.path.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(xdgOpen.argumentsFile()));
    const QString note = records + QStringLiteral("/Ideas/note one.md");
    // The operation gets its roots from a callable instead of a fixed list; the lambda holds its
    // own copy.
    RecordFileOpener::openOperation([roots] { return roots; })(note);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(xdgOpen.argumentsFile()); }));
    QFile arguments(xdgOpen.argumentsFile());
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), QStringLiteral("1\n") + note + u'\n')
        << "one argument, spaces and all";
}

} // namespace
} // namespace velmora::test
