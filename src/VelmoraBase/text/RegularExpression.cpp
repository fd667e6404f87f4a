/*
 * Wraps ICU's regular expression engine and turns its status codes into RegularExpressionError
 * values. An expression comes from compile(); each search then makes a matcher of its own, sets
 * the time limit, optionally narrows the range, and converts matches to UTF-16 ranges. contains()
 * builds on firstMatch() and split() on matches(), while replaceAll() drives its own loop. One
 * status runs through the chained ICU calls of an operation, so an error at any step discards the
 * partial result.
 */
#include "VelmoraBase/text/RegularExpression.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/text/IcuString.h"

#include <unicode/regex.h>

namespace velmora {

namespace {

using Kind = RegularExpressionError::Kind;

// Used for errors met while matching, which have no place in the pattern, hence the offset of -1.
// Codes without a kind of their own stay matchFailed and are told apart by the name in detail.
RegularExpressionError failure(UErrorCode status)
{
    Kind kind = Kind::matchFailed;
    switch (status) {
    case U_REGEX_TIME_OUT:
        kind = Kind::timeLimitExceeded;
        break;
    case U_REGEX_STACK_OVERFLOW:
        kind = Kind::stackOverflow;
        break;
    default:
        break;
    }
    return { kind, QString::fromLatin1(u_errorName(status)), -1 };
}

// RegexOption numbers its bits differently from ICU, so they are translated one by one and cannot
// be cast.
uint32_t icuFlags(RegexOptions options)
{
    uint32_t flags = 0;
    if (options.testFlag(RegexOption::caseInsensitive))
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options.testFlag(RegexOption::allowCommentsAndWhitespace))
        flags |= UREGEX_COMMENTS;
    if (options.testFlag(RegexOption::ignoreMetacharacters))
        flags |= UREGEX_LITERAL;
    if (options.testFlag(RegexOption::dotMatchesLineSeparators))
        flags |= UREGEX_DOTALL;
    if (options.testFlag(RegexOption::anchorsMatchLines))
        flags |= UREGEX_MULTILINE;
    if (options.testFlag(RegexOption::useUnixLineSeparators))
        flags |= UREGEX_UNIX_LINES;
    if (options.testFlag(RegexOption::useUnicodeWordBoundaries))
        flags |= UREGEX_UWORD;
    return flags;
}

// A matcher over `input`, which must outlive it, with the time limit set.
std::expected<std::unique_ptr<icu::RegexMatcher>, RegularExpressionError> makeMatcher(
    const icu::RegexPattern& pattern, const icu::UnicodeString& input, int timeLimit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    // On failure there may be no matcher to call, so the limit is set only after a successful
    // creation, and before any search can start.
    if (U_SUCCESS(status))
        matcher->setTimeLimit(timeLimit, status);
    if (U_FAILURE(status))
        return std::unexpected(failure(status));
    return matcher;
}

// Group 0 is the whole match, so there is one entry more than the pattern has groups. For
// "(a)|(b)" on "b" the entries are 0 to 1, none, and 0 to 1.
RegexMatch currentMatch(icu::RegexMatcher& matcher, UErrorCode& status)
{
    RegexMatch match;
    const int32_t count = matcher.groupCount();
    match.groups.reserve(count + 1);
    for (int32_t group = 0; group <= count && U_SUCCESS(status); ++group) {
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        // ICU reports a start of -1 for a group that took no part.
        if (start < 0)
            match.groups.append(std::nullopt);
        else
            match.groups.append(TextRange::fromBounds(start, end));
    }
    return match;
}

bool setRange(
    icu::RegexMatcher& matcher, QStringView text, std::optional<TextRange> range, UErrorCode& status)
{
    if (!range)
        return true;
    // A bad range is put into status as an error, which the callers report as matchFailed;
    // returning false alone would look like "no match" to them.
    if (range->location < 0 || range->length < 0 || range->end() > text.size()) {
        status = U_INDEX_OUTOFBOUNDS_ERROR;
        return false;
    }
    matcher.region(range->location, range->end(), status);
    return U_SUCCESS(status);
}

} // namespace

QString errorDomain(const RegularExpressionError&)
{
    return QStringLiteral("Velmora.RegularExpression");
}

int errorCode(const RegularExpressionError& error)
{
    // Adding 1 keeps 0 from being an error code. The codes follow the order of Kind, so a kind
    // inserted in the middle renumbers those after it.
    return int(error.kind) + 1;
}

QString errorMessage(const RegularExpressionError& error, AppLanguage language)
{
    switch (error.kind) {
    case Kind::invalidPattern:
        return localizedLiteral(
            language, "正则表达式无效：%1", "正規表示式無效：%1", "The regular expression is invalid: %1")
            .arg(error.detail);
    case Kind::timeLimitExceeded:
        return localizedLiteral(language, "正则表达式匹配超时。", "正規表示式比對逾時。",
            "The regular expression took too long to match.");
    case Kind::stackOverflow:
        return localizedLiteral(language, "正则表达式匹配所需内存过多。", "正規表示式比對所需記憶體過多。",
            "The regular expression needed too much memory to match.");
    case Kind::invalidTemplate:
        return localizedLiteral(
            language, "替换模板无效：%1", "替換範本無效：%1", "The replacement template is invalid: %1")
            .arg(error.detail);
    case Kind::matchFailed:
        break;
    }
    return localizedLiteral(language, "正则表达式匹配失败：%1", "正規表示式比對失敗：%1",
        "The regular expression failed to match: %1")
        .arg(error.detail);
}

QString RegexMatch::captured(QStringView text, qsizetype index) const
{
    const std::optional<TextRange> range = group(index);
    // The range belongs to the searched text; if a shorter text is passed and the range runs past
    // its end, the result is a null string.
    if (!range || range->end() > text.size())
        return {};
    return text.sliced(range->location, range->length).toString();
}

std::expected<RegularExpression, RegularExpressionError> RegularExpression::compile(
    QStringView pattern, RegexOptions options, int timeLimit)
{
    UParseError parseError {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icuAlias(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status)) {
        // The parser reports a line and an offset within it; patterns here are
        // almost always one line, so a line of 1 means the offset is absolute.
        const qsizetype offset = parseError.line <= 1 ? qsizetype(parseError.offset) : -1;
        return std::unexpected(RegularExpressionError {
            Kind::invalidPattern, QString::fromLatin1(u_errorName(status)), offset });
    }
    // The other methods dereference m_compiled unchecked, so an expression is created only once
    // ICU has accepted the pattern.
    RegularExpression expression;
    expression.m_compiled = std::move(compiled);
    expression.m_pattern = pattern.toString();
    expression.m_options = options;
    // Negative limits become 0, which means no limit.
    expression.m_timeLimit = qMax(timeLimit, 0);
    return expression;
}

int RegularExpression::captureGroupCount() const
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU gives the group count through a matcher, so one is made over an empty string. The string
    // is declared first so that it outlives the matcher; a failure reads as 0 groups.
    const icu::UnicodeString empty;
    std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->matcher(empty, status));
    return U_SUCCESS(status) ? matcher->groupCount() : 0;
}

std::optional<int> RegularExpression::groupNumber(QStringView name) const
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t number = m_compiled->groupNumberFromName(icuAlias(name), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return number;
}

std::expected<std::optional<RegexMatch>, RegularExpressionError> RegularExpression::firstMatch(
    QStringView text, std::optional<TextRange> range) const
{
    // The matcher keeps referring to this string, so it has to be a named variable declared before
    // the matcher, not a temporary.
    const icu::UnicodeString input = icuAlias(text);
    auto matcher = makeMatcher(*m_compiled, input, m_timeLimit);
    if (!matcher)
        return std::unexpected(matcher.error());
    UErrorCode status = U_ZERO_ERROR;
    std::optional<RegexMatch> result;
    // find() returns false both for no match and for an error. The status check below separates
    // them: no match gives an empty optional, a time-out gives an error.
    if (setRange(**matcher, text, range, status) && (*matcher)->find(status) && U_SUCCESS(status))
        result = currentMatch(**matcher, status);
    if (U_FAILURE(status))
        return std::unexpected(failure(status));
    return result;
}

std::expected<QList<RegexMatch>, RegularExpressionError> RegularExpression::matches(
    QStringView text, std::optional<TextRange> range) const
{
    const icu::UnicodeString input = icuAlias(text);
    auto matcher = makeMatcher(*m_compiled, input, m_timeLimit);
    if (!matcher)
        return std::unexpected(matcher.error());
    UErrorCode status = U_ZERO_ERROR;
    QList<RegexMatch> result;
    if (setRange(**matcher, text, range, status)) {
        // find() moves on by itself after an empty match, so the loop ends even for "a*": on "ba"
        // it yields 0 to 0, 1 to 2 and 2 to 2.
        while ((*matcher)->find(status) && U_SUCCESS(status))
            result.append(currentMatch(**matcher, status));
    }
    if (U_FAILURE(status))
        return std::unexpected(failure(status));
    return result;
}

std::expected<bool, RegularExpressionError> RegularExpression::contains(QStringView text) const
{
    const auto match = firstMatch(text);
    if (!match)
        return std::unexpected(match.error());
    return match->has_value();
}

std::expected<QString, RegularExpressionError> RegularExpression::replaceAll(
    QStringView text, QStringView replacementTemplate) const
{
    const icu::UnicodeString input = icuAlias(text);
    auto matcher = makeMatcher(*m_compiled, input, m_timeLimit);
    if (!matcher)
        return std::unexpected(matcher.error());
    // The engine's own replaceAll drops a time-out and returns a partial
    // result, so the loop is spelled out to see every search's status.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString replacement = icuAlias(replacementTemplate);
    icu::UnicodeString result;
    // Each round appends the text since the previous match and then the filled-in template;
    // appendTail() later adds what follows the last match.
    while ((*matcher)->find(status) && U_SUCCESS(status)) {
        (*matcher)->appendReplacement(result, replacement, status);
        if (U_FAILURE(status)) {
            // The search has just succeeded, so these codes can only come from the template. Other
            // errors leave the loop and are reported as match failures.
            if (status == U_INDEX_OUTOFBOUNDS_ERROR || status == U_REGEX_INVALID_CAPTURE_GROUP_NAME
                || status == U_REGEX_BAD_ESCAPE_SEQUENCE) {
                return std::unexpected(RegularExpressionError {
                    Kind::invalidTemplate, QString::fromLatin1(u_errorName(status)), -1 });
            }
            break;
        }
    }
    // Checked before the tail is added, so a time-out returns an error and not a half-replaced
    // text.
    if (U_FAILURE(status))
        return std::unexpected(failure(status));
    (*matcher)->appendTail(result);
    return fromIcu(result);
}

std::expected<QStringList, RegularExpressionError> RegularExpression::split(QStringView text) const
{
    auto found = matches(text);
    if (!found)
        return std::unexpected(found.error());
    QStringList pieces;
    qsizetype start = 0;
    // Splitting "a,,b" at "," gives "a", "" and "b". Without a match the whole text is the one
    // piece, so even an empty text yields a list of one.
    for (const RegexMatch& match : *found) {
        const TextRange range = match.range();
        // Skipping leaves start where it was, so "x*" does not cut "ab" at every position but
        // returns it whole.
        if (range.isEmpty())
            continue;
        pieces.append(text.sliced(start, range.location - start).toString());
        start = range.end();
    }
    pieces.append(text.sliced(start).toString());
    return pieces;
}

QString RegularExpression::escapedPattern(QStringView literal)
{
    // Besides the usual metacharacters, white space and "#" are escaped so that the literal
    // survives allowCommentsAndWhitespace, and "-" and "&" because they are operators inside a
    // set. Under ignoreMetacharacters the added backslashes would themselves be matched.
    static const QString kSpecial = QStringLiteral("\\^$.|?*+()[]{}/-#&~ \t\n\r");
    QString result;
    result.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        if (kSpecial.contains(c))
            result.append(QLatin1Char('\\'));
        result.append(c);
    }
    return result;
}

// Only the backslash and "$" mean something in a template. "$1" becomes "\$1", which replaceAll()
// inserts as "$1" again.
QString RegularExpression::escapedTemplate(QStringView literal)
{
    QString result;
    result.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('$'))
            result.append(QLatin1Char('\\'));
        result.append(c);
    }
    return result;
}

} // namespace velmora
