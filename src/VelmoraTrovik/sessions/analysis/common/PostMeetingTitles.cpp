/*
 * Builds the model requests that produce or shorten a recording title, and judges the titles that
 * come back. Both mode builders start from titleMode and put the same length directive into their
 * prompts, so the model is told the limit in the transcript's language. A returned title goes to
 * validateGeneratedTitle, which cleans it according to its purpose and then measures it with
 * titleFitsLanguageAwareLimit. The directive follows the language hint, whereas the measuring
 * looks at the title's own characters and knows nothing of the hint.
 */
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPromptBlocks.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QStringList>

namespace velmora::PostMeetingAnalysis {

namespace {

using Validation = LongSessionPostMeetingAnalysis::GeneratedTitleValidation;

enum class TitleLanguage { chinese, english, undetermined };

// Chinese is tested first, so a hint that names both languages, such as "English and Chinese",
// counts as Chinese. An absent or blank hint becomes the empty string, matches neither test and
// ends as undetermined.
TitleLanguage titleLanguage(const std::optional<QString>& hint)
{
    const QString normalized
        = hint ? TextTrimming::trimmedWhitespacesAndNewlines(*hint).toLower() : QString();
    if (normalized.startsWith(u"zh") || normalized.contains(u"chinese") || normalized.contains(u"中文"))
        return TitleLanguage::chinese;
    if (normalized.startsWith(u"en") || normalized.contains(u"english"))
        return TitleLanguage::english;
    return TitleLanguage::undetermined;
}

// Kana and Hangul count here as well as Han ideographs, so Japanese and Korean titles are also
// measured in characters instead of words.
bool isCJKScalar(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

bool isAlphanumericScalar(char32_t c)
{
    return UnicodeProperties::isLetter(c) || UnicodeProperties::isMark(c) || UnicodeProperties::isNumber(c);
}

// The characters that are not blank, counted as the reader sees them.
qsizetype nonBlankCharacterCount(const QString& text)
{
    qsizetype count = 0;
    // A base letter and its combining marks form one cluster and add one. A cluster is left out
    // only when it consists of white space; punctuation counts.
    for (const TextRange& cluster : Graphemes::clusters(text)) {
        const QStringView piece = QStringView(text).mid(cluster.location, cluster.length);
        if (!UnicodeProperties::consistsOfScalars(piece, &UnicodeProperties::isWhiteSpace))
            ++count;
    }
    return count;
}

// Punctuation a personal title loses at its ends, besides blanks.
bool isTitleEdgeCharacter(QChar c)
{
    static const QString punctuation = QStringLiteral("，,。.!！?？:：;；-—");
    return TextTrimming::isWhitespaceOrNewline(c.unicode()) || punctuation.contains(c);
}

// Fills in what both title modes share. The caller still has to set the system prompt, the
// temperature, the token limits and the transcript limit.
StructureMode titleMode(QString id, QString zhCN, QString zhTW, QString en)
{
    StructureMode mode;
    mode.id = std::move(id);
    mode.displayName = {
        { QStringLiteral("zhCN"), std::move(zhCN) },
        { QStringLiteral("zhTW"), std::move(zhTW) },
        { QStringLiteral("en"), std::move(en) },
    };
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.usesCommonPrefix = false;
    mode.usesSourceUnitDetailJSON = false;
    return mode;
}

} // namespace

QString titleLengthPromptDirective(const std::optional<QString>& transcriptLanguageHint)
{
    switch (titleLanguage(transcriptLanguageHint)) {
    case TitleLanguage::chinese:
        return QString::fromUtf16(prompt_lines::kTitleDirectiveChinese);
    case TitleLanguage::english:
        return QString::fromUtf16(prompt_lines::kTitleDirectiveEnglish);
    case TitleLanguage::undetermined:
        break;
    }
    return QString::fromUtf16(prompt_lines::kTitleDirectiveUndetermined);
}

StructureMode makeSourceTitleMode(
    qint64 maxInputCharacters, const std::optional<QString>& transcriptLanguageHint)
{
    StructureMode mode = titleMode(QStringLiteral("post_meeting_source_title_json_v3_sharp"),
        QStringLiteral("会议标题"), QStringLiteral("會議標題"), QStringLiteral("Meeting title"));
    // The directive stands inside the second line, with no separator of its own, so the head and
    // tail texts must read on from it.
    mode.systemPrompt = QStringList {
        QString::fromUtf16(prompt_lines::kSourceTitleFirst),
        QString::fromUtf16(prompt_lines::kSourceTitleSecondHead) + titleLengthPromptDirective(transcriptLanguageHint)
            + QString::fromUtf16(prompt_lines::kSourceTitleSecondTail),
        QString::fromUtf16(prompt_lines::kSourceTitleThird),
    }.join(QLatin1Char('\n'));
    mode.temperature = 0.15;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 256;
    mode.allowsFoundationModels = false;
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

StructureMode makeTitleShorteningMode(qint64 maxInputCharacters, LongSessionPromptPurpose purpose,
    const std::optional<QString>& transcriptLanguageHint)
{
    // The purpose changes nothing but the mode's id; names, prompt and limits are the same for
    // both.
    StructureMode mode = titleMode(purpose == LongSessionPromptPurpose::meeting
            ? QStringLiteral("post_meeting_title_shortening_json_v1")
            : QStringLiteral("post_personal_title_shortening_json_v1"),
        QStringLiteral("缩短录音标题"), QStringLiteral("縮短錄音標題"),
        QStringLiteral("Shorten recording title"));
    QStringList lines { QString::fromUtf16(prompt_lines::kTitleShorteningFirst),
        titleLengthPromptDirective(transcriptLanguageHint) };
    for (const char16_t* line : prompt_lines::kTitleShorteningLast)
        lines.append(QString::fromUtf16(line));
    mode.systemPrompt = lines.join(QLatin1Char('\n'));
    mode.temperature = 0.1;
    mode.maxOutputTokens = 128;
    mode.localMaxOutputTokens = 96;
    mode.allowsFoundationModels = true;
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

std::optional<QString> normalizedPersonalTitle(const std::optional<QString>& title)
{
    if (!title)
        return std::nullopt;
    QString text = TextTrimming::trimmedWhitespacesAndNewlines(*title);
    if (text.isEmpty())
        return std::nullopt;
    static const QStringList leading { QStringLiteral("关于"), QStringLiteral("围绕"),
        QStringLiteral("有关") };
    static const QStringList trailing { QStringLiteral("的讨论"), QStringLiteral("的谈论"),
        QStringLiteral("的想法"), QStringLiteral("的记录"), QStringLiteral("的内容"),
        QStringLiteral("的总结") };
    // At most one leading word and one trailing phrase are removed: "关于预算的讨论" becomes "预算的讨论" and
    // then "预算".
    for (const QString& word : leading) {
        if (text.startsWith(word)) {
            text.remove(0, word.size());
            break;
        }
    }
    for (const QString& phrase : trailing) {
        if (text.endsWith(phrase)) {
            text.chop(phrase.size());
            break;
        }
    }
    // Trimming again after the framing words are gone removes what stood between them and the
    // title: "关于：预算" has become "：预算" and ends as "预算".
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTitleEdgeCharacter(text[begin]))
        ++begin;
    while (end > begin && isTitleEdgeCharacter(text[end - 1]))
        --end;
    text = text.mid(begin, end - begin);
    static const QStringList generic { QStringLiteral("讨论"), QStringLiteral("谈论"), QStringLiteral("想法"),
        QStringLiteral("记录"), QStringLiteral("内容"), QStringLiteral("总结"), QStringLiteral("录音"),
        QStringLiteral("日记"), QStringLiteral("个人想法"), QStringLiteral("recording"),
        QStringLiteral("diary"), QStringLiteral("thoughts"), QStringLiteral("personal recording"),
        QStringLiteral("discussion") };
    // The whole remaining title must equal a generic word, so "讨论" is refused but "预算讨论" stays.
    // Folding to lower case makes "Diary" match "diary"; the title returned keeps its own case.
    if (text.isEmpty() || generic.contains(TextFolding::folded(text, FoldOption::lowercase)))
        return std::nullopt;
    return text;
}

bool titleFitsLanguageAwareLimit(const QString& title)
{
    qsizetype cjk = 0;
    qsizetype others = 0;
    // CJK is tested first because ideographs are letters too and would otherwise count among the
    // others. Blanks and punctuation count on neither side.
    UnicodeProperties::forEachScalar(title, [&](char32_t c) {
        if (isCJKScalar(c))
            ++cjk;
        else if (isAlphanumericScalar(c))
            ++others;
        return true;
    });
    // A tie goes to the character rule: "Q3预算" has two of each and is measured in characters,
    // while "预算 review" has two against six and is measured in words.
    if (cjk >= 1 && cjk >= others)
        return nonBlankCharacterCount(title) <= 30;
    qsizetype words = 0;
    for (const QString& piece : TextTrimming::splitAtWhiteSpace(title)) {
        if (UnicodeProperties::containsScalar(piece, &isAlphanumericScalar))
            ++words;
    }
    // A title of punctuation alone has no words and does not fit, hence the lower bound.
    return words >= 1 && words <= 12;
}

Validation validateGeneratedTitle(const std::optional<QString>& title, LongSessionPromptPurpose purpose)
{
    // A meeting title is only trimmed, so "讨论" can be accepted for a meeting while the same
    // personal title is invalid.
    std::optional<QString> cleaned;
    if (purpose == LongSessionPromptPurpose::personal)
        cleaned = normalizedPersonalTitle(title);
    else if (title)
        cleaned = TextTrimming::trimmedWhitespacesAndNewlines(*title);
    if (!cleaned || cleaned->isEmpty())
        return Validation::invalid();
    if (titleFitsLanguageAwareLimit(*cleaned))
        return Validation::accepted(*cleaned);
    // The cleaned title goes along with the verdict, so what gets shortened is the text that was
    // measured.
    return Validation::overLanguageLimit(*cleaned);
}

} // namespace velmora::PostMeetingAnalysis
