/*
 * Runs RootDirectory against a real temporary tree whose links partly leave the root, and checks
 * what opens, what is refused and with which errno. Tests that touch the disk build a fresh Tree,
 * so files made in one do not affect the next. The tests that open or refuse items run for both
 * entries of kResolutions, so the two ways of resolving must give the same results. After the
 * refusals the outside folder is read back, because an error alone would not prove that nothing
 * was created or truncated there.
 */
#include "VelmoraBase/files/RootDirectory.h"

#include "VelmoraBase/files/AtomicFile.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct ResolutionCase {
    const char* name;
    BeneathResolution resolution;
};

// The tests loop over both entries with the same expectations, so a difference between the
// strategies shows up as a failure. The name only labels the trace.
const ResolutionCase kResolutions[] = {
    { "kernel", BeneathResolution::kernelFirst },
    { "component walk", BeneathResolution::componentWalk },
};

// root/notes/a.md, root/escape -> outside/, root/notes/out.md -> outside/secret,
// root/inner -> notes (a link that stays inside).
struct Tree {
    // Deletes everything below it when the Tree is destroyed, so the Tree has to outlive each
    // check made on its paths.
    QTemporaryDir base;
    QString root;
    QString outside;

    Tree()
    {
        root = base.filePath("root");
        outside = base.filePath("outside");
        // The folders come first, because a file or link cannot be created in a folder that does
        // not exist yet.
        QDir(base.path()).mkpath("root/notes");
        QDir(base.path()).mkpath("outside");
        writeBytes(root + "/notes/a.md", "inside");
        writeBytes(outside + "/secret", "secret");
        makeLink(outside, root + "/escape");
        makeLink(outside + "/secret", root + "/notes/out.md");
        // The target is relative, and a symlink's relative target is read from the folder holding
        // the link, so this leads to root/notes wherever the temporary folder lies.
        makeLink("notes", root + "/inner");
    }
};

} // namespace

TEST(RootDirectory, ComponentsRefuseEmptyDotAndDotDotParts)
{
    EXPECT_EQ(RootDirectory::components("notes/a.md"), (QStringList { "notes", "a.md" }));
    // A bad path must fail as a whole and not be tidied into a good one. Split at slashes,
    // "/etc/passwd" has an empty first part and "notes/" an empty last one, so the rule on empty
    // parts also covers absolute paths and trailing slashes.
    for (const char* bad :
        { "", "/etc/passwd", "..", "../x", "notes/../../x", "notes/./a.md", "notes//a.md", "notes/", "." }) {
        const auto parts = RootDirectory::components(QString::fromUtf8(bad));
        ASSERT_FALSE(parts) << bad;
        EXPECT_EQ(parts.error().fileCode(), FileErrorCode::NSFileReadInvalidFileNameError);
    }
}

TEST(RootDirectory, OpensItemsBelowTheRoot)
{
    for (const ResolutionCase& c : kResolutions) {
        SCOPED_TRACE(c.name);
        Tree tree;
        auto root = RootDirectory::open(tree.root, c.resolution);
        ASSERT_TRUE(root);

        auto fd = root->openBeneath("notes/a.md", O_RDONLY);
        ASSERT_TRUE(fd);
        EXPECT_EQ(PosixFile::readAll(fd->get()).value_or("<error>"), "inside");

        // O_EXCL fails if the file exists, so success proves that this call created it. Both
        // rounds can do so because each has a new Tree.
        auto created = root->openBeneath("notes/new.md", O_WRONLY | O_CREAT | O_EXCL);
        ASSERT_TRUE(created);
        EXPECT_TRUE(QFileInfo::exists(tree.root + "/notes/new.md"));
    }
}

TEST(RootDirectory, RefusesLinksAndParentParts)
{
    struct Refusal {
        const char* path;
        int flags;
        int posixCode; // 0: refused before any system call
    };
    const Refusal refusals[] = {
        { "escape/secret", O_RDONLY, ELOOP }, // link out of the root, mid-path
        { "escape/planted", O_WRONLY | O_CREAT, ELOOP }, // the same, creating
        { "notes/out.md", O_WRONLY | O_TRUNC, ELOOP }, // final component links out
        { "inner/a.md", O_RDONLY, ELOOP }, // even a link that stays inside
        { "../outside/secret", O_RDONLY, 0 }, // parent parts
        { "notes/../../outside/secret", O_WRONLY | O_TRUNC, 0 },
    };
    for (const ResolutionCase& c : kResolutions) {
        Tree tree;
        auto root = RootDirectory::open(tree.root, c.resolution);
        ASSERT_TRUE(root);
        // All refusals of a round go through the same opened root, so one refused path must not
        // disturb the next.
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(std::string(c.name) + ": " + r.path);
            const auto fd = root->openBeneath(QString::fromUtf8(r.path), r.flags);
            ASSERT_FALSE(fd);
            EXPECT_EQ(fd.error().posixCode, r.posixCode);
        }
        // Some cases above ask for O_CREAT or O_TRUNC through a link. The unchanged bytes and the
        // single entry prove that the refusal came before either took effect.
        EXPECT_EQ(readBytes(tree.outside + "/secret"), "secret");
        EXPECT_EQ(entriesOf(tree.outside), QStringList { "secret" });
    }
}

TEST(RootDirectory, ParentOfAnItemServesTheAtHelpers)
{
    for (const ResolutionCase& c : kResolutions) {
        SCOPED_TRACE(c.name);
        Tree tree;
        auto root = RootDirectory::open(tree.root, c.resolution);
        ASSERT_TRUE(root);

        // The result pairs an open folder with the last part of the path: "notes/a.md" gives the
        // notes folder and the name "a.md". replaceAt gets only these two, so the links on the way
        // are not followed a second time.
        auto parent = root->openParentBeneath("notes/a.md");
        ASSERT_TRUE(parent) << parent.error().logDescription().toStdString();
        EXPECT_EQ(parent->name, "a.md");
        const auto rewritten = AtomicFile::replaceAt(parent->dir.get(), parent->name, "rewritten");
        ASSERT_TRUE(rewritten) << rewritten.error().logDescription().toStdString();
        EXPECT_EQ(readBytes(tree.root + "/notes/a.md"), "rewritten");

        // A path of one part has the root itself as its parent. The item need not exist: top.md
        // first appears through the replace.
        auto top = root->openParentBeneath("top.md");
        ASSERT_TRUE(top);
        ASSERT_TRUE(AtomicFile::replaceAt(top->dir.get(), top->name, "top"));
        EXPECT_EQ(readBytes(tree.root + "/top.md"), "top");

        // Here the link is in the folder part, so there is no parent to hand out.
        EXPECT_FALSE(root->openParentBeneath("escape/secret"));
    }
}

TEST(RootDirectory, ContainsDecidesAfterResolvingLinks)
{
    Tree tree;
    const QString linkToRoot = tree.base.filePath("root-link");
    makeLink(tree.root, linkToRoot);
    makeLink(tree.base.filePath("nowhere"), tree.root + "/dangling");
    // root2 begins with the same characters as root, so comparing paths as plain strings without a
    // separator would wrongly count it as inside.
    QDir(tree.base.path()).mkpath("root2");

    struct Case {
        QString path;
        bool contained;
    };
    // Links in the existing part are resolved before the rest is judged: root/escape/not-yet
    // becomes outside/not-yet and is refused, although nothing of that name exists.
    // root/notes/not-yet/b.md stays below the root and is accepted.
    const Case cases[] = {
        { tree.root, true },
        { tree.root + "/notes/a.md", true },
        { tree.root + "/notes/not-yet/b.md", true }, // missing tail taken as written
        { linkToRoot + "/notes/a.md", true }, // reached through a link to the root
        { tree.root + "/inner/a.md", true }, // link that stays inside
        { tree.root + "/escape/secret", false }, // link that leaves
        { tree.root + "/escape/not-yet", false },
        { tree.root + "/notes/../../outside", false }, // parent parts that exist resolve out
        { tree.root + "/not-yet/../../outside", false }, // parent parts in a missing tail
        { tree.root + "/dangling/x", false }, // a dangling link, followed to where it points
        { tree.base.filePath("root2"), false }, // a sibling sharing the prefix
        { tree.outside, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RootDirectory::contains(tree.root, c.path), c.contained) << c.path.toStdString();

    // The root argument is resolved as well, so a link to the root contains what the root
    // contains. A root that does not exist contains nothing, not even a path written below it.
    EXPECT_TRUE(RootDirectory::contains(linkToRoot, tree.root + "/notes"));
    EXPECT_FALSE(
        RootDirectory::contains(tree.base.filePath("missing-root"), tree.base.filePath("missing-root/x")));
}

TEST(RootDirectory, MakesMissingFoldersButNeverThroughALink)
{
    Tree tree;
    auto root = RootDirectory::open(tree.root);
    ASSERT_TRUE(root);

    ASSERT_TRUE(root->makeFoldersBeneath("new/deeper/folder"));
    EXPECT_TRUE(QFileInfo(tree.root + "/new/deeper/folder").isDir());
    // Folders that exist already count as success, so a caller can ask for them again without
    // checking first.
    EXPECT_TRUE(root->makeFoldersBeneath("notes"));
    EXPECT_TRUE(root->makeFoldersBeneath("new/deeper"));

    struct Refusal {
        const char* path;
        int posixCode; // 0: refused before any system call
    };
    const Refusal refusals[] = {
        { "escape/planted", ELOOP }, // a link out of the root
        { "inner/planted", ELOOP }, // even one that stays inside
        { "notes/a.md/planted", ENOTDIR }, // a file in the way
        { "../planted", 0 },
    };
    for (const Refusal& r : refusals) {
        const auto made = root->makeFoldersBeneath(QString::fromUtf8(r.path));
        ASSERT_FALSE(made) << r.path;
        EXPECT_EQ(made.error().posixCode, r.posixCode) << r.path;
    }
    EXPECT_EQ(entriesOf(tree.outside), QStringList { "secret" });
    // inner links to notes, so a folder made through "inner/planted" would show up here.
    EXPECT_EQ(entriesOf(tree.root + "/notes"), (QStringList { "a.md", "out.md" }));
    // This is where "../planted" would have landed had the parent part been followed.
    EXPECT_FALSE(QFileInfo::exists(tree.base.filePath("planted")));
}
