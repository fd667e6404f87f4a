/*
 * Checks that fillTemplate puts arguments in place of %@ in turn and of %n$@ by position, counted
 * from one, and turns %% into a single percent sign. Other specifiers stay as written, and a
 * placeholder without an argument becomes empty text.
 */
#include "VelmoraBase/format/StringTemplate.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

// Positions and order are kept apart: in "%2$@ %@ %@" with x and y, the first placeholder takes y,
// and the plain ones still start at x, giving "y x y".
TEST(StringTemplate, FillsPlaceholdersInOrderAndByPosition)
{
    struct Case {
        const char* name;
        const char* text;
        QStringList arguments;
        const char* expected;
    } const cases[] = {
        { "one", "%@ 份记录", { "12" }, "12 份记录" },
        { "two in order", "%@ insights · %@ notes", { "3", "8" }, "3 insights · 8 notes" },
        { "several", "Extracting %@/%@ · %@", { "2", "5", "会议" }, "Extracting 2/5 · 会议" },
        { "positional", "%2$@ / %1$@", { "a", "b" }, "b / a" },
        { "positional repeated", "%1$@%1$@", { "ab" }, "abab" },
        { "positional does not move the order", "%2$@ %@ %@", { "x", "y" }, "y x y" },
        { "percent sign", "100%% · %@", { "done" }, "100% · done" },
        { "extra arguments are ignored", "Manage %@", { "A", "B" }, "Manage A" },
        { "missing argument is empty", "Path %@/%@ · Next", { "1" }, "Path 1/ · Next" },
        { "positional beyond the arguments is empty", "[%3$@]", { "a" }, "[]" },
        { "other specifiers stay", "%d %s %1$d %", { "a" }, "%d %s %1$d %" },
        { "curly quotes around", "Deleted “%@”", { "工作" }, "Deleted “工作”" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillTemplate(QString::fromUtf8(c.text), c.arguments), QString::fromUtf8(c.expected))
            << c.name;
}

// The inserted "%@" uses up no argument, so the second placeholder still receives "50%%", which
// keeps both percent signs.
TEST(StringTemplate, ArgumentsAreInsertedLiterally)
{
    // An argument that itself holds placeholders must not be expanded again.
    EXPECT_EQ(fillTemplate(QStringLiteral("%@ and %@"), { QStringLiteral("%@"), QStringLiteral("50%%") }),
        QStringLiteral("%@ and 50%%"));
}
