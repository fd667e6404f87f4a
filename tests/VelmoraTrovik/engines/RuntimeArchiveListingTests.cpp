/*
 * Table tests for reading a verbose tar listing and for finding the first member that would land
 * outside the destination folder. parseLine turns one line into a member or nothing, and parse
 * does so for a whole listing, giving the offending line as its error. firstEscapingMember works
 * on parsed members, so its cases are built by the small helpers instead of from text.
 */
#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Listing = RuntimeArchiveListing;
using Member = Listing::Member;
using MemberKind = Member::Kind;

// The line's first letter gives the kind; c, a device, becomes other. An arrow inside the quotes
// belongs to the name, and only one after the closing quote leads to a target. Octal escapes are
// bytes of UTF-8: \344\270\255 is E4 B8 AD, which is 中.
TEST(RuntimeArchiveListing, ReadsTarVerboseLinesWithCQuotedNames)
{
    const struct {
        const char* line;
        std::optional<Member> expected;
    } cases[] = {
        {R"(drwxr-xr-x 0/0               0 2024-01-01 00:00 "ggml/")", Member{MemberKind::directory, "ggml/", {}}},
        {R"(-rwxr-xr-x 501/20      1024 2024-01-01 00:00 "ggml/bin/a b -> c")",
         Member{MemberKind::file, "ggml/bin/a b -> c", {}}},
        {R"(lrwxrwxrwx 0/0 0 2024-01-01 00:00 "w/lib/libwhisper.so.1" -> "libwhisper.so.1.9.1")",
         Member{MemberKind::symbolicLink, "w/lib/libwhisper.so.1", "libwhisper.so.1.9.1"}},
        {R"(hrw-r--r-- 0/0 0 2024-01-01 00:00 "w/x" link to "w/y z")", Member{MemberKind::hardLink, "w/x", "w/y z"}},
        {R"(-rw-r--r-- 0/0 3 2024-01-01 00:00 "w/q\"\\\n")", Member{MemberKind::file, "w/q\"\\\n", {}}},
        {R"(-rw-r--r-- 0/0 3 2024-01-01 00:00 "w/\344\270\255")", Member{MemberKind::file, QStringLiteral("w/中"), {}}},
        {R"(crw-r--r-- 0/0 1,3 2024-01-01 00:00 "w/dev")", Member{MemberKind::other, "w/dev", {}}},
        // Shapes tar never prints: refused rather than guessed at.
        {R"(lrwxrwxrwx 0/0 0 2024-01-01 00:00 "w/l")", std::nullopt},
        {R"(-rw-r--r-- 0/0 3 2024-01-01 00:00 "w/unterminated)", std::nullopt},
        {R"(-rw-r--r-- 0/0 3 2024-01-01 00:00 w/unquoted)", std::nullopt},
        {R"(-rw-r--r-- 0/0 3 2024-01-01 00:00 "w/a" trailing)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Listing::parseLine(c.line), c.expected);
    }
    // The blank line is skipped, not reported, and one unreadable line fails the whole listing
    // even though a good member came before it.
    const auto parsed = Listing::parse("drwxr-xr-x 0/0 0 2024-01-01 00:00 \"a/\"\n\nnonsense\n");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), QStringLiteral("nonsense"));
}

Member file(const char* name)
{
    return {MemberKind::file, QString::fromUtf8(name), {}};
}
// The target counts from the folder that holds the link.
Member symlink(const char* name, const char* target)
{
    return {MemberKind::symbolicLink, QString::fromUtf8(name), QString::fromUtf8(target)};
}
// Unlike a symbolic link's, the target counts from the top of the archive.
Member hardlink(const char* name, const char* target)
{
    return {MemberKind::hardLink, QString::fromUtf8(name), QString::fromUtf8(target)};
}

// In the case of a link through another link, w/a/b points to w, so a/b/../.. climbs from w to
// above the folder, although as plain text it would end at w. From w/lib, ../../../home likewise
// needs one step more than there is. A file below a link is refused even when the link stays
// inside.
TEST(RuntimeArchiveListing, FindsTheFirstMemberThatWouldWriteOutsideTheFolder)
{
    const struct {
        const char* name;
        std::vector<Member> members;
        // The member's name as listed, not tidied; for a link it is the link's own name, not its
        // target.
        std::optional<QString> escaping;
    } cases[] = {
        {"plain package with an inner link",
         {file("./w/"), file("w/lib/libwhisper.so.1.9.1"), symlink("w/lib/libwhisper.so.1", "libwhisper.so.1.9.1"),
          symlink("w/bin/tool", "../lib/./libwhisper.so.1"), hardlink("w/copy", "w/lib/libwhisper.so.1.9.1")},
         std::nullopt},
        {"absolute name", {file("w/a"), file("/etc/passwd")}, QStringLiteral("/etc/passwd")},
        {"dot-dot in the name", {file("w/../../evil")}, QStringLiteral("w/../../evil")},
        {"absolute link", {symlink("w/etc", "/etc")}, QStringLiteral("w/etc")},
        {"link climbing out", {symlink("w/lib/up", "../../../home")}, QStringLiteral("w/lib/up")},
        {"link to the folder itself is inside", {symlink("w/self", "..")}, std::nullopt},
        {"file written below a link", {symlink("w/d", "sub"), file("w/d/file")}, QStringLiteral("w/d/file")},
        {"link through another link",
         {symlink("w/a/b", ".."), symlink("w/c", "a/b/../..")},
         QStringLiteral("w/c")},
        {"hard link to a name outside", {hardlink("w/x", "../outside")}, QStringLiteral("w/x")},
        {"hard link to an absolute name", {hardlink("w/x", "/etc/shadow")}, QStringLiteral("w/x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Listing::firstEscapingMember(c.members), c.escaping);
    }
}

} // namespace
} // namespace velmora
