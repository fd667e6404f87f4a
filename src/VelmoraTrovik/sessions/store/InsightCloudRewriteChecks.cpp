/*
 * Decides whether a reworded point and detail are backed by the quote they came from, using
 * substring tests and regular expressions. isCloudCardSupported joins the other checks and stops
 * at the first that fails. The tests run in two directions: cues and tokens found in the source
 * must turn up in the field, while ideographs, relation verbs and role relations found in the
 * field must already be in the source. The only state is a few function-local constants built on
 * first use.
 */
#include "VelmoraTrovik/sessions/store/InsightCloudRewriteChecks.h"

#include "VelmoraTrovik/sessions/store/InsightCues.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <set>

namespace velmora::LongSessionInsightService {

namespace {

bool isCjkIdeograph(const QString& character)
{
    const char32_t first = UnicodeProperties::firstScalar(character);
    return first >= 0x4E00 && first <= 0x9FFF;
}

} // namespace

const QString& cloudRewriteOnlyCharacters()
{
    // "待" has to be in this list: preservesProtectedCuesCloud accepts it for a lost condition, and
    // introducesNoCloudContentCharacters would otherwise reject that rewrite when the quote lacks
    // it.
    static const QString characters = QStringLiteral("暂待需在于把将由为的和并且对与");
    return characters;
}

const std::optional<RegularExpression>& cloudRoleRelationRegex()
{
    // The runs on both sides take in neighbouring words: "明天由小王负责报价单" matches whole, so a source
    // holding only "由小王负责报价单" does not support it.
    static const std::optional<RegularExpression> regex = insight_cues::compiled(
        u"(?:由)?[\\p{Han}A-Za-z0-9]{1,12}(?:负责|交给|提交|补齐|验收)[\\p{Han}A-Za-z0-9]{1,16}");
    return regex;
}

bool containsDirectPersonalPronoun(QStringView pronoun, QStringView text)
{
    const QStringList pronounCharacters = InsightText::characters(pronoun);
    if (pronounCharacters.size() != 1)
        return InsightText::contains(text, pronoun);
    const QStringList characters = InsightText::characters(text);
    // The scan goes on after a plural: in "他们和他" the first "他" is skipped and the last, with
    // nothing after it, is found.
    for (qsizetype i = 0; i < characters.size(); ++i) {
        if (characters[i] != pronounCharacters.front())
            continue;
        if (i + 1 == characters.size() || characters[i + 1] != u"们")
            return true;
    }
    return false;
}

bool preservesProtectedCuesCloud(QStringView field, QStringView source)
{
    // Held by address so that the condition list can be recognised below; its accessor returns the
    // same static list on every call.
    for (const QStringList* cues :
        { &insight_cues::negation(), &insight_cues::condition(), &insight_cues::uncertainty() }) {
        // Any cue of the same list will do, so "可能" may become "也许". "不确定" also holds the negation
        // cue "不", so it needs both a negation and an uncertainty cue in the field.
        if (!containsAnyCue(source, *cues) || containsAnyCue(field, *cues))
            continue;
        // "待确认" and the like stand for a condition in a rewrite.
        if (cues == &insight_cues::condition() && InsightText::contains(field, u"待"))
            continue;
        return false;
    }
    if (containsAttributionCue(source) && !containsAttributionCue(field))
        return false;
    if (isQuestionText(source) && !isAnsweredChoiceSource(source) && !isQuestionText(field))
        return false;
    for (const QString& pronoun : personalPronouns()) {
        if (pronoun == u"我们" || pronoun == u"咱们")
            continue;
        if (containsDirectPersonalPronoun(pronoun, source) && !containsDirectPersonalPronoun(pronoun, field))
            return false;
    }
    for (const QString& cue : relativeTimeCues()) {
        if (InsightText::containsIgnoringCase(source, cue) && !InsightText::containsIgnoringCase(field, cue))
            return false;
    }
    return true;
}

bool preservesCloudProtectedCues(QStringView field, QStringView source)
{
    if (!preservesProtectedCuesCloud(field, source))
        return false;
    if (!insight_cues::waitsThenActs(source))
        return true;
    // "等报价后再定" may become "待报价后再定"; the order of the parts is not checked.
    return InsightText::contains(field, u"后") && InsightText::contains(field, u"再")
        && (InsightText::contains(field, u"等") || InsightText::contains(field, u"待"));
}

bool introducesNoCloudContentCharacters(QStringView field, QStringView source)
{
    std::set<QString> allowed;
    for (const QString& character : InsightText::characters(source)) {
        if (isCjkIdeograph(character))
            allowed.insert(character);
    }
    for (const QString& character : InsightText::characters(cloudRewriteOnlyCharacters()))
        allowed.insert(character);
    // For the quote "周五交报价", "将在周五交报价" passes because "将" and "在" are function characters, while
    // "周五交合同" fails at "合". Characters that are not ideographs pass unchecked.
    const QStringList characters = InsightText::characters(field);
    return std::all_of(characters.begin(), characters.end(),
        [&](const QString& character) { return !isCjkIdeograph(character) || allowed.contains(character); });
}

std::optional<QStringList> rawSensitiveTokens(QStringView text, const std::optional<RegularExpression>& regex)
{
    const auto found = insight_cues::allMatches(regex, text);
    // Only an engine error gives nullopt; a text without matches gives an empty list, which the
    // callers' all_of accepts.
    if (!found)
        return std::nullopt;
    QStringList tokens;
    for (const RegexMatch& match : *found)
        tokens.append(text.sliced(match.range().location, match.range().length).toString());
    return tokens;
}

bool hasCloudRelationLocalSupport(QStringView field, QStringView source)
{
    for (const QString& clause : supportClauses(field)) {
        // The verb is looked up in the whole source: "小王完成报价" fails against "小王提交报价" because "完成"
        // is not there.
        for (const QString& verb : insight_cues::relationVerbs()) {
            if (InsightText::contains(clause, verb) && !InsightText::contains(source, verb))
                return false;
        }
    }
    // A field whose relations cannot be read has not shown their support.
    const std::optional<QStringList> relations = rawSensitiveTokens(field, cloudRoleRelationRegex());
    return relations && std::all_of(relations->begin(), relations->end(), [&](const QString& relation) {
        return InsightText::contains(source, relation);
    });
}

bool preservesCloudPointStatus(QStringView point, QStringView source)
{
    if (containsAnyCue(source, insight_cues::negation()) && !containsAnyCue(point, insight_cues::negation()))
        return false;
    if (containsAnyCue(source, insight_cues::deferral())) {
        // Of the deferral cues only "先放一放" holds no negation cue, so this step decides for that
        // one alone; a point with "待定" satisfies it. For the others the negation test above has
        // already settled the matter.
        static const QStringList settledLater
            = insight_cues::deferral() + insight_cues::negation() + insight_cues::uncertainty();
        if (!containsAnyCue(point, settledLater))
            return false;
    }
    if (containsAnyCue(source, insight_cues::uncertainty())
        && !containsAnyCue(point, insight_cues::uncertainty()))
        return false;
    if (isQuestionText(source) && !isAnsweredChoiceSource(source) && !isQuestionText(point))
        return false;
    return true;
}

bool isCloudCardSupported(QStringView point, QStringView detail, QStringView sourceQuote)
{
    const QString strippedPoint = strippingSafeInsightUIPrefix(point);
    const QString strippedDetail = strippingSafeInsightUIPrefix(detail);
    if (strippedPoint.isEmpty() || InsightText::length(strippedPoint) > kMaxCloudRewritePointChars
        || InsightText::length(strippedDetail) > kMaxCloudRewriteDetailChars)
        return false;
    if (!isCompleteStandaloneSourceText(sourceQuote, Policy::sentenceEnders()))
        return false;
    // The full stop keeps a role relation from matching across the end of the point and the start
    // of the detail, since the pattern's runs cannot contain it.
    const QString field
        = strippedDetail.isEmpty() ? strippedPoint : strippedPoint + QStringLiteral("。") + strippedDetail;
    // A card whose source's tokens cannot be read is not supported.
    const std::optional<QStringList> tokens = rawSensitiveTokens(sourceQuote, sensitiveTokenRegex());
    if (!tokens || !std::all_of(tokens->begin(), tokens->end(), [&](const QString& token) {
            return InsightText::contains(field, token);
        }))
        return false;
    // The joined field may carry a cue in either part, but the status check gets the point alone,
    // so a negation kept only in the detail is rejected.
    return preservesCloudProtectedCues(field, sourceQuote)
        && preservesCloudPointStatus(strippedPoint, sourceQuote)
        && introducesNoCloudContentCharacters(field, sourceQuote)
        && hasCloudRelationLocalSupport(field, sourceQuote);
}

} // namespace velmora::LongSessionInsightService
