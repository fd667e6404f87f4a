/*
 * Exercises compiled regular expressions in ICU syntax: compile errors, match ranges, options,
 * replacing, splitting, escaping, the time limit and use from several threads. Operations that can
 * fail return either a value or a typed error, and finding no match counts as a value. The two
 * helpers serve the cases that should succeed, while tests of failures call the operation directly
 * and assert that there is no value before reading the error.
 */
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/RegularExpression.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

using namespace velmora;

using ErrorKind = RegularExpressionError::Kind;

namespace {

// Only for patterns that should compile. A failed EXPECT_TRUE prints the pattern but does not
// leave the function, and the dereference needs a value. ASSERT_TRUE cannot be used here, because
// it returns void.
RegularExpression compiled(const QString& pattern, RegexOptions options = {})
{
    auto expression = RegularExpression::compile(pattern, options);
    EXPECT_TRUE(expression.has_value()) << pattern.toStdString();
    return *expression;
}

// Lists the whole-match texts in the order found. A match is turned back into text by passing the
// string again, so it must be the same one that was searched.
QStringList matchedTexts(const RegularExpression& expression, const QString& text)
{
    QStringList texts;
    const QList<RegexMatch> found = expression.matches(text).value();
    for (const RegexMatch& match : found)
        texts.append(match.captured(text, 0));
    return texts;
}

} // namespace

TEST(RegularExpression, CompileErrorsAreTypedWithTheirPlace)
{
    struct Case {
        QString pattern;
        const char* detail;
    };
    // The details are ICU's own error names. In "a{3,1}" the maximum 1 is below the minimum 3, and
    // "(?<=a+)b" fails because ICU needs a bounded length for look-behind, which a+ does not have.
    const Case cases[] = {
        { QStringLiteral("(abc"), "U_REGEX_MISMATCHED_PAREN" },
        { QStringLiteral("[z-a]"), "U_REGEX_INVALID_RANGE" },
        { QStringLiteral("a{3,1}"), "U_REGEX_MAX_LT_MIN" },
        { QStringLiteral("\\p{NoSuchProperty}"), "U_REGEX_PROPERTY_SYNTAX" },
        { QStringLiteral("(?<=a+)b"), "U_REGEX_LOOK_BEHIND_LIMIT" },
    };
    for (const auto& c : cases) {
        const auto expression = RegularExpression::compile(c.pattern);
        ASSERT_FALSE(expression.has_value()) << c.pattern.toStdString();
        EXPECT_EQ(expression.error().kind, ErrorKind::invalidPattern) << c.pattern.toStdString();
        EXPECT_EQ(expression.error().detail, QLatin1String(c.detail)) << c.pattern.toStdString();
        // Checks that a place is reported, without fixing which one.
        EXPECT_GE(expression.error().patternOffset, 0) << c.pattern.toStdString();
    }
    // Here the typed error converts to the general Error, which must keep the ICU name in its
    // English message.
    const Error error = RegularExpression::compile(u"(abc").error();
    EXPECT_EQ(error.domain(), QStringLiteral("Velmora.RegularExpression"));
    EXPECT_TRUE(error.message(AppLanguage::en).contains(QLatin1String("U_REGEX_MISMATCHED_PAREN")));
}

TEST(RegularExpression, MatchesGiveUtf16RangesAndCaptureGroups)
{
    // The emoji takes units 0 and 1 and the space unit 2, so "12-" starts at 3. Counting code
    // points would give 2 instead.
    const QString text = QStringLiteral("\U0001F600 12- b 3-x");
    const RegularExpression expression = compiled(QStringLiteral("(\\d+)-(x)?"));
    EXPECT_EQ(expression.captureGroupCount(), 2);
    const QList<RegexMatch> found = expression.matches(text).value();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].range(), (TextRange { 3, 3 }));
    EXPECT_EQ(found[0].group(1), (TextRange { 3, 2 }));
    EXPECT_EQ(found[0].group(2), std::nullopt) << "a group that took no part has no range";
    // Stricter than isEmpty(): an empty string that is not null would fail.
    EXPECT_TRUE(found[0].captured(text, 2).isNull());
    EXPECT_EQ(found[1].captured(text, 0), QStringLiteral("3-x"));
    EXPECT_EQ(found[1].captured(text, 2), QStringLiteral("x"));
    // The pattern has two groups; asking for a number beyond them gives no range.
    EXPECT_EQ(found[1].group(7), std::nullopt);

    const auto first = expression.firstMatch(text).value();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, found[0]);
    // No match is a successful result holding nullopt, which keeps it apart from a search that
    // failed.
    EXPECT_EQ(expression.firstMatch(u"none here").value(), std::nullopt);
    EXPECT_TRUE(expression.contains(text).value());
    EXPECT_FALSE(expression.contains(u"-").value());
}

TEST(RegularExpression, OptionsChangeWhatMatches)
{
    // Each pattern runs on the same text twice, first with default options and then with the given
    // ones, against the lists "without" and "with".
    struct Case {
        const char* name;
        QString pattern;
        RegexOptions options;
        QString text;
        QStringList without;
        QStringList with;
    };
    // In the comments row the default reading takes the spaces and "#" literally, so "ab" does not
    // match. In the last row both lists hold a single "a", since by default $ matches only at the
    // end or before a final line end; that row alone does not show that U+2028 ends a line, which
    // the checks after the loop do.
    const Case cases[] = {
        { "case-insensitive", QStringLiteral("ab"), RegexOption::caseInsensitive, QStringLiteral("AB ab"),
            { QStringLiteral("ab") }, { QStringLiteral("AB"), QStringLiteral("ab") } },
        { "anchors match lines", QStringLiteral("^\\w"), RegexOption::anchorsMatchLines,
            QStringLiteral("a\nb"), { QStringLiteral("a") }, { QStringLiteral("a"), QStringLiteral("b") } },
        { "dot matches line ends", QStringLiteral("a.b"), RegexOption::dotMatchesLineSeparators,
            QStringLiteral("a\nb"), {}, { QStringLiteral("a\nb") } },
        { "metacharacters ignored", QStringLiteral("a.b"), RegexOption::ignoreMetacharacters,
            QStringLiteral("axb a.b"), { QStringLiteral("axb"), QStringLiteral("a.b") },
            { QStringLiteral("a.b") } },
        { "comments and white space", QStringLiteral("a b # note"), RegexOption::allowCommentsAndWhitespace,
            QStringLiteral("ab"), {}, { QStringLiteral("ab") } },
        { "only \\n ends a line", QStringLiteral("a$"),
            RegexOption::anchorsMatchLines | RegexOption::useUnixLineSeparators, QStringLiteral("a\u2028a\n"),
            { QStringLiteral("a") }, { QStringLiteral("a") } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchedTexts(compiled(c.pattern), c.text), c.without) << c.name;
        EXPECT_EQ(matchedTexts(compiled(c.pattern, c.options), c.text), c.with) << c.name;
    }
    // Line separators end lines unless only "\n" is asked for.
    const QString lines = QStringLiteral("a\u2028b");
    EXPECT_EQ(compiled(QStringLiteral("a$"), RegexOption::anchorsMatchLines).matches(lines)->size(), 1);
    EXPECT_EQ(
        compiled(QStringLiteral("a$"), RegexOption::anchorsMatchLines | RegexOption::useUnixLineSeparators)
            .matches(lines)
            ->size(),
        0);
}

TEST(RegularExpression, IcuSyntaxForScriptsLookBehindAndNamedGroups)
{
    // The look-behind has to hold but is not part of the match, so the result starts after 使用. It
    // runs through 和, also a Han character, and stops at the E.
    const QString text = QStringLiteral("我们使用中文和English");
    EXPECT_EQ(matchedTexts(compiled(QStringLiteral("(?<=使用)\\p{Han}+")), text),
        QStringList { QStringLiteral("中文和") });
    EXPECT_EQ(matchedTexts(compiled(QStringLiteral("\\p{Latin}+")), text),
        QStringList { QStringLiteral("English") });

    // Named groups are numbered by position like plain ones: user is 1, host is 2.
    const RegularExpression named = compiled(QStringLiteral("(?<user>\\w+)@(?<host>\\w+)"));
    EXPECT_EQ(named.groupNumber(u"host"), 2);
    EXPECT_EQ(named.groupNumber(u"missing"), std::nullopt);
    EXPECT_EQ(named.replaceAll(u"me@example", u"${host}: ${user}").value(), QStringLiteral("example: me"));
}

TEST(RegularExpression, SearchWithinARangeTreatsItsEndsAsTheTextEnds)
{
    // In the whole text "^abc$" fails twice: the first abc is followed by a space, and the second
    // does not stand at the start.
    const QString text = QStringLiteral("abc abc");
    const RegularExpression anchored = compiled(QStringLiteral("^abc$"));
    EXPECT_EQ(anchored.firstMatch(text).value(), std::nullopt);
    const auto inRange = anchored.firstMatch(text, TextRange { 4, 3 }).value();
    ASSERT_TRUE(inRange.has_value());
    // The range found still counts from the start of the whole text, not from the start of the
    // searched range.
    EXPECT_EQ(inRange->range(), (TextRange { 4, 3 }));
    // Units 1 to 6 are "bc abc", which leaves only the second abc complete.
    EXPECT_EQ(compiled(QStringLiteral("abc")).matches(text, TextRange { 1, 6 })->size(), 1);

    // 5 + 9 = 14 lies past the 7 units of the text; such a range is an error and is not cut to
    // fit.
    const auto outside = anchored.firstMatch(text, TextRange { 5, 9 });
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().kind, ErrorKind::matchFailed);
}

TEST(RegularExpression, ReplaceAllUsesGroupTemplates)
{
    struct Case {
        const char* name;
        QString pattern;
        QString text;
        QString replacement;
        QString expected;
    };
    // In the escaped dollar row the template reads \$$0: a literal dollar, then the whole match,
    // so "7" becomes "$7". The row without a match names a group its pattern lacks and still
    // succeeds, as no match ever uses the template.
    const Case cases[] = {
        { "numbered groups", QStringLiteral("(\\w+)@(\\w+)"), QStringLiteral("a@b, c@d"),
            QStringLiteral("$2 at $1"), QStringLiteral("b at a, d at c") },
        { "whole match", QStringLiteral("\\d+"), QStringLiteral("x1y22"), QStringLiteral("<$0>"),
            QStringLiteral("x<1>y<22>") },
        { "escaped dollar", QStringLiteral("\\d+"), QStringLiteral("7"), QStringLiteral("\\$$0"),
            QStringLiteral("$7") },
        { "no match leaves the text", QStringLiteral("z"), QStringLiteral("abc"), QStringLiteral("$1"),
            QStringLiteral("abc") },
        { "astral text around matches", QStringLiteral("\\s+"), QStringLiteral("\U0001F600  \U0001F600"),
            QStringLiteral(" "), QStringLiteral("\U0001F600 \U0001F600") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compiled(c.pattern).replaceAll(c.text, c.replacement).value(), c.expected) << c.name;

    // With a match the template is used, and $3 fails because the pattern has one group.
    const auto missingGroup = compiled(QStringLiteral("(a)")).replaceAll(u"a", u"$3");
    ASSERT_FALSE(missingGroup.has_value());
    EXPECT_EQ(missingGroup.error().kind, ErrorKind::invalidTemplate);
}

TEST(RegularExpression, SplitKeepsEmptyPiecesButNotEmptyMatches)
{
    // Four commas give five pieces, including empty ones at both ends. QString compares null and
    // empty as equal, so the QString() entries do not settle which of the two is returned.
    EXPECT_EQ(compiled(QStringLiteral(",")).split(u",a,,b,").value(),
        (QStringList { QString(), QStringLiteral("a"), QString(), QStringLiteral("b"), QString() }));
    EXPECT_EQ(compiled(QStringLiteral("[，,]\\s*")).split(u"甲， 乙,丙").value(),
        (QStringList { QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙") }));
    // "x*" matches the empty string at every position here; splitting at those would break the
    // text into letters.
    EXPECT_EQ(compiled(QStringLiteral("x*")).split(u"abc").value(), QStringList { QStringLiteral("abc") });
    // An empty text gives one empty piece, not an empty list.
    EXPECT_EQ(compiled(QStringLiteral(",")).split(u"").value(), QStringList { QString() });
}

TEST(RegularExpression, EscapedLiteralsMatchThemselvesOnly)
{
    const QString literal = QStringLiteral("a.b*c(d)[e]{f}|g^h$i\\j?k+l #m/n-o");
    const RegularExpression exact = compiled(RegularExpression::escapedPattern(literal));
    EXPECT_EQ(
        matchedTexts(exact, QStringLiteral("x") + literal + QStringLiteral("x")), QStringList { literal });
    // The X stands where the first dot was, so this would match if that dot were left unescaped.
    EXPECT_FALSE(exact.contains(u"aXb*c(d)[e]{f}|g^h$i\\j?k+l #m/n-o").value());
    // Under this option a bare space is skipped and a bare "#" starts a comment, so the escaping
    // has to cover both characters.
    const RegularExpression spaced
        = compiled(RegularExpression::escapedPattern(u"a b#c"), RegexOption::allowCommentsAndWhitespace);
    EXPECT_TRUE(spaced.contains(u"a b#c").value());

    // Unescaped, $1 would name a group that "\d" does not have.
    EXPECT_EQ(compiled(QStringLiteral("\\d"))
                  .replaceAll(u"1", RegularExpression::escapedTemplate(u"$1 \\ $"))
                  .value(),
        QStringLiteral("$1 \\ $"));
}

TEST(RegularExpression, TimeLimitStopsCatastrophicBacktracking)
{
    // The third argument is the time limit. The final b keeps $ from matching, so the search
    // backtracks through the ways to divide the run of a's between the inner and outer plus: 2^29
    // for 30 letters, doubling with each letter added. Without the b the first greedy attempt
    // reaches the end at once, which is why 40 letters pass at the end of this test.
    const RegularExpression runaway = RegularExpression::compile(u"(a+)+$", {}, 100).value();
    const QString text = QString(30, QLatin1Char('a')) + QLatin1Char('b');
    // Run to its end the search finds no match; only the limit gives this error.
    const auto result = runaway.firstMatch(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::timeLimitExceeded);

    // Every operation is bounded, not only the first search.
    const auto replaced = runaway.replaceAll(text, u"");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().kind, ErrorKind::timeLimitExceeded);
    const auto pieces = runaway.split(text);
    ASSERT_FALSE(pieces.has_value());
    EXPECT_EQ(pieces.error().kind, ErrorKind::timeLimitExceeded);

    // The same pattern on text that matches quickly is unaffected.
    EXPECT_TRUE(runaway.contains(QString(40, QLatin1Char('a'))).value());
}

TEST(RegularExpression, OneCompiledPatternServesSeveralThreads)
{
    const RegularExpression expression = compiled(QStringLiteral("(\\p{Han}+)(\\d+)"));
    const QString text = QStringLiteral("甲1 乙22 丙333 ").repeated(50);
    // The count from this single thread is the reference for the workers: three matches in each of
    // 50 repeats, 150 in all.
    const qsizetype expected = expression.matches(text)->size();
    ASSERT_EQ(expected, 150);
    // The workers use the locals above by reference. A future from std::async with launch::async
    // waits in its destructor, and this vector is destroyed before those locals, so they outlive
    // the threads even on an early exit.
    std::vector<std::future<bool>> workers;
    for (int t = 0; t < 4; ++t) {
        // launch::async makes each task run on a thread of its own; a deferred task would run
        // inside get(), one after another.
        workers.push_back(std::async(std::launch::async, [&] {
            bool same = true;
            for (int i = 0; i < 20; ++i)
                same = same && expression.matches(text)->size() == expected;
            return same;
        }));
    }
    for (auto& worker : workers)
        EXPECT_TRUE(worker.get());
}
