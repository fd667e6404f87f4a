/*
 * Checks how the desktop entry is brought to link the active records root, on a real file system
 * under a temporary home. The fixture lays out a desktop, a cloud container with its documents
 * folder, and a local root, and leaves the entry itself to each case. Tests arrange what stands at
 * the entry, call ensure through a removal gate, and compare the reported outcome with the link
 * text actually stored. Two further tests cover the pure choice between relative and absolute link
 * text, and the recognition of links that lead into the cloud container.
 */
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace velmora;
using Entry = DesktopRecordsEntry;
using Kind = DesktopRecordsEntry::Outcome::Kind;

namespace {

// The text a link stores; empty for anything else.
QString linkText(const QString& path)
{
    // readlink writes no terminating zero, so the string is built from the returned length. It
    // returns -1 for a missing path, a plain file or a folder, and all of these read as an empty
    // text.
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, qsizetype(length)));
}

// Stores the text as given, without resolving it or checking that it leads anywhere, so relative
// and differently written links can be arranged exactly.
void makeLink(const QString& text, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(text).constData(), QFile::encodeName(at).constData()), 0);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives empty bytes for anything that cannot be opened as a file, including a missing path or a
// folder, so it can be called whatever stands at the entry.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A gate whose removals fail, as a locked or read-only desktop would.
class RefusingFileManager final : public GateFileManager {
public:
    RefusingFileManager() : GateFileManager([] { return AppLanguage::en; }) { }
    // Replaces removal only and keeps the rest of the gate, so a failure in the test can be traced
    // to the step that takes the old link away.
    std::expected<void, FileError> removeItem(const QString& path) override
    {
        return std::unexpected(FileError::posix(EACCES, path));
    }
};

class DesktopRecordsEntryTest : public ::testing::Test {
public:
    // Creates the folders but not the entry, so a case that arranges nothing starts without one.
    void SetUp() override
    {
        desktop = home.home() + "/Desktop";
        entry = desktop + "/Velmora Records";
        // The container holds the cloud root and shares the desktop's parent, which is what makes
        // a relative link possible. The local root lies outside the container.
        container = home.home() + "/cloud/Velmora";
        cloudRoot = container + "/Documents";
        localRoot = home.home() + "/Records Elsewhere";
        for (const QString& folder : { desktop, cloudRoot, localRoot })
            ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Uses the ordinary gate unless a test passes its own, with the day and the container fixed.
    Result<Entry::Outcome> ensure(const QString& root, GateFileManager* fileManager = nullptr)
    {
        return Entry::ensure(root, desktop, now, container, fileManager ? *fileManager : gate);
    }

    test::ScopedTestHome home;
    GateFileManager gate { [] { return AppLanguage::en; } };
    // Noon, so the day is the same in every time zone the test may run in.
    const QDateTime now { QDate(2026, 3, 5), QTime(12, 0) };
    QString desktop;
    QString entry;
    QString container;
    QString cloudRoot;
    QString localRoot;
};

} // namespace

TEST_F(DesktopRecordsEntryTest, TheEntryComesToLinkTheActiveRootAndNothingElseIsTouched)
{
    // The second field is the preserved folder's path. It is empty in all four, so comparing whole
    // outcomes also checks that nothing was moved aside.
    const Entry::Outcome linked { Kind::linked, {} };
    const Entry::Outcome alreadyLinked { Kind::alreadyLinked, {} };
    const Entry::Outcome desktopRoot { Kind::activeRootIsDesktop, {} };
    const Entry::Outcome skipped { Kind::skippedForeignItem, {} };
    struct Case {
        const char* name;
        std::function<void(DesktopRecordsEntryTest&)> arrange;
        QString root;
        Entry::Outcome expected;
        // The entry's link text afterwards; empty: no link there.
        QString text;
    };
    // Relative to the folder that holds the link: up from Desktop to the home, then down through
    // cloud/Velmora to Documents.
    const QString relativeCloud = QStringLiteral("../cloud/Velmora/Documents");
    const Case cases[] = {
        { "the root is the desktop entry", [](auto& t) { QDir().mkpath(t.entry); }, entry, desktopRoot, {} },
        { "the root lies inside the entry", [](auto&) {}, entry + "/Area", desktopRoot, {} },
        { "a missing root, no entry", [](auto&) {}, home.home() + "/gone", skipped, {} },
        { "a missing root leaves another link alone", [](auto& t) { makeLink(t.localRoot, t.entry); },
            home.home() + "/gone", skipped, localRoot },
        { "no entry, a root in the cloud drive: relative", [](auto&) {}, cloudRoot, linked, relativeCloud },
        { "no entry, a local root: absolute", [](auto&) {}, localRoot + "/./", linked, localRoot },
        { "the preferred link", [&](auto& t) { makeLink(relativeCloud, t.entry); }, cloudRoot, alreadyLinked,
            relativeCloud },
        { "an absolute link to the right folder is rewritten",
            [](auto& t) { makeLink(t.cloudRoot, t.entry); }, cloudRoot, linked, relativeCloud },
        { "a link to an old root is replaced", [](auto& t) { makeLink(t.localRoot, t.entry); }, cloudRoot,
            linked, relativeCloud },
        { "a file in the way", [](auto& t) { writeFile(t.entry, "mine"); }, cloudRoot, skipped, {} },
        { "a root that reaches the entry folder through a link",
            [](auto& t) {
                QDir().mkpath(t.entry);
                makeLink(t.entry, t.home.home() + "/via link");
            },
            home.home() + "/via link", desktopRoot, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. Removing the file first takes away a link or a plain file and fails
        // harmlessly on a real folder. Were the recursive removal first, it would go through a
        // link and empty the root behind it.
        QFile::remove(entry);
        QDir(entry).removeRecursively();
        QFile::remove(home.home() + "/via link");
        c.arrange(*this);
        // Taken after the arrangement and compared after the call, to show that a file in the way
        // keeps its bytes. With a link, a folder or nothing there, both reads are empty and agree.
        const QByteArray fileBefore = readFile(entry);
        const auto outcome = ensure(c.root);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(*outcome, c.expected);
        EXPECT_EQ(linkText(entry), c.text);
        EXPECT_EQ(readFile(entry), fileBefore);
        EXPECT_TRUE(QFileInfo(localRoot).isDir()) << "a link's old destination stays";
        // A second call must find the link it has just made and leave it. If the stored text
        // differed from the preferred one, each call would rewrite the link.
        if (c.expected == linked) {
            const auto again = ensure(c.root);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(*again, alreadyLinked);
        }
    }
    // The last case leaves a real folder at the entry, so exactly that one name is expected. The
    // System flag makes broken links show up too.
    EXPECT_EQ(QDir(desktop).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList { "Velmora Records" })
        << "nothing was preserved or created beside the entry";
}

TEST_F(DesktopRecordsEntryTest, ARealFolderInTheWayIsKeptUnderAFreeDatedName)
{
    const QString dated = desktop + QString::fromUtf8("/Velmora Records（旧版备份 2026-03-05）");
    EXPECT_EQ(Entry::preservedFolderName(now), QString::fromUtf8("Velmora Records（旧版备份 2026-03-05）"));
    struct Case {
        QString expected;
        // The one file the folder holds; empty: an empty folder, which is
        // renamed like any other and never removed.
        QString file;
    };
    // The cases build on one another: the folders moved aside stay on the desktop, so the first
    // takes the plain dated name, the second finds it taken and gets " 2", the third gets " 3".
    // They cannot be reordered.
    const Case cases[] = {
        { dated, {} },
        { dated + " 2", "2026-03-05.md" },
        { dated + " 3", ".hidden" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        ASSERT_TRUE(QDir().mkpath(entry));
        if (!c.file.isEmpty())
            writeFile(entry + "/" + c.file, c.expected.toUtf8());
        const auto outcome = ensure(localRoot);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(*outcome, (Entry::Outcome { Kind::preservedExistingFolder, c.expected }));
        ASSERT_TRUE(QFileInfo(c.expected).isDir());
        // The Hidden flag is needed for the third case, since ".hidden" would otherwise be left
        // out and the folder would look empty.
        EXPECT_EQ(QDir(c.expected).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            c.file.isEmpty() ? QStringList() : QStringList { c.file });
        if (!c.file.isEmpty()) {
            EXPECT_EQ(readFile(c.expected + "/" + c.file), c.expected.toUtf8())
                << "the folder kept what it held";
        }
        EXPECT_EQ(linkText(entry), localRoot);
        // Takes the link away so that the next round can create a real folder. Through a link to
        // an existing folder, mkpath would succeed without making anything.
        ASSERT_TRUE(QFile::remove(entry));
    }
    // A file holding the next name is passed over too.
    writeFile(dated + " 4", "not a folder");
    ASSERT_TRUE(QDir().mkpath(entry));
    writeFile(entry + "/.hidden", "kept");
    const auto outcome = ensure(localRoot);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->preservedFolder, dated + " 5");
    EXPECT_EQ(readFile(dated + " 4"), "not a folder");
}

TEST_F(DesktopRecordsEntryTest, AGateThatCannotRemoveTheOldLinkLeavesIt)
{
    makeLink(localRoot, entry);
    RefusingFileManager refusing;
    // The entry links the local root and the cloud root is wanted, so the old link would have to
    // go first. Its refused removal must come back as an error, with the old link still in place.
    const auto outcome = ensure(cloudRoot, &refusing);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(linkText(entry), localRoot);
}

TEST_F(DesktopRecordsEntryTest, LinkTextsAreRelativeOnlyInsideTheCloudDriveOfTheSameHome)
{
    struct Case {
        const char* name;
        QString target;
        QString desktop;
        std::optional<QString> container;
        QString expected;
    };
    // Hides the fixture's member of the same name with its path, which is why the member has to be
    // reached through this.
    const QString home = this->home.home();
    // Relative text needs a target inside the container and a desktop whose parent holds the
    // container. From home/deep/Desktop one step up reaches only home/deep, so the text stays
    // absolute. "Velmora2" begins with the container's path as a string but is another folder, so
    // the comparison has to respect whole path components.
    const Case cases[] = {
        { "inside the drive", cloudRoot + "/./", desktop, container, "../cloud/Velmora/Documents" },
        { "the drive's folder itself", container, desktop, container, "../cloud/Velmora" },
        { "a local folder", localRoot, desktop, container, localRoot },
        { "no cloud drive", cloudRoot, desktop, std::nullopt, cloudRoot },
        { "a desktop whose parent does not hold the drive", cloudRoot, home + "/deep/Desktop", container,
            cloudRoot },
        { "a folder beside the drive with a common prefix", home + "/cloud/Velmora2", desktop, container,
            home + "/cloud/Velmora2" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Entry::symlinkDestinationPath(c.target, c.desktop, c.container), c.expected) << c.name;
}

TEST_F(DesktopRecordsEntryTest, OnlyALinkIntoTheCloudDriveCountsAsACloudEntry)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool expected;
    };
    // A link counts by where it leads, whether it is written relative, absolute or with
    // backslashes. A real folder at the entry is not a link and so never counts.
    const Case cases[] = {
        { "a relative link", [&] { makeLink("../cloud/Velmora/Documents", entry); }, true },
        { "backslashes for slashes", [&] { makeLink("..\\cloud\\Velmora\\Documents", entry); }, true },
        { "an absolute link", [&] { makeLink(cloudRoot, entry); }, true },
        { "a link elsewhere", [&] { makeLink(localRoot, entry); }, false },
        { "a real folder", [&] { QDir().mkpath(entry); }, false },
        { "nothing there", [] {}, false },
    };
    for (const Case& c : cases) {
        QFile::remove(entry);
        QDir(entry).removeRecursively();
        c.arrange();
        EXPECT_EQ(Entry::isCloudContainerSymlink(entry, container), c.expected) << c.name;
    }
    EXPECT_FALSE(Entry::isCloudContainerSymlink(entry, std::nullopt));
}
