/*
 * Builds the text and the call settings from which a title is asked for, either for a personal
 * recording or for a meeting. The input builder spends a character budget on one header, an
 * optional summary and then card lines. Both mode builders start from the same base settings and
 * add their own id, display names and system prompt. The language hint steers the prompt in both,
 * but the personal one reads it loosely while the meeting one compares exact values.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalTitles.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QStringList>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Placement = PersonalInsightPlacement;

// Counted over the whole line, so the id, the type and a long title use it up before the first
// detail gets any room.
constexpr qsizetype kUnplacedLineLimit = 220;

// Kept exactly as they are: each mode id names one wording.
constexpr const char16_t* kPersonalTitleTask
    = u"Write one concise, direct title for this personal long recording "
      u"using only the supplied final insights and optional summary.";
constexpr const char16_t* kCloudTitleFocus
    = u"State the dominant claim, conditional position, concrete need, proposed feature or central question "
      u"directly and sharply. Do not require a philosophical reflection or discard a central topic because "
      u"it "
      u"concerns practical needs or experiences. If two independent themes are both central, join them "
      u"compactly rather than listing minor topics. Keep forecasts attributed or conditional when needed, "
      u"keep "
      u"proposals tentative and unresolved questions unresolved, and do not explain unclear transcript "
      u"fragments "
      u"as concrete product requirements.";
constexpr const char16_t* kLocalTitleFocus
    = u"State the dominant judgment, concrete need, proposed idea or central question directly and sharply, "
      u"not "
      u"every subject mentioned. Treat language drills, sample answers and pure practice material as "
      u"background "
      u"unless central. If two independent themes are both central, join them compactly rather than listing "
      u"minor topics.";
constexpr const char16_t* kTitleFrames
    = u"Use a noun phrase or the speaker's actual core conclusion. Never use a container title such as "
      u"\"关于……的讨论\", \"关于……的谈论\", \"关于……的想法\", \"……的记录\", \"……的内容\", \"……的总结\", "
      u"\"Discussion about...\", or \"Thoughts on...\". Do not use \"讨论\", \"谈论\", \"会议\", "
      u"\"Recording\", "
      u"\"Diary\", \"Thoughts\", \"Personal recording\", \"录音\", \"日记\", or \"个人想法\" as the title "
      u"frame. Do "
      u"not use a date or invent a conclusion.";
constexpr const char16_t* kSameLanguage = u"Use the same language(s) as the supplied material.";
constexpr const char16_t* kTitleOutput
    = u"Output exactly one JSON object and nothing else: {\"title\":\"...\"}.";

// One of these three directives opens the personal prompt. The more general kSameLanguage line
// still follows further down, whichever directive was picked.
constexpr const char16_t* kEnglishDirective
    = u"CRITICAL LANGUAGE REQUIREMENT: Write the title in English only. Do "
      u"not use Chinese characters and do not translate the title into "
      u"Chinese.";
constexpr const char16_t* kChineseDirective = u"CRITICAL LANGUAGE REQUIREMENT: Write the title in Chinese "
                                              u"only. Do not translate the title into English.";
constexpr const char16_t* kSourceDirective = u"CRITICAL LANGUAGE REQUIREMENT: Write the title in the same "
                                             u"language as the supplied material. Do not translate it.";

constexpr const char16_t* kMeetingTitleTask
    = u"Write one concise factual meeting title using only the supplied final-note titles.\nUse the same "
      u"language(s) as the notes.";
// The meeting prompt is put together without separators, so this text and the two below bring
// their own leading space. Without it the sentences would run into each other.
constexpr const char16_t* kMeetingChineseLead
    = u" The main prose of the whole meeting is Chinese: write the title "
      u"in Chinese, keeping English terms as they are.";
constexpr const char16_t* kMeetingEnglishLead
    = u" The main prose of the whole meeting is English: write the title in English.";
constexpr const char16_t* kMeetingNoFrames
    = u" Do not output a date or generic text such as \"Meeting\" or \"Recording\". ";

// The settings both title modes share. The id, display name and system prompt stay unset here, so
// each caller has to fill them in.
StructureMode titleMode(qint64 maxInputCharacters)
{
    StructureMode mode;
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.1;
    mode.maxOutputTokens = 256;
    mode.localMaxOutputTokens = 192;
    mode.allowsFoundationModels = true;
    mode.usesCommonPrefix = false;
    mode.usesSourceUnitDetailJSON = false;
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

} // namespace

// Lengths are counted in graphemes, not UTF-16 units. With a limit of 100 and the 27-character
// meeting header, 72 are left for cards: a 40-character line costs 41 and leaves 31, so a
// following line of 35, costing 36, ends the list.
QString finalTitleInput(const QList<LongSessionMeetingCandidate>& candidates,
    const std::optional<QString>& summary, qint64 characterLimit, LongSessionPromptPurpose purpose)
{
    const bool personal = purpose == LongSessionPromptPurpose::personal;
    QStringList lines { personal ? QStringLiteral("[FINAL_PERSONAL_INSIGHT_TITLES]")
                                 : QStringLiteral("[FINAL_MEETING_NOTE_TITLES]") };
    // A summary passed for any other purpose is ignored, and one that is blank after trimming adds
    // no line.
    if (personal && summary) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*summary);
        // The input is read line by line, so the summary is folded into a single line under its
        // tag. It is not shortened; its full length is taken from the budget before the first
        // card.
        if (!trimmed.isEmpty())
            lines.append(LineBreaks::oneLine(QStringLiteral("[PERSONAL_SUMMARY] ") + trimmed));
    }
    // Clamped at 0 for a header and summary that already use up the limit. Each card line costs at
    // least 1, so none is added then, while the header and summary are still returned whole.
    qint64 remaining = std::max<qint64>(0, characterLimit - Graphemes::count(lines.join(u'\n')) - 1);
    for (const LongSessionMeetingCandidate& card : candidates) {
        QString line = u'[' + card.id + QStringLiteral("] ") + toString(card.type) + QStringLiteral(" | ")
            + card.title;
        // A placed card is described by its topic, priority and role in place of its details, and
        // its line is not cut to the unplaced limit.
        if (const std::optional<Placement>& placement = card.personalPlacement) {
            line += QStringLiteral(" | topic=") + placement->topicTitle + QStringLiteral(" | priority=")
                + (placement->isPrimary ? QStringLiteral("main") : QStringLiteral("secondary"))
                + QStringLiteral(" | role=") + Placement::toString(placement->role);
        } else {
            // Only the first detail is used. When it is empty, the line ends after the title, with
            // no dangling separator.
            if (!card.details.isEmpty() && !card.details.first().text.isEmpty())
                line += QStringLiteral(" | ") + card.details.first().text;
            if (Graphemes::count(line) > kUnplacedLineLimit)
                line = Graphemes::prefix(line, kUnplacedLineLimit);
        }
        // Folded before the cost is taken, so the budget is charged for the text that is really
        // appended.
        line = LineBreaks::oneLine(line);
        // The extra 1 pays for the line feed that joins this line to the one before it.
        const qint64 cost = Graphemes::count(line) + 1;
        if (cost > remaining)
            break;
        lines.append(line);
        remaining -= cost;
    }
    return lines.join(u'\n');
}

// The hint is trimmed and lowercased first, so "en-US" gives English and "zh-Hans" Chinese. A
// missing hint becomes an empty string and, like "mixed", falls through to the source language.
// English is tested first, so a hint that names both languages gives English.
QString personalTitleLanguageDirective(const std::optional<QString>& transcriptLanguageHint)
{
    const QString hint
        = TextTrimming::trimmedWhitespacesAndNewlines(transcriptLanguageHint.value_or(QString())).toLower();
    if (hint.startsWith(u"en") || hint.contains(u"english"))
        return QString::fromUtf16(kEnglishDirective);
    if (hint.startsWith(u"zh") || hint.contains(u"chinese") || hint.contains(u"中文"))
        return QString::fromUtf16(kChineseDirective);
    return QString::fromUtf16(kSourceDirective);
}

StructureMode makePersonalTitleMode(
    qint64 maxInputCharacters, const std::optional<QString>& transcriptLanguageHint, bool cloud)
{
    StructureMode mode = titleMode(maxInputCharacters);
    // The id has to follow the focus text picked below by the same flag, since cloud and local
    // prompts differ in wording.
    mode.id = cloud ? QStringLiteral("post_personal_title_json_v7_sharp")
                    : QStringLiteral("post_personal_title_json_v5_sharp");
    mode.displayName = { { QStringLiteral("zhCN"), QStringLiteral("个人录音标题") },
        { QStringLiteral("zhTW"), QStringLiteral("個人錄音標題") },
        { QStringLiteral("en"), QStringLiteral("Personal recording title") } };
    // One line per part: the language requirement comes first and the JSON output format last. The
    // hint is used twice, for the language directive and for the length directive.
    mode.systemPrompt = QStringList { personalTitleLanguageDirective(transcriptLanguageHint),
        QString::fromUtf16(kPersonalTitleTask),
        QString::fromUtf16(cloud ? kCloudTitleFocus : kLocalTitleFocus), QString::fromUtf16(kTitleFrames),
        QString::fromUtf16(kSameLanguage), titleLengthPromptDirective(transcriptLanguageHint),
        QString::fromUtf16(kTitleOutput) }
                            .join(u'\n');
    return mode;
}

StructureMode makeTitleMode(qint64 maxInputCharacters, const std::optional<QString>& transcriptLanguageHint,
    const std::optional<QString>& wholeMeetingLead)
{
    StructureMode mode = titleMode(maxInputCharacters);
    mode.id = QStringLiteral("post_meeting_title_json_v2_language_length");
    mode.displayName = { { QStringLiteral("zhCN"), QStringLiteral("会议标题") },
        { QStringLiteral("zhTW"), QStringLiteral("會議標題") },
        { QStringLiteral("en"), QStringLiteral("Meeting title") } };
    // Stays empty unless the hint is exactly "mixed" and the lead is "zh" or "en"; the prompt then
    // relies on the general same-language sentence. A hint of "zh" with a lead of "en" therefore
    // adds nothing, and neither does a missing hint.
    QString languageLine;
    if (transcriptLanguageHint == QLatin1String("mixed") && wholeMeetingLead) {
        if (*wholeMeetingLead == QLatin1String("zh"))
            languageLine = QString::fromUtf16(kMeetingChineseLead);
        else if (*wholeMeetingLead == QLatin1String("en"))
            languageLine = QString::fromUtf16(kMeetingEnglishLead);
    }
    mode.systemPrompt = QString::fromUtf16(kMeetingTitleTask) + languageLine
        + QString::fromUtf16(kMeetingNoFrames) + titleLengthPromptDirective(transcriptLanguageHint)
        + QStringLiteral("\nOutput exactly one JSON object: ") + QStringLiteral("{\"title\":\"...\"}.");
    return mode;
}

} // namespace velmora::PostMeetingAnalysis
