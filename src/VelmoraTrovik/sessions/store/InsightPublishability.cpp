/*
 * Decides which kind a card may carry and whether it may be shown, from fixed Chinese cue words in
 * its point and quote and from its recorded ranges. The cue lists and clause tests in the unnamed
 * namespace feed the signal functions, which authoritativeInsightKind asks in a fixed order of
 * precedence. isPublishableInsightItem sends an item down one of three paths: user-authored,
 * anchored or single quote. The overload with a transcript runs that check first and only then
 * compares passages with the text. Nothing is shared between calls except constant lists built on
 * first use.
 */
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"

#include "VelmoraTrovik/sessions/store/InsightCues.h"

#include <algorithm>
#include <set>

namespace velmora::LongSessionInsightService {

namespace {

// A clause without one of these is never an assignment, however politely it is put. Long forms
// such as "看一下" matter although "看" is listed too, because strongActionVerbs() drops the short
// form and keeps the long one.
const QStringList& actionVerbs()
{
    static const QStringList cues { u"做出来"_qs, u"看一下"_qs, u"看下"_qs, u"查看"_qs, u"看"_qs, u"写"_qs,
        u"做"_qs, u"给"_qs, u"交给"_qs, u"搬"_qs, u"改"_qs, u"优化"_qs, u"负责"_qs, u"提交"_qs, u"补齐"_qs,
        u"完成"_qs, u"跟进"_qs, u"发送"_qs, u"更新"_qs, u"准备"_qs, u"检查"_qs, u"安排"_qs, u"处理"_qs,
        u"执行"_qs, u"交付"_qs, u"整理"_qs, u"提供"_qs, u"修复"_qs, u"联系"_qs, u"回复"_qs, u"汇报"_qs,
        u"核对"_qs, u"验收"_qs, u"确认"_qs, u"发布"_qs, u"上线"_qs, u"下线"_qs, u"创建"_qs, u"修改"_qs };
    return cues;
}

// The action verbs without the four single verbs too common to mark a task
// after a bare "你".
const QStringList& strongActionVerbs()
{
    static const QStringList cues = [] {
        QStringList verbs = actionVerbs();
        // Whole entries are compared, so "看" goes while "看一下" and "查看" stay: "你看" alone marks no
        // task, "你看一下" does.
        verbs.removeIf([](const QString& verb) {
            return verb == u"给" || verb == u"看" || verb == u"做" || verb == u"改";
        });
        return verbs;
    }();
    return cues;
}

// One of these anywhere in the clause cancels the assignment, even beside a polite request:
// "请你不用改" assigns nothing.
const QStringList& assignmentExclusions()
{
    static const QStringList cues { u"不用"_qs, u"不需要"_qs, u"不必"_qs, u"无需"_qs, u"没必要"_qs,
        u"让我"_qs, u"让你"_qs, u"让他"_qs, u"让她"_qs };
    return cues;
}

const QStringList& politeRequests()
{
    static const QStringList cues { u"请你"_qs, u"请您"_qs, u"麻烦你"_qs, u"麻烦您"_qs, u"请大家"_qs,
        u"麻烦大家"_qs };
    return cues;
}

// The plural forms need entries of their own, since "我会" does not occur inside "我们会".
const QStringList& selfCommitments()
{
    static const QStringList cues { u"我们会"_qs, u"我们来"_qs, u"我们需要"_qs, u"我会"_qs, u"我来"_qs };
    return cues;
}

// Compared only with the text that starts at the addressee. They mark a complaint, such as
// "你怎么还没提交", which holds an action verb but hands out no task.
const QStringList& reproachOpenings()
{
    static const QStringList cues { u"你还"_qs, u"你又"_qs, u"你再"_qs, u"你要再"_qs, u"你不是"_qs,
        u"你怎么"_qs, u"你干嘛"_qs };
    return cues;
}

// Looked for from the addressee onwards. With one of these even a common verb marks a task:
// "你把标题改了" passes through "把", while "你改了标题" does not pass.
const QStringList& directiveWords()
{
    static const QStringList cues { u"把"_qs, u"去"_qs, u"得"_qs, u"需要"_qs, u"必须"_qs, u"务必"_qs,
        u"不要"_qs, u"别"_qs, u"帮忙"_qs, u"到时候"_qs, u"照着"_qs };
    return cues;
}

const QStringList& attributionWords()
{
    static const QStringList cues { u"表示"_qs, u"认为"_qs, u"指出"_qs, u"提到"_qs, u"声称"_qs, u"说"_qs,
        u"称"_qs };
    return cues;
}

const QStringList& concludingConnectives()
{
    static const QStringList cues { u"所以"_qs, u"因此"_qs, u"那么"_qs, u"那就"_qs };
    return cues;
}

// A condition alone makes no rule; one of these must also state what follows from it.
const QStringList& ruleConsequences()
{
    static const QStringList cues { u"就不能"_qs, u"则不能"_qs, u"就必须"_qs, u"则必须"_qs, u"就不得"_qs,
        u"则不得"_qs, u"一律"_qs };
    return cues;
}

// These settle a decision without a subject, unlike decisionVerbs(), which count only from a
// deciding subject onwards.
const QStringList& decisionPhrases()
{
    static const QStringList cues { u"已经决定"_qs, u"已决定"_qs, u"最终决定"_qs, u"会议确认"_qs,
        u"双方同意"_qs, u"结论是"_qs, u"确定为"_qs, u"定于"_qs };
    return cues;
}

const QStringList& decisionVerbs()
{
    static const QStringList cues { u"决定"_qs, u"确定"_qs, u"确认"_qs, u"同意"_qs, u"批准"_qs, u"选择"_qs,
        u"采用"_qs, u"取消"_qs, u"停止"_qs, u"保持"_qs, u"保留"_qs, u"支持"_qs };
    return cues;
}

// These cancel a request cue: "请问你看过吗" holds "请", but asks about something past.
const QStringList& pastChecks()
{
    static const QStringList cues { u"过吗"_qs, u"了吗"_qs, u"做过"_qs, u"看过"_qs, u"给过"_qs, u"改过"_qs };
    return cues;
}

const QStringList& requestCues()
{
    static const QStringList cues { u"看一下"_qs, u"看下"_qs, u"帮忙"_qs, u"请"_qs, u"麻烦"_qs, u"你把"_qs,
        u"你们把"_qs, u"你去"_qs, u"你们去"_qs, u"到时候把"_qs, u"核对一下"_qs, u"检查一下"_qs };
    return cues;
}

const QStringList& deicticReferences()
{
    static const QStringList cues { u"下面这个"_qs, u"后面这个"_qs, u"这一项"_qs, u"这项"_qs, u"这部分"_qs,
        u"这块"_qs };
    return cues;
}

const QStringList& continuations()
{
    static const QStringList cues { u"再"_qs, u"继续"_qs, u"到时候"_qs };
    return cues;
}

// The clauses are read in one pass, with no pattern that could give up on a
// long one.

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// "由", then one to thirty characters on the same line, then a verb of
// taking a task on. At each verb only the nearest "由" before it with a
// character between them needs a look: one further back is further away and
// has any line end between them too.
bool hasDelegation(QStringView clause)
{
    // A shorter list than actionVerbs(); a verb missing here, such as "检查", makes no delegation
    // after "由".
    static const QStringList verbs { u"负责"_qs, u"跟进"_qs, u"处理"_qs, u"完成"_qs, u"提交"_qs, u"补齐"_qs,
        u"准备"_qs, u"安排"_qs };
    // Counted in characters (code points) from the clause's start.
    qsizetype characters = 0;
    // Two positions are kept because the latest "由" may touch the verb. In "由由负责" the verb stands
    // at 2 and the latest "由" at 1 with nothing between, so the one at 0 is used, with one
    // character between.
    std::optional<qsizetype> lastBy;
    std::optional<qsizetype> byBeforeLast;
    std::optional<qsizetype> lastLineEnd;
    for (qsizetype at = 0; at < clause.size();) {
        const QStringView rest = clause.sliced(at);
        if (std::any_of(
                verbs.begin(), verbs.end(), [&](const QString& verb) { return rest.startsWith(verb); })) {
            const std::optional<qsizetype> by = lastBy && *lastBy + 1 < characters ? lastBy : byBeforeLast;
            // The difference less one is the number of characters between: in "由张三负责" the verb is
            // at 3 and "由" at 0, which gives 2. A line end later than that "由" lies between the
            // two and breaks the match.
            if (by && characters - *by - 1 <= 30 && (!lastLineEnd || *lastLineEnd < *by))
                return true;
        }
        if (clause[at] == u'由') {
            byBeforeLast = lastBy;
            lastBy = characters;
        } else if (isLineTerminator(clause[at])) {
            lastLineEnd = characters;
        }
        // A surrogate pair is stepped over as one character and an unpaired surrogate also as one,
        // so the limit of thirty counts code points and the loop always advances.
        at += clause[at].isHighSurrogate() && at + 1 < clause.size() && clause[at + 1].isLowSurrogate() ? 2
                                                                                                        : 1;
        ++characters;
    }
    return false;
}

// A word of a person or party, unless a possessive follows it.
struct PartyWord {
    QStringView word;
    std::initializer_list<QStringView> possessives;
};

// Where the first of the words stands without its possessive, if one does.
std::optional<qsizetype> firstParty(QStringView clause, std::initializer_list<PartyWord> words)
{
    // The result is a UTF-16 offset, fit for slicing the same clause. The earliest position wins,
    // and at one position the words are tried in the order given.
    for (qsizetype at = 0; at < clause.size(); ++at) {
        const QStringView rest = clause.sliced(at);
        for (const PartyWord& party : words) {
            if (!rest.startsWith(party.word))
                continue;
            const QStringView after = rest.sliced(party.word.size());
            // A possessive rules out only this word at this place; the search goes on. In "你们的"
            // both "你" (before "们的") and "你们" (before "的") are ruled out, so nothing is found.
            if (std::none_of(party.possessives.begin(), party.possessives.end(),
                    [&](QStringView possessive) { return after.startsWith(possessive); }))
                return at;
        }
    }
    return std::nullopt;
}

// "你", "你们" or "您", not as a possessive.
std::optional<qsizetype> firstAddressee(QStringView clause)
{
    return firstParty(
        clause, { { u"你", { u"的", u"们的" } }, { u"你们", { u"的" } }, { u"您", { u"的" } } });
}

// "我", "我们", "咱们", "会议", "双方" or "团队", not as a possessive.
std::optional<qsizetype> firstDecidingSubject(QStringView clause)
{
    return firstParty(clause,
        { { u"我", { u"的", u"们的" } }, { u"我们", { u"的" } }, { u"咱们", { u"的" } },
            { u"会议", { u"的" } }, { u"双方", { u"的" } }, { u"团队", { u"的" } } });
}

bool isAssignmentClause(QStringView clause)
{
    // Both conditions come before the shortcuts below, so a polite request, a self-commitment or a
    // delegation counts only with an action verb and without an exclusion.
    if (!containsAnyCue(clause, actionVerbs()) || containsAnyCue(clause, assignmentExclusions()))
        return false;
    if (containsAnyCue(clause, politeRequests()) || containsAnyCue(clause, selfCommitments()))
        return true;
    if (hasDelegation(clause))
        return true;
    // What is left needs a second person. The directive and verb must follow it, so words before
    // the addressee do not turn the clause into a task.
    const std::optional<qsizetype> addressee = firstAddressee(clause);
    if (!addressee)
        return false;
    const QStringView tail = clause.sliced(*addressee);
    if (std::any_of(reproachOpenings().begin(), reproachOpenings().end(),
            [&](const QString& opening) { return InsightText::hasPrefix(tail, opening); }))
        return false;
    if (containsAnyCue(tail, directiveWords()))
        return true;
    return containsAnyCue(tail, strongActionVerbs());
}

bool hasAssignmentClause(QStringView text)
{
    // The clauses are judged one by one, so a verb in one clause cannot combine with an addressee
    // in another.
    const QStringList clauses = supportClauses(text);
    return std::any_of(
        clauses.begin(), clauses.end(), [](const QString& clause) { return isAssignmentClause(clause); });
}

std::set<QString> anchorKeys(const QList<LongSessionInsightSourceAnchor>& anchors)
{
    std::set<QString> keys;
    for (const LongSessionInsightSourceAnchor& anchor : anchors)
        keys.insert(anchor.id());
    return keys;
}

bool hasConsistentRange(qint64 startChar, qint64 endChar, const QString& quote)
{
    // The range is half-open and counted in characters: a quote of 8 characters that starts at 12
    // must end at 20. An empty or reversed range fails.
    return startChar >= 0 && startChar < endChar && endChar - startChar == InsightText::length(quote);
}

bool isPublishableWithAnchors(const LongSessionInsightItem& item)
{
    // Precondition: the item has its anchor list, which the caller has tested; the list itself may
    // still be empty.
    const QList<LongSessionInsightSourceAnchor>& anchors = *item.sourceAnchors;
    if (anchors.isEmpty())
        return false;
    const std::set<QString> keys = anchorKeys(anchors);
    // The set drops repeated ids, so a smaller set means that two anchors share one id.
    if (qsizetype(keys.size()) != anchors.size())
        return false;
    const LongSessionInsightSourceAnchor& first = anchors.front();
    // The item's own quote and range must mirror its first anchor. Code that reorders or replaces
    // anchors has to update these fields with them.
    if (!item.sourceQuote || *item.sourceQuote != first.quote || item.startChar != first.startChar
        || item.endChar != first.endChar)
        return false;
    if (!isCloudAuthoredCardShapeValid(item))
        return false;
    // No final details is acceptable, but a list that is present must hold at least one line.
    if (item.finalDetails) {
        if (item.finalDetails->isEmpty())
            return false;
        for (const LongSessionFinalNoteDetail& line : *item.finalDetails) {
            // Each line needs visible text and an anchor of its own. The blank test trims, while
            // the length limit counts the text with its surrounding white space.
            if (InsightText::trimmed(line.text).isEmpty()
                || InsightText::length(line.text) > kMaxFinalDetailTextChars || line.sourceAnchors.isEmpty())
                return false;
            for (const LongSessionInsightSourceAnchor& anchor : line.sourceAnchors) {
                // A line may cite only passages that the item itself lists; the check goes by id.
                if (!keys.contains(anchor.id()))
                    return false;
            }
        }
    }
    return std::all_of(anchors.begin(), anchors.end(), [](const LongSessionInsightSourceAnchor& anchor) {
        return !anchor.quote.isEmpty() && hasConsistentRange(anchor.startChar, anchor.endChar, anchor.quote);
    });
}

// The kind a card of an extractive policy must carry.
LongSessionInsightKind expectedKind(const LongSessionInsightItem& item, const QString& quote)
{
    // The cue rules outrank the model's hint, which decides only where they give no answer.
    if (const auto kind = authoritativeInsightKind(item.point, item.detail, quote, item.modelTypeHint))
        return *kind;
    if (item.modelTypeHint == LongSessionInsightKind::decision)
        return LongSessionInsightKind::decision;
    const QString joined = item.point + quote;
    // An action hint needs more support than a decision hint: a verb, a pointing word and a
    // continuation, all within point and quote. "这项继续跟进" has the three in "跟进", "这项" and "继续".
    // Without them the card is a discussion.
    if (item.modelTypeHint == LongSessionInsightKind::action && containsAnyCue(joined, actionVerbs())
        && containsAnyCue(joined, deicticReferences()) && containsAnyCue(joined, continuations()))
        return LongSessionInsightKind::action;
    return LongSessionInsightKind::discussion;
}

bool isPublishableWithQuote(const LongSessionInsightItem& item)
{
    if (!item.sourceQuote)
        return false;
    const QString& quote = *item.sourceQuote;
    const qsizetype length = InsightText::length(quote);
    // The upper limit depends on the policy, so a quote of 500 characters passes under
    // localDirectV10 and fails under the others.
    if (length < kMinQuoteChars || length > maxQuoteChars(item.evidencePolicy))
        return false;
    if (!hasConsistentRange(item.startChar, item.endChar, quote))
        return false;
    if (!isCompleteStandaloneSourceText(quote, quoteEnders(item.evidencePolicy)))
        return false;
    if (!isEvidencePolicySatisfied(item, quote))
        return false;
    // The first three policies accept the card's kind as it stands. The last two go on to compare
    // it with the kind the quote allows. The switch has no default, so a new policy needs a
    // deliberate place here.
    switch (item.evidencePolicy) {
    case LongSessionInsightEvidencePolicy::localDirectV10:
    case LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1:
    case LongSessionInsightEvidencePolicy::userAuthoredRecordV1:
        return true;
    case LongSessionInsightEvidencePolicy::localExtractiveV9:
    case LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1:
        break;
    }
    return item.kind == expectedKind(item, quote);
}

bool transcriptHolds(const GraphemeIndex& transcript, qint64 startChar, qint64 endChar, const QString& quote)
{
    // These bounds are tested before the view is taken. The end is exclusive and may equal the
    // character count.
    if (startChar < 0 || startChar >= endChar || endChar > transcript.count())
        return false;
    return InsightText::equal(
        transcript.view(GraphemeIndex::Range { startChar, endChar - startChar }), quote);
}

} // namespace

const InsightCharacterSet& quoteEnders(LongSessionInsightEvidencePolicy policy)
{
    static const InsightCharacterSet extended = [] {
        InsightCharacterSet enders = Policy::sentenceEnders();
        // Added to a copy, so the shared set of sentence enders stays as it is for the other
        // policies.
        for (const QString& closing : { u"."_qs, u"”"_qs, u"’"_qs, u"」"_qs, u"』"_qs })
            enders.insert(closing);
        return enders;
    }();
    return policy == LongSessionInsightEvidencePolicy::localDirectV10 ? extended : Policy::sentenceEnders();
}

qsizetype maxQuoteChars(LongSessionInsightEvidencePolicy policy)
{
    return policy == LongSessionInsightEvidencePolicy::localDirectV10 ? kMaxLocalDirectQuoteChars
                                                                      : Policy::kMaxQuoteChars;
}

bool hasExplicitAssignmentSignal(QStringView text)
{
    return !isQuestionText(text) && hasAssignmentClause(text);
}

bool hasOuterAssignmentBeforeAttribution(QStringView source)
{
    // The words are searched one after the other, so the smallest offset has to be kept: the first
    // word in the list need not be the first in the text.
    std::optional<qsizetype> first;
    for (const QString& word : attributionWords()) {
        const std::optional<qsizetype> at = InsightText::firstOffset(source, word);
        if (at && (!first || *at < *first))
            first = at;
    }
    if (!first)
        return false;
    // Only the text before the reporting word is read here. In "请你检查接口，张三说没问题。" that part holds
    // "请你" and "检查", so the speaker's own request counts.
    if (hasExplicitAssignmentSignal(source.first(*first)))
        return true;
    for (const QString& connective : concludingConnectives()) {
        // The last occurrence is taken, and one before the reporting word is ignored. In
        // "他说接口坏了，所以你去修复。" the word "说" is at 1 and "所以" comes later, so the tail "所以你去修复。" is
        // read as the speaker's own conclusion.
        const std::optional<qsizetype> last = InsightText::lastOffset(source, connective);
        if (!last || *last <= *first)
            continue;
        // A tail that asks something assigns nothing, but the next connective may still lead to
        // one that does.
        const QStringView tail = source.sliced(*last);
        if (InsightText::contains(tail, u"？") || InsightText::contains(tail, u"?"))
            continue;
        const QString trimmed = InsightText::trimmed(tail);
        if (containsAnyCue(trimmed, insight_cues::questionWords()) || InsightText::hasSuffix(trimmed, u"吗")
            || InsightText::hasSuffix(trimmed, u"呢"))
            continue;
        if (hasAssignmentClause(tail))
            return true;
    }
    return false;
}

bool isEstablishedRuleSource(QStringView source)
{
    // A question that the text itself answers may still state a rule, so it is let through.
    if (isQuestionText(source) && !isAnsweredChoiceSource(source))
        return false;
    if (!containsAnyCue(source, insight_cues::condition()) || !containsAnyCue(source, ruleConsequences()))
        return false;
    return !containsAnyCue(source, insight_cues::deferral())
        && !containsAnyCue(source, insight_cues::uncertainty());
}

bool hasExplicitDecisionSignal(QStringView text)
{
    for (const QString& clause : supportClauses(text)) {
        if (containsAnyCue(clause, decisionPhrases()))
            return true;
        const std::optional<qsizetype> subject = firstDecidingSubject(clause);
        // The verb has to stand from the subject onwards: "我们确定方案" counts, "确定由我们" does not.
        if (subject && containsAnyCue(QStringView(clause).sliced(*subject), decisionVerbs()))
            return true;
    }
    return false;
}

std::optional<LongSessionInsightKind> authoritativeInsightKind(QStringView point, QStringView /*detail*/,
    QStringView sourceQuote, std::optional<LongSessionInsightKind> modelHint)
{
    using Kind = LongSessionInsightKind;
    const QStringView source = sourceQuote;
    const QString strippedPoint = strippingSafeInsightUIPrefix(point);

    // The order of the rules is their precedence. Reported speech comes first, so a task or
    // decision that someone is only quoted on stays a discussion unless the speaker adds an
    // assignment.
    if (containsAttributionCue(source) && !hasOuterAssignmentBeforeAttribution(source))
        return Kind::discussion;
    if (containsAnyCue(source, insight_cues::uncertainty())
        || containsAnyCue(source, insight_cues::deferral()))
        return Kind::discussion;
    if (insight_cues::waitsThenActs(source))
        return Kind::discussion;
    // A condition that is no settled rule blocks every later rule, the action rules included. The
    // model's hint can still make it a decision, though not when the source is a question.
    if (containsAnyCue(source, insight_cues::condition()) && !isEstablishedRuleSource(source))
        return modelHint == Kind::decision && !isQuestionText(source) ? Kind::decision : Kind::discussion;
    // This reads the card's point, not the quote, with its heading removed so that the heading's
    // words cannot influence the result.
    if (hasExplicitAssignmentSignal(strippedPoint))
        return Kind::action;
    // The unstripped point is needed here, because the heading "待办：" is the very thing looked for.
    const QString trimmedPoint = InsightText::trimmed(point);
    if ((containsAnyCue(source, requestCues()) && !containsAnyCue(source, pastChecks()))
        || InsightText::hasPrefix(trimmedPoint, u"待办：") || InsightText::hasPrefix(trimmedPoint, u"待办:"))
        return Kind::action;
    // Has to come before the question test, since an answered question still contains its question
    // mark and would end as a discussion.
    if (isAnsweredChoiceSource(source) || isEstablishedRuleSource(source))
        return Kind::decision;
    if (isQuestionText(source))
        return Kind::discussion;
    // The full stop keeps point and quote in separate clauses. Without it a subject at the end of
    // the point could pair with a verb at the start of the quote.
    if (hasExplicitDecisionSignal(strippedPoint + QStringLiteral("。") + source.toString()))
        return Kind::decision;
    return std::nullopt;
}

bool isCloudAuthoredCardShapeValid(const LongSessionInsightItem& item)
{
    const qsizetype pointLength = InsightText::length(InsightText::trimmed(item.point));
    // A blank point fails, while a blank detail passes the limit below.
    if (pointLength < 1 || pointLength > kMaxCloudPointChars)
        return false;
    // The mere presence of final details selects the larger limit; whether that list is empty is
    // tested in isPublishableWithAnchors.
    const qsizetype detailLimit = item.finalDetails ? kMaxFinalNoteDetailChars : kMaxCloudDetailChars;
    return InsightText::length(InsightText::trimmed(item.detail)) <= detailLimit;
}

bool isEvidencePolicySatisfied(const LongSessionInsightItem& item, QStringView sourceQuote)
{
    switch (item.evidencePolicy) {
    case LongSessionInsightEvidencePolicy::localExtractiveV9:
        // An empty detail needs no support. One made of white space alone is not empty and fails,
        // as nothing is left of it after trimming.
        return isInsightFieldSupported(item.point, sourceQuote)
            && (item.detail.isEmpty() || isInsightFieldSupported(item.detail, sourceQuote));
    case LongSessionInsightEvidencePolicy::localDirectV10:
    case LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1:
    case LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1:
        return isCloudAuthoredCardShapeValid(item);
    case LongSessionInsightEvidencePolicy::userAuthoredRecordV1:
        break;
    }
    return true;
}

bool isPublishableInsightItem(const LongSessionInsightItem& item)
{
    // A card the user wrote refers to no passage, so a leftover quote, anchor or non-zero range
    // makes it unpublishable.
    if (item.evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1) {
        return (!item.sourceAnchors || item.sourceAnchors->isEmpty()) && !item.sourceQuote
            && item.startChar == 0 && item.endChar == 0 && !InsightText::trimmed(item.point).isEmpty();
    }
    // Presence decides the path, not content: an anchor list that is present but empty fails and
    // does not fall back to the quote.
    if (item.sourceAnchors)
        return isPublishableWithAnchors(item);
    return isPublishableWithQuote(item);
}

bool isPublishableInsightItem(const LongSessionInsightItem& item, const GraphemeIndex& transcript)
{
    if (!isPublishableInsightItem(item))
        return false;
    if (item.evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1)
        return true;
    if (item.sourceAnchors) {
        // Each passage is compared at its recorded place only; unlike the quote below, it may
        // occur elsewhere too.
        return std::all_of(item.sourceAnchors->begin(), item.sourceAnchors->end(),
            [&](const LongSessionInsightSourceAnchor& anchor) {
                return transcriptHolds(transcript, anchor.startChar, anchor.endChar, anchor.quote);
            });
    }
    if (!item.sourceQuote || item.endChar > transcript.count())
        return false;
    // Searches the whole transcript for the quote, without the looser normalized match, so the
    // text must be found as written and only once.
    const std::optional<SourceRange> located = verifiedSourceRange(*item.sourceQuote, transcript,
        maxQuoteChars(item.evidencePolicy), quoteEnders(item.evidencePolicy), false);
    // An empty result differs from every range, so a quote that was not found fails here as well.
    if (located != SourceRange { item.startChar, item.endChar })
        return false;
    return transcriptHolds(transcript, item.startChar, item.endChar, *item.sourceQuote);
}

bool isPublishableInsightItem(const LongSessionInsightItem& item, const QString& transcript)
{
    // The index is built anew on each call. To check many items against one transcript, build one
    // GraphemeIndex and use the overload above.
    return isPublishableInsightItem(item, GraphemeIndex(transcript));
}

} // namespace velmora::LongSessionInsightService
