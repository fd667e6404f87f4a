/*
 * Compares two ways of reading a path: by its text alone, and by following the links on disk.
 * Standardizing is the textual step, and the containment test and file URLs are expected to match
 * it. Resolving asks the file system and can be told to refuse a link as the last component. The
 * tables pin down the edge cases where the two ways differ or where a careless prefix test would
 * be wrong.
 */
#include "VelmoraBase/files/CanonicalPath.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace velmora;
using namespace velmora::test;

TEST(CanonicalPath, StandardizesByTextAlone)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("real/inner");
    makeLink(dir.filePath("real/inner"), dir.filePath("alias"));
    struct Case {
        QString path;
        QString standard;
    };
    // A double dot cancels the name before it, and at the root it vanishes. In a relative path one
    // with nothing before it stays: in ../a/../../b the second cancels a, the third has nothing
    // left to cancel, and ../../b remains.
    const Case cases[] = {
        { "/a//b/./c/", "/a/b/c" },
        { "/a/b/../../c", "/c" },
        { "/../a", "/a" },
        { "/", "/" },
        { "a/./b", "a/b" },
        { "a/..", "." },
        { "../a/../../b", "../../b" },
        { "", "" },
        // ".." after a link takes the link's name away, not the link's target.
        { dir.filePath("alias/.."), dir.path() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanonicalPath::standardized(c.path), c.standard) << c.path.toStdString();
    // On disk, alias leads to real/inner, whose parent is real. The text form of the same path
    // gave the temporary folder itself.
    EXPECT_EQ(
        CanonicalPath::resolved(dir.filePath("alias/..")), CanonicalPath::resolved(dir.filePath("real")));
}

TEST(CanonicalPath, RefusesALinkedLeafOnlyWhenAsked)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("real/root");
    makeLink(dir.filePath("real"), dir.filePath("up"));
    makeLink(dir.filePath("real/root"), dir.filePath("root-link"));
    // The expected paths start from a resolved prefix, because the temporary folder may itself be
    // reached through a link.
    const QString real = CanonicalPath::resolved(dir.filePath("real"));
    struct Case {
        const char* name;
        QString path;
        std::optional<QString> resolved; // nothing: refused with ELOOP
    };
    const Case cases[] = {
        { "plain folder", dir.filePath("real/root"), real + "/root" },
        { "link higher up is followed", dir.filePath("up/root"), real + "/root" },
        { "missing tail kept", dir.filePath("up/root/not/yet"), real + "/root/not/yet" },
        { "the leaf is a link", dir.filePath("root-link"), std::nullopt },
        { "the leaf is a link, written with a slash", dir.filePath("root-link/"), std::nullopt },
        { "the leaf is a link, reached by a dot", dir.filePath("real/../root-link/."), std::nullopt },
    };
    for (const Case& c : cases) {
        // The system follows a link written with a trailing slash, so the spelling has to be
        // cleaned before the leaf is checked. By text, real/../root-link/. becomes root-link,
        // which is a link and is refused.
        const auto result = CanonicalPath::resolvedRefusingLinkedLeaf(c.path);
        if (c.resolved) {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(*result, *c.resolved) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().posixCode, ELOOP) << c.name;
        }
        // Without the refusal the link is simply followed.
        EXPECT_EQ(CanonicalPath::resolved(c.path), c.resolved.value_or(real + "/root")) << c.name;
    }
}

TEST(CanonicalPath, InsideMeansBelowTheRootAndASlash)
{
    struct Case {
        QString path;
        QString root;
        std::optional<QString> relative; // nothing: not inside
    };
    // The test is whether the standardized path begins with the root and a slash. For root /r that
    // is /r/, which /rx/a.md does not begin with, while /r/a/../../r/b.md first becomes /r/b.md
    // and does.
    const Case cases[] = {
        { "/r/a.md", "/r", "a.md" },
        { "/r/notes/a.md", "/r/", "notes/a.md" },
        { "/r//notes/./a.md", "/r", "notes/a.md" },
        { "/r", "/r", std::nullopt }, // the root itself
        { "/r/", "/r", std::nullopt },
        { "/rx/a.md", "/r", std::nullopt }, // a sibling that extends the root's name
        { "/r/../x/a.md", "/r", std::nullopt },
        { "/r/a/../../r/b.md", "/r", "b.md" },
        { "/a.md", "/", std::nullopt }, // nothing begins with "//"
        { "", "/r", std::nullopt },
        { "/r/a.md", "", std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanonicalPath::relativeInside(c.path, c.root), c.relative)
            << c.path.toStdString() << " in " << c.root.toStdString();
        // isInside must say yes exactly where relativeInside gives a path.
        EXPECT_EQ(CanonicalPath::isInside(c.path, c.root), c.relative.has_value()) << c.path.toStdString();
    }
    // "Under" counts the root itself and goes by resolved paths.
    EXPECT_TRUE(CanonicalPath::isUnder("/r", "/r"));
    EXPECT_FALSE(CanonicalPath::isInside("/r", "/r"));
}

TEST(CanonicalPath, FileUrlHasOneTextForm)
{
    struct Case {
        QString path;
        bool directory;
        QString url;
    };
    // The flag alone decides the final slash, whatever the path ends with. A number sign or
    // question mark in a name is escaped, as it would otherwise begin a fragment or a query, and ü
    // becomes its two UTF-8 bytes, C3 BC.
    const Case cases[] = {
        { "/tmp/a b/ü#1?.md", false, "file:///tmp/a%20b/%C3%BC%231%3F.md" },
        { "/tmp//records/./day.md", false, "file:///tmp/records/day.md" },
        { "/tmp/records", true, "file:///tmp/records/" }, { "/tmp/records/", true, "file:///tmp/records/" },
        { "/tmp/records/", false, "file:///tmp/records" }, { "/", true, "file:///" },
        { "//server/share", false, "file:///server/share" }, // never a host
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanonicalPath::fileUrl(c.path, c.directory), c.url) << c.path.toStdString();
        // The way back gives the standardized path, not the original spelling: /tmp/records/
        // returns as /tmp/records.
        EXPECT_EQ(CanonicalPath::pathFromFileUrl(c.url), CanonicalPath::standardized(c.path))
            << c.url.toStdString();
    }
    EXPECT_EQ(CanonicalPath::pathFromFileUrl("file://localhost/a/b"), QString("/a/b"));
    // Refused in turn: another scheme, a foreign host, a relative path, a query, a fragment, a
    // bare path and an empty string.
    for (const char* refused : { "http://example.com/a", "file://host/a", "file:a/b", "file:///a?x=1",
             "file:///a#frag", "/a/b", "" })
        EXPECT_FALSE(CanonicalPath::pathFromFileUrl(QString::fromUtf8(refused))) << refused;
}
