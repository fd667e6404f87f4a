/*
 * Compares numbers as sets of written tokens, so order and repetition do not count.
 * literalNumericCheckAllows() extracts the digits of both texts with explicitNumericTokens() and
 * turns to the number words when a generated token is missing from the source. A pattern that
 * fails to compile or to match surfaces as an empty optional, which the check answers with false.
 */
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"

#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/RegularExpression.h"

#include <algorithm>
#include <optional>

namespace velmora::PostMeetingAnalysis {

namespace {

std::optional<RegularExpression> compiled(QStringView pattern)
{
    auto regex = RegularExpression::compile(pattern);
    if (!regex)
        return std::nullopt;
    return std::move(*regex);
}

const std::optional<RegularExpression>& numericToken()
{
    // The lookbehind also decides about signs: "3-5" gives "3" and "5", not "-5", because the
    // hyphen follows a digit. "T16" gives nothing.
    static const std::optional<RegularExpression> regex
        = compiled(u"(?<![A-Za-z0-9_])[-+]?\\d+(?:[.,]\\d+)*(?:%|％)?(?![A-Za-z0-9_])");
    return regex;
}

const std::optional<RegularExpression>& numberWord()
{
    // English words need word boundaries, so "ten" is not found in "often"; a listed Chinese
    // character counts wherever it stands.
    static const std::optional<RegularExpression> regex = compiled(
        u"(?i)\\b(?:zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen"
        u"|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty"
        u"|ninety|hundred|thousand|million|billion|trillion|half|quarter)\\b"
        u"|[零〇一二三四五六七八九十百千万亿两壹贰叁肆伍陆柒捌玖拾佰仟]");
    return regex;
}

} // namespace

std::optional<QSet<QString>> explicitNumericTokens(const QString& text)
{
    if (!numericToken())
        return std::nullopt;
    const QString normalized = Normalization::nfkc(text);
    const auto matches = numericToken()->matches(normalized);
    if (!matches)
        return std::nullopt;
    QSet<QString> tokens;
    for (const RegexMatch& match : *matches)
        tokens.insert(match.captured(normalized, 0));
    return tokens;
}

// The check lets a text through only when it has shown that the text states
// no number its source lacks; where a pattern gives up that is not shown, and
// the entry is dropped as one with a number of its own.
bool literalNumericCheckAllows(const QString& generated, const QString& source)
{
    const std::optional<QSet<QString>> generatedTokens = explicitNumericTokens(generated);
    if (!generatedTokens)
        return false;
    // Without digits there is nothing to compare, so the source is not read.
    if (generatedTokens->isEmpty())
        return true;
    const std::optional<QSet<QString>> sourceTokens = explicitNumericTokens(source);
    if (!sourceTokens)
        return false;
    if (std::all_of(generatedTokens->begin(), generatedTokens->end(),
            [&](const QString& token) { return sourceTokens->contains(token); }))
        return true;
    // Example: "3 days" against "three days" lacks the token "3", but the spelled word lets it
    // pass.
    if (!numberWord())
        return false;
    const auto spelled = numberWord()->contains(source);
    return spelled && *spelled;
}

} // namespace velmora::PostMeetingAnalysis
