/*
 * Runs DirectoryWalker::walk over small temporary trees and compares what comes back: the relative
 * paths in order, the errors, the skipped names and the log lines. Library builds the tree for the
 * ordering and pruning tests, and pathsOf flattens a result so that one list comparison checks
 * content and order together. The test for names that are not UTF-8 builds its own folder from raw
 * bytes and sets a log privacy override, which it drops at its end.
 */
#include "VelmoraBase/files/DirectoryWalker.h"

#include "FileTestHelpers.h"
#include "VelmoraBase/log/LogFormat.h"
#include "support/LogCapture.h"
#include "support/RawFileNames.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

QStringList pathsOf(const DirectoryWalkResult& result)
{
    QStringList paths;
    for (const WalkEntry& entry : result.entries)
        paths << entry.relativePath;
    return paths;
}

// A small library: two folders, a hidden folder, a hidden file, a link to a
// folder outside, and names whose code point order differs from UTF-16 order
// ("Ａ" U+FF21 sorts before "😀" U+1F600, though its UTF-16 unit is larger).
struct Library {
    QTemporaryDir base;
    QString root;

    Library()
    {
        // The walked root is a subfolder of the temporary folder, so that "outside" can lie beside
        // it and be reached through the link alone.
        root = base.filePath("lib");
        QDir(base.path()).mkpath("lib/b-folder/deep");
        QDir(base.path()).mkpath("lib/a-folder");
        QDir(base.path()).mkpath("lib/.trash");
        QDir(base.path()).mkpath("outside");
        writeBytes(root + "/b-folder/deep/x.md", "x");
        writeBytes(root + "/a-folder/z.md", "z");
        writeBytes(root + "/.trash/old.md", "old");
        writeBytes(root + "/.hidden", "h");
        writeBytes(root + "/😀.md", "e");
        writeBytes(root + "/Ａ.md", "a");
        writeBytes(root + "/B.md", "B");
        writeBytes(base.filePath("outside/secret.md"), "s");
        // The link's target holds a file, so a walk that followed it would show itself by an extra
        // "linked/secret.md".
        makeLink(base.filePath("outside"), root + "/linked");
    }
};

} // namespace

TEST(DirectoryWalker, ListsDepthFirstInCodePointOrderWithoutFollowingLinks)
{
    Library library;
    const auto result = DirectoryWalker::walk(library.root);
    ASSERT_TRUE(result);

    EXPECT_EQ(pathsOf(*result),
        (QStringList { ".hidden", ".trash", ".trash/old.md", "B.md", "a-folder", "a-folder/z.md", "b-folder",
            "b-folder/deep", "b-folder/deep/x.md", "linked", "Ａ.md", "😀.md" }));
    EXPECT_TRUE(result->errors.empty());
    // Index 9 is "linked" in the list above. Following the link would report a directory here.
    const WalkEntry& link = result->entries[9];
    EXPECT_EQ(link.stamp.kind, FileStamp::Kind::symlink);
    // Entry 8 is b-folder/deep/x.md: two folders lie between it and the root, hence depth 2.
    EXPECT_EQ(result->entries[8].depth, 2);
    EXPECT_EQ(result->entries[8].name, "x.md");
}

TEST(DirectoryWalker, SkipsHiddenItemsAndPrunedSubtrees)
{
    Library library;
    DirectoryWalkOptions options;
    options.skipHidden = true;
    QStringList askedAbout;
    // Returning true keeps the folder itself in the result but not what is under it: b-folder is
    // listed, while b-folder/deep is neither listed nor asked about.
    options.prune = [&](const WalkEntry& folder) {
        askedAbout << folder.relativePath;
        return folder.name == QLatin1String("b-folder");
    };

    const auto result = DirectoryWalker::walk(library.root, options);
    ASSERT_TRUE(result);

    EXPECT_EQ(pathsOf(*result),
        (QStringList { "B.md", "a-folder", "a-folder/z.md", "b-folder", "linked", "Ａ.md", "😀.md" }));
    // Only folders are offered for pruning, and never a link.
    EXPECT_EQ(askedAbout, (QStringList { "a-folder", "b-folder" }));
}

TEST(DirectoryWalker, AMissingRootFails)
{
    QTemporaryDir dir;
    const auto result = DirectoryWalker::walk(dir.filePath("none"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isNoSuchFile());
}

TEST(DirectoryWalker, LeavesOutNamesThatAreNotUtf8AndSaysSo)
{
    // The check for "<private>" below depends on this override.
    setLogPrivateDataShownForTesting(false);
    QTemporaryDir base;
    RawFileNames raw;
    writeBytes(base.filePath("good.md"), "g");
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so neither name can be decoded.
    raw.file(base.path(), "bad\xff.md");
    raw.folder(base.path(), "dir\xfe");
    // This file's own name is plain, but its folder's is not. It must turn up neither as an entry
    // nor as a skipped name, since the folder is not entered.
    raw.file(base.path(), "dir\xfe/inside.md");

    for (const bool logged : { true, false }) {
        SCOPED_TRACE(logged ? "logged" : "not logged");
        LogCapture log;
        DirectoryWalkOptions options;
        // The option changes the log alone; the skipped list is filled in both rounds.
        options.logSkippedNames = logged;
        const auto result = DirectoryWalker::walk(base.path(), options);
        ASSERT_TRUE(result);
        EXPECT_EQ(pathsOf(*result), QStringList({ "good.md" }));
        EXPECT_TRUE(result->errors.empty());
        ASSERT_EQ(result->skipped.size(), 2u);
        EXPECT_EQ(result->skipped[0].stamp.kind, FileStamp::Kind::regular);
        EXPECT_EQ(result->skipped[1].stamp.kind, FileStamp::Kind::directory);
        // The undecodable byte comes back as the replacement character, so this name is for
        // display and cannot open the folder.
        EXPECT_EQ(result->skipped[1].name, QStringLiteral("dir\uFFFD"));

        const QStringList lines = log.messages().filter("not valid UTF-8");
        // One line for each skipped name, two in all; inside.md adds none.
        EXPECT_EQ(lines.size(), logged ? 2 : 0);
        for (const QString& line : lines)
            EXPECT_TRUE(line.contains("<private>") && !line.contains("bad")) << line.toStdString();
    }
    setLogPrivateDataShownForTesting(std::nullopt);
}
