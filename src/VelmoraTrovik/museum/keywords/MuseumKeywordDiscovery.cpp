/*
 * Turns record text into keyword evidence and holds the word tests that decide what may become a
 * keyword. extract() tags a text sentence by sentence, gathers single words and two- or three-word
 * phrases, then adds Latin identifiers found by a pattern over the whole text. Each find passes
 * usable() and is filed under identity(), so different spellings of one term share an entry until
 * preferredName() picks the one to show. The word lists feed the tests through sorted copies made
 * at compile time. Nothing is kept between calls except the compiled patterns, so each result
 * covers one text.
 */
#include "VelmoraTrovik/museum/keywords/MuseumKeywordDiscovery.h"

#include "VelmoraTrovik/museum/index/MuseumTextForms.h"
#include "VelmoraTrovik/museum/index/MuseumWordList.h"
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QChar>
#include <QHash>

#include <algorithm>

namespace velmora::MuseumKeywordDiscovery {

// Words too general to be a keyword alone, though they may still be part of a phrase. Lookups use
// the folded text, so an entry has to be written in its folded form to be found. The array size is
// spelled out: one entry too many does not compile, while one too few compiles and leaves an empty
// entry at the end.
constexpr std::array<std::u16string_view, 113> kGeneric = {
    u"时代",
    u"页面",
    u"内容",
    u"时间",
    u"文字",
    u"信息",
    u"标题",
    u"按钮",
    u"效果",
    u"关系",
    u"状态",
    u"方案",
    u"功能",
    u"文件",
    u"文档",
    u"部分",
    u"中心",
    u"前台",
    u"后台",
    u"英文",
    u"中文",
    u"电脑",
    u"位置",
    u"过程",
    u"东西",
    u"情况",
    u"结果",
    u"界面",
    u"选项",
    u"格式",
    u"名称",
    u"字段",
    u"数字",
    u"数量",
    u"类型",
    u"相关",
    u"整体",
    u"基础",
    u"具体",
    u"系统",
    u"模块",
    u"操作",
    u"版本",
    u"表格",
    u"列表",
    u"样式",
    u"问题",
    u"方式",
    u"方面",
    u"逻辑",
    u"结构",
    u"比例",
    u"编号",
    u"数据",
    u"维度",
    u"层面",
    u"环节",
    u"步骤",
    u"口径",
    u"明细",
    u"汇总",
    u"备注",
    u"序号",
    u"合计",
    u"原因",
    u"角度",
    u"阶段",
    u"场景",
    u"动作",
    u"属性",
    u"work",
    u"center",
    u"plan",
    u"weekly",
    u"product",
    u"number",
    u"hours",
    u"hour",
    u"staff",
    u"item",
    u"items",
    u"value",
    u"values",
    u"name",
    u"names",
    u"text",
    u"page",
    u"content",
    u"file",
    u"files",
    u"data",
    u"information",
    u"status",
    u"result",
    u"results",
    u"section",
    u"table",
    u"column",
    u"row",
    u"button",
    u"total",
    u"date",
    u"update",
    u"change",
    u"changes",
    u"needs",
    u"improves",
    u"internal",
    u"scope",
    u"process",
    u"logic",
    u"structure",
    u"ratio",
};

// Words that extract() accepts alone, and as the last word of a phrase, even when the tagger does
// not call them nouns and verbs are not included. They are compared as written, without folding.
constexpr std::array<std::u16string_view, 24> kConceptVerbs = {
    u"编程",
    u"测试",
    u"设计",
    u"思考",
    u"学习",
    u"写作",
    u"创作",
    u"录音",
    u"表达",
    u"创业",
    u"投资",
    u"消费",
    u"教育",
    u"管理",
    u"生产",
    u"维修",
    u"开发",
    u"识别",
    u"营销",
    u"传播",
    u"阅读",
    u"决策",
    u"分析",
    u"研究",
};

// Read through isBroadAbstract(), which extract() does not call. A word such as 设计 is also a
// concept verb, so it is still extracted, and a caller that wants broad terms left out has to ask
// for that itself.
constexpr std::array<std::u16string_view, 144> kBroadAbstractAutoBlacklist = {
    u"分析",
    u"测试",
    u"设计",
    u"需求",
    u"细节",
    u"开发",
    u"策略",
    u"标签",
    u"产品",
    u"思考",
    u"概念",
    u"独特概念",
    u"纪要",
    u"逻辑",
    u"功能",
    u"问题",
    u"方式",
    u"重点",
    u"情况",
    u"想法",
    u"研究",
    u"管理",
    u"生产",
    u"维修",
    u"方案",
    u"结构",
    u"数据",
    u"流程",
    u"规则",
    u"处理",
    u"优化",
    u"调整",
    u"讨论",
    u"评审",
    u"确认",
    u"汇总",
    u"总结",
    u"记录",
    u"笔记",
    u"系统",
    u"平台",
    u"工具",
    u"方法",
    u"能力",
    u"效率",
    u"质量",
    u"标准",
    u"目标",
    u"计划",
    u"模块",
    u"版本",
    u"优势",
    u"价值",
    u"原因",
    u"结果",
    u"状态",
    u"内容",
    u"页面",
    u"界面",
    u"样式",
    u"列表",
    u"表格",
    u"字段",
    u"明细",
    u"口径",
    u"维度",
    u"场景",
    u"阶段",
    u"环节",
    u"步骤",
    u"操作",
    u"属性",
    u"角度",
    u"经验",
    u"建议",
    u"意见",
    u"要求",
    u"条件",
    u"范围",
    u"方向",
    u"趋势",
    u"变化",
    u"差异",
    u"瓶颈",
    u"影响",
    u"作用",
    u"意义",
    u"本质",
    u"核心",
    u"机制",
    u"背景",
    u"对象",
    u"用户",
    u"客户",
    u"团队",
    u"人员",
    u"部门",
    u"公司",
    u"项目",
    u"工作",
    u"任务",
    u"事项",
    u"事件",
    u"过程",
    u"时间",
    u"周期",
    u"成本",
    u"价格",
    u"数量",
    u"比例",
    u"速度",
    u"门槛",
    u"冲击感",
    u"analysis",
    u"test",
    u"testing",
    u"design",
    u"requirement",
    u"requirements",
    u"detail",
    u"details",
    u"development",
    u"strategy",
    u"tag",
    u"tags",
    u"product",
    u"products",
    u"thinking",
    u"thought",
    u"concept",
    u"concepts",
    u"system",
    u"platform",
    u"feature",
    u"features",
    u"method",
    u"process",
    u"management",
    u"research",
    u"summary",
    u"review",
    u"discussion",
    u"issue",
    u"issues",
};

// One of the lists behind isStopWord(). Its one-character entries matter to direct callers of that
// function, because usable() turns away anything shorter than two characters before it looks at
// stop words.
constexpr std::array<std::u16string_view, 97> kCommandWords = {
    u"修改",
    u"优化",
    u"增加",
    u"删除",
    u"添加",
    u"更改",
    u"调整",
    u"更换",
    u"更新",
    u"生成",
    u"完成",
    u"实现",
    u"打开",
    u"关闭",
    u"保存",
    u"点击",
    u"显示",
    u"提供",
    u"确认",
    u"检查",
    u"处理",
    u"告诉",
    u"看看",
    u"明白",
    u"帮助",
    u"重新",
    u"继续",
    u"现在",
    u"这个",
    u"需要",
    u"应该",
    u"可以",
    u"希望",
    u"想要",
    u"按照",
    u"基于",
    u"通过",
    u"关于",
    u"目前",
    u"其实",
    u"真的",
    u"比如",
    u"以及",
    u"一下",
    u"一些",
    u"我",
    u"你",
    u"他",
    u"它",
    u"我们",
    u"你们",
    u"的",
    u"地",
    u"得",
    u"了",
    u"呢",
    u"啊",
    u"呃",
    u"吗",
    u"吧",
    u"在",
    u"是",
    u"有",
    u"和",
    u"与",
    u"将",
    u"把",
    u"去",
    u"来",
    u"要",
    u"能",
    u"会",
    u"就",
    u"都",
    u"很",
    u"再",
    u"也",
    u"让",
    u"对",
    u"为",
    u"从",
    u"给",
    u"被",
    u"到",
    u"做",
    u"说",
    u"看",
    u"一",
    u"二",
    u"三",
    u"四",
    u"五",
    u"六",
    u"七",
    u"八",
    u"九",
    u"十",
};

constexpr std::array<std::u16string_view, 27> kFillerPhrases = {
    u"就是说",
    u"也就是说",
    u"怎么说",
    u"怎么讲",
    u"说实话",
    u"说真的",
    u"坦白说",
    u"实际上",
    u"事实上",
    u"说白了",
    u"总而言之",
    u"总的来说",
    u"换句话说",
    u"可以说",
    u"对不对",
    u"你懂吗",
    u"明白吗",
    u"那个啥",
    u"这个啥",
    u"怎么讲呢",
    u"怎么说呢",
    u"嗯嗯",
    u"对对对",
    u"这种",
    u"那种",
    u"好多",
    u"每一个",
};

constexpr std::array<std::u16string_view, 156> kTraditionalStopForms = {
    u"還有",
    u"為甚麼",
    u"怎麼樣",
    u"裡邊",
    u"外邊",
    u"對應",
    u"不對",
    u"開始",
    u"結束",
    u"有沒有",
    u"對吧",
    u"沒錯",
    u"來說",
    u"來講",
    u"確實",
    u"然後呢",
    u"也許",
    u"本來",
    u"至於",
    u"多長",
    u"幾個",
    u"一塊兒",
    u"一會兒",
    u"一樣",
    u"不一樣",
    u"某個",
    u"各個",
    u"每個",
    u"兩個",
    u"三個",
    u"這兒",
    u"那兒",
    u"這部分",
    u"這樣子",
    u"那樣子",
    u"的話",
    u"只會",
    u"才會",
    u"就會",
    u"應當",
    u"必須",
    u"整個",
    u"沒法",
    u"並且",
    u"同時",
    u"有點",
    u"特別",
    u"能夠",
    u"成為",
    u"聽到",
    u"這個事",
    u"那個事",
    u"樣子",
    u"個數",
    u"個人",
    u"辦法",
    u"結果",
    u"基礎",
    u"中間",
    u"最後",
    u"後面",
    u"這邊",
    u"那邊",
    u"剛才",
    u"之後",
    u"事兒",
    u"塊兒",
    u"字兒",
    u"整體",
    u"時候",
    u"裡面",
    u"這個",
    u"那個",
    u"這些",
    u"甚麼",
    u"怎麼",
    u"這樣",
    u"那樣",
    u"東西",
    u"問題",
    u"情況",
    u"應該",
    u"覺得",
    u"然後",
    u"因為",
    u"其實",
    u"比較",
    u"還是",
    u"現在",
    u"我們",
    u"你們",
    u"他們",
    u"一種",
    u"一點",
    u"一個",
    u"沒有",
    u"已經",
    u"進行",
    u"出現",
    u"感覺",
    u"認為",
    u"變成",
    u"優化",
    u"刪除",
    u"調整",
    u"更換",
    u"實現",
    u"打開",
    u"關閉",
    u"點擊",
    u"顯示",
    u"確認",
    u"檢查",
    u"處理",
    u"告訴",
    u"幫助",
    u"繼續",
    u"基於",
    u"通過",
    u"關於",
    u"嗎",
    u"與",
    u"將",
    u"來",
    u"會",
    u"讓",
    u"對",
    u"為",
    u"從",
    u"給",
    u"說",
    u"就是說",
    u"也就是說",
    u"怎麼說",
    u"怎麼講",
    u"說實話",
    u"說真的",
    u"坦白說",
    u"實際上",
    u"事實上",
    u"說白了",
    u"總而言之",
    u"總的來說",
    u"換句話說",
    u"可以說",
    u"對不對",
    u"你懂嗎",
    u"明白嗎",
    u"那個啥",
    u"這個啥",
    u"怎麼講呢",
    u"怎麼說呢",
    u"對對對",
    u"這種",
    u"那種",
    u"每一個",
};

// Endings that canonicalEntityBaseName() may strip. No entry is the ending of another, so at most
// one fits a given name and the order does not affect the result. A new entry that ends in an
// existing one would make the order count.
constexpr std::array<std::u16string_view, 10> kEntityContainerSuffixes = {
    u"系统",
    u"标签",
    u"模块",
    u"平台",
    u"界面",
    u"页面",
    u"工具",
    u"列表",
    u"报表",
    u"流程",
};

namespace {

// Sorted during compilation, so the lists above can stay in whatever order reads best. A new list
// needs its sorted copy here, since the lookups below go through these and not the originals.
constexpr auto kSortedGeneric = sortedWordList(kGeneric);
constexpr auto kSortedConceptVerbs = sortedWordList(kConceptVerbs);
constexpr auto kSortedBroadAbstract = sortedWordList(kBroadAbstractAutoBlacklist);
constexpr auto kSortedCommandWords = sortedWordList(kCommandWords);
constexpr auto kSortedFillerPhrases = sortedWordList(kFillerPhrases);
constexpr auto kSortedTraditionalStopForms = sortedWordList(kTraditionalStopForms);

// Splits where a lower-case letter or digit meets a capital: "iPhone" becomes "i Phone".
constexpr char16_t kCamelBoundary[] = u"([a-z0-9])([A-Z])";
// Splits a run of capitals before its last one when a lower-case letter follows: "PDFReader"
// becomes "PDF Reader". The camel pattern alone finds no boundary there, as no lower-case letter
// stands before the R.
constexpr char16_t kAcronymBoundary[] = u"([A-Z])([A-Z][a-z])";
// The look-around on both sides admits whole identifiers only. "user_ID" gives no match, because
// each half touches the underscore, and neither does "3D", because a match starts with a letter
// and may not follow a digit.
constexpr char16_t kIdentifiers[] = u"(?<![A-Za-z0-9_])[A-Za-z][A-Za-z0-9]*(?![A-Za-z0-9_])";
// Phrase limits in grapheme clusters, both inclusive: a Chinese phrase of 10 characters is kept
// and one of 11 is dropped.
constexpr qsizetype kHanPhraseLimit = 10;
constexpr qsizetype kLatinPhraseLimit = 36;
// Anchored at both ends, so the default word may be followed only by spaces, digits and the listed
// punctuation. "Recording 12" matches, while "Recording plan" is a title somebody wrote.
constexpr char16_t kDefaultTitle[]
    = u"^(?:录音|短录音|新笔记|未命名笔记|Recording|Untitled|Note)(?:[\\s\\d:：.\\-/·]+)?$";

using CompiledPattern = std::expected<RegularExpression, RegularExpressionError>;

// Compiled once: identity() and usable() run per token of every record.
const CompiledPattern& camelBoundary()
{
    // A local static is initialised once even when several threads arrive together, which matters
    // because absorbRedundantEntityCompounds() calls identity() from parallel workers.
    static const CompiledPattern expression = RegularExpression::compile(kCamelBoundary);
    return expression;
}

const CompiledPattern& acronymBoundary()
{
    static const CompiledPattern expression = RegularExpression::compile(kAcronymBoundary);
    return expression;
}

QString replacedAll(const CompiledPattern& expression, const QString& text, QStringView replacement)
{
    // A pattern that failed to compile, or a replacement that fails, leaves the text as it was.
    // identity() then still returns a key, but without the word boundary that pattern would have
    // added.
    if (!expression)
        return text;
    const auto replaced = expression->replaceAll(text, replacement);
    return replaced ? *replaced : text;
}

bool isAsciiAlphanumeric(QStringView text)
{
    // True for empty text as well, so callers check the length themselves.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
    });
}

// For ASCII letters and digits: no lower-case letter ("3D" and "42" count).
bool isAllCapitals(QStringView text)
{
    return std::none_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; });
}

bool hasLetterOrMark(QStringView text)
{
    // Goes by whole code points, because half of a surrogate pair is neither a letter nor a mark
    // and rarer Han characters would be missed.
    for (char32_t c : text.toUcs4()) {
        if (QChar::isLetter(c) || QChar::isMark(c))
            return true;
    }
    return false;
}

bool containsHan(QStringView text)
{
    // Follows the language choice made for tagging, so the phrase rules in extract() treat a
    // phrase as Chinese exactly when the tagger would be told so.
    return taggingLanguageOf(text) == TaggingLanguage::simplifiedChinese;
}

// A tagged word with its range counted from the start of its sentence, not of the text. `content`
// lets it take part in a phrase; `noun` lets it supply the noun a phrase needs. They vary
// independently: an adjective is content without being a noun, and a noun that fails usable()
// stays a noun without being content.
struct Token {
    QString word;
    TextRange range;
    bool content = false;
    bool noun = false;
};

} // namespace

bool isGeneric(QStringView text)
{
    return sortedWordListContains(kSortedGeneric, MuseumIndex::folded(text));
}

bool isConceptVerb(QStringView word)
{
    // Unlike the neighbouring tests this one does not fold, so the caller's spelling has to equal
    // the entry.
    return sortedWordListContains(kSortedConceptVerbs, word);
}

bool isBroadAbstract(QStringView text)
{
    return sortedWordListContains(kSortedBroadAbstract, MuseumIndex::folded(text));
}

bool isStopWord(QStringView text)
{
    const QString key = MuseumIndex::folded(text);
    return MuseumIndex::isStopWord(key) || sortedWordListContains(kSortedCommandWords, key)
        || sortedWordListContains(kSortedFillerPhrases, key)
        || sortedWordListContains(kSortedTraditionalStopForms, key);
}

QString identity(QStringView name)
{
    // Both splits come before folding because the patterns depend on letter case. "PDFReader" and
    // "PDF Reader" are the same string after this step and so get the same key.
    QString split = replacedAll(acronymBoundary(), name.toString(), u"$1 $2");
    split = replacedAll(camelBoundary(), split, u"$1 $2");
    const QString key = MuseumConceptMatcher::withoutScriptGaps(MuseumIndex::folded(split));
    // Runs of white space become one space, so spacing inside a phrase does not create a second
    // identity.
    return TextTrimming::splitAtWhiteSpace(key).join(u' ');
}

// Tells whether a single Latin token looks like a name: all capitals, or made of several parts by
// its casing. "PDF" and "iPhone" pass, "Paper" does not. Spaces are refused first, so a space in
// the identity comes from a split. "42" passes too, and it is usable() that rejects it for having
// no letter.
bool named(QStringView token)
{
    if (token.isEmpty() || !isAsciiAlphanumeric(token) || token.size() < 2 || token.size() > 32)
        return false;
    return isAllCapitals(token) || identity(token).contains(u' ');
}

bool usable(QStringView token)
{
    const QString key = MuseumIndex::folded(token);
    const QList<TextRange> characters = Graphemes::clusters(key);
    const qsizetype count = characters.size();
    // Rejects a text that is one half said twice, such as "haha": four characters, the halves meet
    // at offset 2, and both read "ha". Doubled words of two characters are let through, since many
    // are real words. The cut is taken from a cluster's location, so it never falls inside a
    // character.
    if (count > 3 && count % 2 == 0) {
        const qsizetype half = characters[count / 2].location;
        if (QStringView(key).left(half) == QStringView(key).mid(half))
            return false;
    }
    if (count < 2 || count > 36)
        return false;
    if (isStopWord(key))
        return false;
    // Keeps out numbers and punctuation, which have passed the length and stop word tests by now.
    return hasLetterOrMark(key);
}

QString preferredName(const QMap<QString, int>& variants)
{
    // This spelling wins over the others whatever the counts say.
    if (variants.contains(QStringLiteral("Velmora")))
        return QStringLiteral("Velmora");
    QStringList candidates;
    // An all-capital spelling beats more frequent ones: with "Pdf" counted 9 times and "PDF" once,
    // the result is "PDF". Counts decide only among the capital spellings, or among all variants
    // when there are none.
    for (auto it = variants.cbegin(); it != variants.cend(); ++it) {
        const QString& key = it.key();
        if (isAsciiAlphanumeric(key) && key.size() >= 2 && key.size() <= 32 && isAllCapitals(key))
            candidates.append(key);
    }
    if (candidates.isEmpty())
        candidates = variants.keys();
    std::stable_sort(candidates.begin(), candidates.end(), [&](const QString& a, const QString& b) {
        const int countA = variants.value(a);
        const int countB = variants.value(b);
        if (countA != countB)
            return countA > countB;
        // Equal counts fall back to code-point order, so the choice does not vary between runs. An
        // empty map gives an empty string.
        return CodePointOrder::compare(a, b) < 0;
    });
    return candidates.isEmpty() ? QString() : candidates.front();
}

bool isGeneratedTitle(QStringView title, QStringView body, bool usesDefaultTitle, QStringView folder)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(title);
    if (trimmed.isEmpty() || usesDefaultTitle || folder == u"短录音")
        return true;
    if (trimmed.startsWith(u"短录音 \u00b7 "))
        return true;
    static const CompiledPattern defaultTitle
        = RegularExpression::compile(kDefaultTitle, RegexOption::caseInsensitive);
    // If the pattern did not compile or the search fails, this check is skipped and the comparison
    // with the body still runs.
    if (defaultTitle) {
        const auto found = defaultTitle->contains(trimmed);
        if (found && *found)
            return true;
    }
    // Recognises a title copied from the start of the body. The body "Buy milk\nCall home" gives
    // the opening "Buy milk Call home", and a title equal to that counts as generated. An empty
    // body never matches.
    QString opening = Graphemes::prefix(TextTrimming::trimmedWhitespacesAndNewlines(body), 36);
    opening.replace(u'\n', u' ');
    return !opening.isEmpty() && opening == trimmed;
}

// Strips one container ending from a name: "CRM 系统" gives "CRM", provided that is not a stop word.
// Nothing is returned when the rest is not a single name-like Latin token, so "数据系统" has no base.
// absorbRedundantEntityCompounds() relies on this in both directions: a keyword without a base may
// serve as one, and a keyword with a base may be merged into it.
std::optional<QString> canonicalEntityBaseName(QStringView name)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(name);
    for (std::u16string_view suffix : kEntityContainerSuffixes) {
        const QStringView ending(suffix.data(), static_cast<qsizetype>(suffix.size()));
        if (!trimmed.endsWith(ending))
            continue;
        // Trimmed again because a space before the ending would otherwise stay on the base and
        // make named() refuse it.
        const QString base
            = TextTrimming::trimmedWhitespacesAndNewlines(QStringView(trimmed).chopped(ending.size()));
        if (named(base) && usable(base) && !isGeneric(base))
            return base;
    }
    return std::nullopt;
}

QList<Evidence> extract(QStringView text, bool includesVerbs, WordTagger& tagger)
{
    // Keyed by identity(), so each further spelling of a term adds to the entry already there.
    QHash<QString, Evidence> evidence;
    const auto add = [&](const QString& word, bool phrase, bool isName) {
        if (!usable(word))
            return;
        const QString key = identity(word);
        auto found = evidence.find(key);
        // The first spelling is a placeholder for the name; the final one is chosen below, once
        // the variants are counted.
        if (found == evidence.end())
            found = evidence.insert(key, Evidence { word, {}, 0, false, false });
        ++found->variants[word];
        ++found->count;
        // Once set, either flag stays set, whichever way the term is found later.
        found->phrase = found->phrase || phrase;
        found->named = found->named || isName;
    };

    for (const TextRange& sentenceRange : tagger.sentences(text)) {
        const QStringView sentence = text.mid(sentenceRange.location, sentenceRange.length);
        QList<Token> tokens;
        // The language is chosen for each sentence, so a text that mixes languages is tagged piece
        // by piece. Tokens are also collected per sentence, which keeps phrases from crossing a
        // sentence end.
        for (const TaggedWord& tagged : tagger.words(sentence, taggingLanguageOf(sentence))) {
            const QString& word = tagged.text;
            const bool verbCounts = includesVerbs && tagged.tag == WordClass::verb;
            Token token { word, tagged.range, false, false };
            if (tagged.tag == WordClass::noun) {
                token.content = usable(word);
                token.noun = true;
            } else {
                const bool isName = named(word);
                if (!usable(word)) {
                    // Reached by tokens such as "42", which look like names but have no letter.
                    // They cannot enter a phrase, but can still follow 自 in the rule further down.
                    token.noun = isName;
                } else if (isName) {
                    token.content = true;
                    token.noun = true;
                } else {
                    token.content = isConceptVerb(word) || tagged.tag == WordClass::adjective || verbCounts;
                }
            }
            tokens.append(token);
            // An adjective is content but is not added alone, so it only helps to form phrases. A
            // generic word is also skipped here, yet keeps its content flag: "data" yields nothing
            // alone while "data model" can.
            if (token.content && (token.noun || isConceptVerb(word) || verbCounts) && !isGeneric(word))
                add(word, false, named(word));
        }
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            // Tries two and three tokens from each start. Three nouns A B C in a row can give "A
            // B", "A B C" and "B C". The last one has to be a noun or a concept verb, so a phrase
            // does not end in an adjective or, even with verbs included, in an ordinary verb.
            for (qsizetype size = 2; size <= 3 && i + size <= tokens.size(); ++size) {
                const QList<Token> window = tokens.mid(i, size);
                const Token& last = window.back();
                bool ok
                    = std::all_of(window.cbegin(), window.cend(), [](const Token& t) { return t.content; })
                    && std::any_of(window.cbegin(), window.cend(), [](const Token& t) { return t.noun; })
                    && (last.noun || isConceptVerb(last.word));
                for (qsizetype k = 0; ok && k + 1 < size; ++k) {
                    const qsizetype gapStart = window[k].range.end();
                    const qsizetype gapEnd = window[k + 1].range.location;
                    // Ranges that overlap or run backwards form no phrase. Otherwise the words
                    // must touch or be parted by spaces and tabs alone, so a comma between them
                    // breaks the phrase.
                    ok = gapEnd >= gapStart;
                    for (qsizetype at = gapStart; ok && at < gapEnd; ++at)
                        ok = sentence[at] == u' ' || sentence[at] == u'\t';
                }
                if (!ok)
                    continue;
                const qsizetype start = window.front().range.location;
                // Cut from the sentence instead of joined from the words, which keeps the spacing
                // as written: none between Chinese words, a space between English ones.
                const QString phrase = sentence.mid(start, last.range.end() - start).toString();
                const bool han = containsHan(phrase);
                // Applies to Chinese phrases only. 数据 next to 结构 is dropped because both are
                // generic, while "data structure" goes on to the next checks.
                if (han && std::all_of(window.cbegin(), window.cend(), [](const Token& t) {
                        return isGeneric(t.word);
                    }))
                    continue;
                const qsizetype length = Graphemes::count(phrase);
                if ((han && length > kHanPhraseLimit) || (!han && length > kLatinPhraseLimit))
                    continue;
                QStringList foldedWords;
                for (const Token& t : window)
                    foldedWords.append(MuseumIndex::folded(t.word));
                // A phrase has to consist of different words: "test test" folds to one entry for a
                // size of two and is skipped.
                foldedWords.removeDuplicates();
                if (foldedWords.size() < size)
                    continue;
                add(phrase, true, false);
            }
            // 自 is too short to be content, so the windows above cannot contain it. Here it is
            // joined to a noun directly behind it, as in 自媒体. The phrase length limits do not
            // apply to this form, just those of usable().
            if (tokens[i].word == u"自" && i + 1 < tokens.size() && tokens[i + 1].noun
                && tokens[i + 1].range.location == tokens[i].range.end()) {
                const qsizetype start = tokens[i].range.location;
                add(sentence.mid(start, tokens[i + 1].range.end() - start).toString(), true, false);
            }
        }
    }

    // Latin identifiers the tagger may have split ("iPhone"), counted once.
    QMap<QString, int> identifierCounts;
    static const CompiledPattern identifiers = RegularExpression::compile(kIdentifiers);
    // Without a working pattern the evidence from the tagger is returned alone.
    if (identifiers) {
        if (const auto matches = identifiers->matches(text)) {
            for (const RegexMatch& match : *matches) {
                const QString word = match.captured(text, 0);
                if (word.size() < 2 || word.size() > 32 || !isAsciiAlphanumeric(word))
                    continue;
                // The same test as named(), whose length and character conditions were checked
                // just above.
                if (!(isAllCapitals(word) || identity(word).contains(u' ')) || !usable(word)
                    || isGeneric(word))
                    continue;
                ++identifierCounts[word];
            }
        }
    }
    for (auto it = identifierCounts.cbegin(); it != identifierCounts.cend(); ++it) {
        const QString key = identity(it.key());
        auto found = evidence.find(key);
        if (found == evidence.end())
            found = evidence.insert(key, Evidence { it.key(), {}, 0, false, false });
        // The tagger and the pattern read the same text, so adding their counts would count a word
        // twice. If the tagger saw "PDF" twice and the pattern three times, the variant ends at 3,
        // not 5.
        found->variants[it.key()] = std::max(found->variants.value(it.key()), it.value());
        int total = 0;
        for (int count : std::as_const(found->variants))
            total += count;
        // Summed afresh because a variant may just have changed. With "PDF" at 3 and "Pdf" at 1
        // under one key, the count is 4.
        found->count = total;
        found->named = true;
    }

    QList<Evidence> result;
    result.reserve(evidence.size());
    for (Evidence& item : evidence) {
        // Has to wait until both passes are done, since the choice depends on the final variant
        // counts.
        item.name = preferredName(item.variants);
        result.append(item);
    }
    // The hash has no stable order, so this sort is what makes the result repeatable. Each name is
    // one of its entry's variants and so has the entry's key as identity; the keys differ, no two
    // items tie, and an unstable sort is enough.
    std::sort(result.begin(), result.end(), [](const Evidence& a, const Evidence& b) {
        if (a.count != b.count)
            return a.count > b.count;
        return CodePointOrder::compare(identity(a.name), identity(b.name)) < 0;
    });
    return result;
}

} // namespace velmora::MuseumKeywordDiscovery
