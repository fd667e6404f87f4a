#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/text/TextRange.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <unicode/uversion.h>

#include <expected>
#include <memory>
#include <optional>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace velmora {

enum class RegexOption : unsigned {
    caseInsensitive = 0x1,
    allowCommentsAndWhitespace = 0x2, // white space and #-comments in the pattern are ignored
    ignoreMetacharacters = 0x4, // the whole pattern is a literal
    dotMatchesLineSeparators = 0x8, // "." also matches line ends
    anchorsMatchLines = 0x10, // "^" and "$" match at every line start and end
    useUnixLineSeparators = 0x20, // only "\n" ends a line
    useUnicodeWordBoundaries = 0x40, // "\b" follows Unicode word boundaries
};
Q_DECLARE_FLAGS(RegexOptions, RegexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(RegexOptions)

struct RegularExpressionError {
    enum class Kind {
        invalidPattern, // the pattern does not compile
        timeLimitExceeded, // matching ran past the time limit
        stackOverflow, // matching needed more backtracking memory than allowed
        invalidTemplate, // a replacement template names a group that does not exist
        matchFailed, // any other failure of the engine
    };

    Kind kind = Kind::matchFailed;
    // The engine's own words for it ("U_REGEX_MISMATCHED_PAREN").
    QString detail;
    // Where in the pattern a compile error was found (UTF-16 offset), or -1.
    qsizetype patternOffset = -1;

    bool operator==(const RegularExpressionError&) const = default;
};

QString errorDomain(const RegularExpressionError& error);
int errorCode(const RegularExpressionError& error);
QString errorMessage(const RegularExpressionError& error, AppLanguage language);

// One match: the ranges of the whole match (group 0) and of each capture
// group, all UTF-16 ranges of the searched text; a group that took no part
// in the match has no range.
struct RegexMatch {
    QList<std::optional<TextRange>> groups;

    TextRange range() const
    {
        return groups.isEmpty() ? TextRange {} : groups.front().value_or(TextRange {});
    }
    std::optional<TextRange> group(qsizetype index) const
    {
        return index >= 0 && index < groups.size() ? groups[index] : std::nullopt;
    }
    // The text of a group, or a null string when the group did not take part.
    QString captured(QStringView text, qsizetype index) const;

    bool operator==(const RegexMatch&) const = default;
};

// A compiled ICU regular expression over UTF-16 text. The compiled pattern is
// immutable and shared by copies; every operation makes its own matcher, so
// one instance may be used from several threads at once.
//
// Every operation stops with `timeLimitExceeded` once the engine has worked
// for `timeLimit` of its time units over the whole operation (all searches of
// one call together), so a pattern that backtracks without end cannot hang
// its caller. A unit is a fixed count of engine steps, a fraction of a
// millisecond on current processors; the default lets ordinary patterns scan
// millions of characters. 0 means no limit.
class RegularExpression {
public:
    static constexpr int kDefaultTimeLimit = 2000;

    static std::expected<RegularExpression, RegularExpressionError> compile(
        QStringView pattern, RegexOptions options = {}, int timeLimit = kDefaultTimeLimit);

    QString pattern() const { return m_pattern; }
    RegexOptions options() const { return m_options; }
    int timeLimit() const { return m_timeLimit; }
    int captureGroupCount() const;
    // The number of a named group ("(?<name>...)").
    std::optional<int> groupNumber(QStringView name) const;

    // Searches `text`, or only `range` of it; "^" and "$" then match at the
    // range's ends and look-around does not see beyond them.
    std::expected<std::optional<RegexMatch>, RegularExpressionError> firstMatch(
        QStringView text, std::optional<TextRange> range = std::nullopt) const;
    std::expected<QList<RegexMatch>, RegularExpressionError> matches(
        QStringView text, std::optional<TextRange> range = std::nullopt) const;
    std::expected<bool, RegularExpressionError> contains(QStringView text) const;

    // Every match replaced by the template, in which "$1" or "${name}" stand
    // for a group's text and a backslash takes the next character literally.
    std::expected<QString, RegularExpressionError> replaceAll(
        QStringView text, QStringView replacementTemplate) const;

    // The pieces between matches, empty pieces included; an empty match does
    // not split.
    std::expected<QStringList, RegularExpressionError> split(QStringView text) const;

    // A pattern that matches `literal` exactly.
    static QString escapedPattern(QStringView literal);
    // A template that inserts `literal` exactly.
    static QString escapedTemplate(QStringView literal);

private:
    RegularExpression() = default;

    std::shared_ptr<const icu::RegexPattern> m_compiled;
    QString m_pattern;
    RegexOptions m_options;
    int m_timeLimit = kDefaultTimeLimit;
};

} // namespace velmora
