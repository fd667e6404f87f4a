/*
 * Supplies the shared cue lists and thin wrappers around optional regular expressions. The lists
 * are function-local statics, so the returned references stay valid and keep one address, which
 * callers may compare. The wrappers keep two cases apart: an absent pattern is a successful result
 * without matches, while an engine error is passed on to the caller.
 */
#include "VelmoraTrovik/sessions/store/InsightCues.h"

#include "VelmoraTrovik/sessions/store/InsightText.h"

namespace velmora::insight_cues {

const QStringList& negation()
{
    // The one-character cues match inside longer words, so "不确定" counts as negation too.
    static const QStringList cues { u"暂不"_qs, u"尚未"_qs, u"不要"_qs, u"不能"_qs, u"不会"_qs, u"没有"_qs,
        u"并非"_qs, u"不是"_qs, u"未"_qs, u"不"_qs, u"没"_qs, u"无"_qs, u"别"_qs };
    return cues;
}

const QStringList& condition()
{
    // Bare "待" is not a cue here, only its listed compounds; a check that wants to accept it alone
    // has to test for it itself.
    static const QStringList cues { u"如果"_qs, u"假如"_qs, u"若是"_qs, u"只要"_qs, u"除非"_qs, u"等到"_qs,
        u"待确认"_qs, u"待批准"_qs, u"待评估"_qs, u"待讨论"_qs, u"前提"_qs, u"否则"_qs, u"之后再"_qs,
        u"后再"_qs, u"再决定"_qs };
    return cues;
}

const QStringList& uncertainty()
{
    static const QStringList cues { u"不确定"_qs, u"待定"_qs, u"暂定"_qs, u"可能"_qs, u"大概"_qs, u"也许"_qs,
        u"或许"_qs, u"似乎"_qs, u"预计"_qs, u"倾向"_qs, u"考虑"_qs, u"maybe"_qs, u"might"_qs, u"probably"_qs,
        u"possibly"_qs };
    return cues;
}

const QStringList& deferral()
{
    static const QStringList cues { u"尚未决定"_qs, u"还未决定"_qs, u"还没决定"_qs, u"没有决定"_qs,
        u"未决定"_qs, u"不决定"_qs, u"先不定"_qs, u"先不要定"_qs, u"暂不定"_qs, u"不要定"_qs, u"先不管"_qs,
        u"先不做"_qs, u"暂不做"_qs, u"暂不"_qs, u"先放一放"_qs };
    return cues;
}

const QStringList& attributionVerbs()
{
    static const QStringList cues { u"表示"_qs, u"认为"_qs, u"指出"_qs, u"提到"_qs, u"建议"_qs, u"要求"_qs,
        u"承诺"_qs, u"否认"_qs, u"声称"_qs };
    return cues;
}

const QStringList& questionWords()
{
    static const QStringList cues { u"是否"_qs, u"能否"_qs, u"可否"_qs, u"为什么"_qs, u"为何"_qs, u"怎么"_qs,
        u"如何"_qs, u"何时"_qs, u"什么时候"_qs, u"谁"_qs, u"哪一个"_qs };
    return cues;
}

const QStringList& relationVerbs()
{
    static const QStringList cues { u"负责"_qs, u"交给"_qs, u"提交"_qs, u"补齐"_qs, u"完成"_qs, u"跟进"_qs,
        u"发送"_qs, u"更新"_qs, u"准备"_qs, u"检查"_qs, u"安排"_qs, u"处理"_qs, u"执行"_qs, u"交付"_qs,
        u"整理"_qs, u"提供"_qs, u"修复"_qs, u"联系"_qs, u"回复"_qs, u"汇报"_qs, u"核对"_qs, u"验收"_qs,
        u"确认"_qs, u"决定"_qs, u"批准"_qs, u"同意"_qs, u"取消"_qs, u"停止"_qs, u"发布"_qs, u"上线"_qs,
        u"下线"_qs, u"增加"_qs, u"减少"_qs, u"导致"_qs, u"带来"_qs, u"属于"_qs };
    return cues;
}

bool waitsThenActs(QStringView text)
{
    // Only presence counts, not order or distance: "再等两天后" is true as well.
    return InsightText::contains(text, u"等") && InsightText::contains(text, u"后")
        && InsightText::contains(text, u"再");
}

std::optional<RegularExpression> compiled(QStringView pattern)
{
    auto regex = RegularExpression::compile(pattern);
    // The compile error is dropped here, so later calls see just an absent pattern.
    if (!regex)
        return std::nullopt;
    return std::move(*regex);
}

std::expected<bool, RegularExpressionError> matches(
    const std::optional<RegularExpression>& regex, QStringView text)
{
    // This false is a value, not an error; callers must test the expected before reading the bool.
    if (!regex)
        return false;
    return regex->contains(text);
}

std::expected<QList<RegexMatch>, RegularExpressionError> allMatches(
    const std::optional<RegularExpression>& regex, QStringView text)
{
    if (!regex)
        return QList<RegexMatch>();
    return regex->matches(text);
}

std::expected<std::optional<RegexMatch>, RegularExpressionError> firstMatch(
    const std::optional<RegularExpression>& regex, QStringView text)
{
    // Becomes a successful result holding an empty optional, so a caller has three outcomes to
    // tell apart: error, no match and match.
    if (!regex)
        return std::nullopt;
    return regex->firstMatch(text);
}

} // namespace velmora::insight_cues
