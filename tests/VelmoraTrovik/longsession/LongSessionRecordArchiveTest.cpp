/*
 * Checks the rule that turns a configured folder name into a usable one or into no value.
 * Whitespace is collapsed and trimmed before the name is judged, so " .. " is refused just like
 * "..".
 */
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LongSessionRecordArchive, NormalizedFolderNameCollapsesSpaceAndRefusesUnsafeNames)
{
    struct Case {
        const char* name;
        std::optional<QString> input;
        std::optional<QString> expected;
    };
    // Tabs and line breaks are accepted because they collapse into a space, while a control
    // character such as U+0007 is refused. The limit is 60 characters, not code units: 60 emoji
    // take 120 UTF-16 units and still pass. Reserved names are matched without regard to case.
    const Case cases[] = {
        { "plain name", u"Work"_qs, u"Work"_qs },
        { "runs of space and line breaks", u"  My \n\t Notes  "_qs, u"My Notes"_qs },
        { "ideographic space", u"会议\u3000记录"_qs, u"会议 记录"_qs },
        { "absent", std::nullopt, std::nullopt },
        { "blank", u" \n "_qs, std::nullopt },
        { "60 characters", QString(60, u'n'), QString(60, u'n') },
        { "61 characters", QString(61, u'n'), std::nullopt },
        { "60 emoji are 60 characters", QString(u"😀"_qs).repeated(60), QString(u"😀"_qs).repeated(60) },
        { "dot", u"."_qs, std::nullopt },
        { "dot dot", u" .. "_qs, std::nullopt },
        { "hidden", u".notes"_qs, std::nullopt },
        { "reserved", u"Short Records"_qs, std::nullopt },
        { "reserved in another case", u"meeting_velmora"_qs, std::nullopt },
        { "reserved Chinese name", u"短录音"_qs, std::nullopt },
        { "slash", u"a/b"_qs, std::nullopt },
        { "backslash", u"a\\b"_qs, std::nullopt },
        { "colon", u"a:b"_qs, std::nullopt },
        { "control character", u"a\u0007b"_qs, std::nullopt },
        { "format character", u"a\u200Bb"_qs, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LongSessionRecordArchive::normalizedConfiguredFolderName(c.input), c.expected);
    }
}

} // namespace
} // namespace velmora
