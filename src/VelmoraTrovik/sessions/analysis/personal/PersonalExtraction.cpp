/*
 * Builds the extraction prompts and turns model answers back into checked values.
 * makeExtractionMode picks the prompt by purpose and by local or cloud use, and the source frame
 * changes only the cloud personal one. personalUnitLines writes each unit behind its bracketed id,
 * the form of id that an answer cites back. The two parsers differ in strictness: parseExtraction
 * drops unusable parts and counts them, while parsePersonalSourceFrame rejects the whole answer at
 * the first fault.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"

#include "VelmoraTrovik/llm/StructureModePrompts.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPromptBlocks.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalPromptLines.h"

#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;
using Detail = LongSessionMeetingCandidateDetail;
using Purpose = LongSessionPromptPurpose;
using structure_mode_prompts::joinedLines;

constexpr qint64 kTitleLimit = 500;
constexpr qint64 kDetailTextLimit = 4000;
// Limits the array elements looked at, not the details kept: unusable elements use up the
// allowance, and those past the first 500 are ignored without being counted as dropped.
constexpr qsizetype kDetailsRead = 500;

// No length is passed, so the text must end in a null char16_t.
QString line(const char16_t* text)
{
    return QString::fromUtf16(text);
}

const QString& meetingExtractionPrompt()
{
    // Built once on first use, which C++ makes thread-safe for a local static; the returned
    // reference stays valid until static destruction.
    static const QString text
        = meetingPreamble() + QLatin1Char('\n') + joinedLines(prompt_lines::kMeetingExtractionLines);
    return text;
}

const QString& localPersonalExtractionPrompt()
{
    static const QString text = joinedLines(prompt_lines::kLocalPersonalExtraction);
    return text;
}

QString cloudPersonalExtractionPrompt(const std::optional<PersonalSourceFrame>& frame)
{
    // The lead-in and the preservation lines end in a line feed; the
    // narrative rules and the output rules start with one.
    static const QString leadIn = line(prompt_lines::kPersonalExtractionLeadIn[0]) + QLatin1Char('\n');
    static const QString preservation
        = joinedLines(prompt_lines::kPersonalContentPreservation) + QLatin1Char('\n');
    static const QString narrative = QLatin1Char('\n') + joinedLines(prompt_lines::kNarrativeFidelity);
    static const QString output
        = QLatin1Char('\n') + joinedLines(prompt_lines::kPersonalExtractionOutputRules);
    // Only the frame paragraph depends on the argument, so the four fixed pieces are joined once
    // and just this concatenation runs per call.
    return leadIn + preservation + sourceFrameParagraph(frame) + narrative + output;
}

QMap<QString, QString> names(const char16_t* zhCN, const char16_t* zhTW, const char16_t* en)
{
    return { { QStringLiteral("zhCN"), line(zhCN) }, { QStringLiteral("zhTW"), line(zhTW) },
        { QStringLiteral("en"), line(en) } };
}

bool declaresNoValidContent(const QJsonObject& object)
{
    // Only a JSON true counts; the string "true" or the number 1 does not.
    const auto isTrue = [&](const QString& key) {
        const QJsonValue value = object.value(key);
        return value.isBool() && value.toBool();
    };
    return isTrue(QStringLiteral("noValidContent")) || isTrue(QStringLiteral("no_valid_content"));
}

// "sourceIDs", or "source_ids" when the object has no "sourceIDs" key.
QStringList citedIDs(const QJsonObject& object)
{
    // Presence of the key decides, not its content: with "sourceIDs": [] and "source_ids": ["a"]
    // the second list is never read.
    if (object.contains(QStringLiteral("sourceIDs")))
        return stringArray(object.value(QStringLiteral("sourceIDs")));
    return stringArray(object.value(QStringLiteral("source_ids")));
}

// Accepts "details" as one string or as an array mixing strings and objects with "text". Ids are
// passed on unfiltered here; parseExtraction checks them afterwards.
QList<Detail> answerDetails(const QJsonObject& item, const QStringList& itemIDs)
{
    QList<Detail> details;
    const QJsonValue value = item.value(QStringLiteral("details"));
    if (std::optional<QString> text = nonEmptyString(value, kDetailTextLimit)) {
        details.append({ *text, itemIDs });
    } else if (value.isArray()) {
        const QJsonArray elements = value.toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(elements.size(), kDetailsRead); ++i) {
            const QJsonValue element = elements.at(i);
            if (std::optional<QString> plain = nonEmptyString(element, kDetailTextLimit)) {
                details.append({ *plain, itemIDs });
                continue;
            }
            if (!element.isObject())
                continue;
            const QJsonObject object = element.toObject();
            std::optional<QString> text
                = nonEmptyString(object.value(QStringLiteral("text")), kDetailTextLimit);
            if (!text)
                continue;
            QStringList own = citedIDs(object);
            // Only a detail without ids of its own inherits the item's. One that cites nothing but
            // unknown ids keeps them and is dropped later, so it never borrows evidence it did not
            // claim.
            details.append({ *text, own.isEmpty() ? itemIDs : own });
        }
    }
    // Also reached when "details" was present but gave nothing usable, such as an array of objects
    // without text.
    if (details.isEmpty()) {
        if (std::optional<QString> text
            = nonEmptyString(item.value(QStringLiteral("detail")), kDetailTextLimit))
            details.append({ *text, itemIDs });
    }
    return details;
}

} // namespace

const QString& sourceFrameParagraph(const std::optional<PersonalSourceFrame>& frame)
{
    static const QString owner = line(prompt_lines::kFrameParagraphs[0]);
    static const QString external = line(prompt_lines::kFrameParagraphs[1]);
    static const QString unknown = line(prompt_lines::kFrameParagraphs[2]);
    if (!frame)
        return unknown;
    // A missing frame, the unknown kind and a value outside the enumerators all end in the same
    // neutral paragraph, so a source is only described as owner or external when the frame says
    // so.
    switch (frame->kind) {
    case PersonalSourceFrame::Kind::owner:
        return owner;
    case PersonalSourceFrame::Kind::external:
        return external;
    case PersonalSourceFrame::Kind::unknown:
        break;
    }
    return unknown;
}

StructureMode makeExtractionMode(qint64 maxInputCharacters, LongSessionPromptPurpose purpose, bool,
    bool local, const std::optional<QString>&, const std::optional<PersonalSourceFrame>& personalFrame)
{
    StructureMode mode;
    const bool personal = purpose == Purpose::personal;
    // Local and cloud meeting extraction share one id and one prompt. They differ in display name
    // and in the two local settings below, which the cloud branches leave at their defaults.
    if (local) {
        mode.id = personal ? QStringLiteral("post_personal_extract_source_units_json_v7_distilled")
                           : QStringLiteral("post_meeting_local_extract_json_v1");
        mode.displayName = names(u"观点提炼", u"觀點提煉", u"Insight extraction");
        mode.systemPrompt = personal ? localPersonalExtractionPrompt() : meetingExtractionPrompt();
        mode.usesSourceUnitDetailJSON = true;
        if (!personal)
            mode.localMeetingResponseShape = LocalMeetingResponseShape::extraction;
    } else if (personal) {
        mode.id = QStringLiteral("post_personal_extract_source_units_json_v10_fidelity_style");
        mode.displayName
            = names(u"个人录音分段提取", u"個人錄音分段提取", u"Post-recording personal extraction");
        mode.systemPrompt = cloudPersonalExtractionPrompt(personalFrame);
    } else {
        mode.id = QStringLiteral("post_meeting_local_extract_json_v1");
        mode.displayName = names(u"会后观点提炼", u"會後觀點提煉", u"Post-meeting viewpoints");
        mode.systemPrompt = meetingExtractionPrompt();
    }
    // The user prompt is the placeholder alone, so the instructions have to be in systemPrompt.
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.15;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 2560;
    mode.allowsFoundationModels = true;
    mode.usesCommonPrefix = false;
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

QString personalUnitLines(const QList<LongSessionSourceUnit>& units)
{
    QStringList lines;
    lines.reserve(units.size());
    // The id and text are flattened together, so a line break inside a unit cannot start what
    // looks like another unit's line. Units with empty text are not skipped here.
    for (const LongSessionSourceUnit& unit : units)
        lines.append(LineBreaks::oneLine(u'[' + unit.id + QStringLiteral("] ") + unit.text));
    return lines.join(QLatin1Char('\n'));
}

LongSessionPostMeetingAnalysisStages::ParsedExtraction parseExtraction(const QString& output,
    const QString& windowID, const QSet<QString>& allowedSourceIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, LongSessionPromptPurpose purpose)
{
    LongSessionPostMeetingAnalysisStages::ParsedExtraction result;
    const bool personal = purpose == Purpose::personal;
    // Both tests matter: the first keeps citations within what the caller allows, the second
    // guarantees that the start lookup at the end finds a real unit.
    const auto usable
        = [&](const QString& id) { return allowedSourceIDs.contains(id) && unitsByID.contains(id); };
    for (const QJsonObject& item : jsonObjects(output)) {
        // The declaration wins over any title or details in the same object and is not counted as
        // dropped. Other objects are still read, so a result can carry both the flag and cards.
        if (declaresNoValidContent(item)) {
            result.noValidContent = true;
            continue;
        }
        std::optional<QString> title = nonEmptyString(item.value(QStringLiteral("title")), kTitleLimit);
        if (!title) {
            ++result.droppedCount;
            continue;
        }
        const QStringList itemIDs = citedIDs(item);
        const QList<Detail> details = answerDetails(item, itemIDs);
        if (details.isEmpty()) {
            ++result.droppedCount;
            continue;
        }

        QList<Detail> kept;
        qint64 droppedDetails = 0;
        for (const Detail& detail : details) {
            // Personal details are trimmed to their usable ids, meeting details are kept or
            // dropped whole. With "a" usable and "x" not, a detail citing both survives as
            // personal with "a" alone, but is dropped for a meeting. The explicit empty check is
            // needed there because all_of is true for an empty list.
            if (personal) {
                QStringList ids;
                for (const QString& id : detail.sourceIDs) {
                    if (usable(id))
                        ids.append(id);
                }
                ids = orderedUnique(ids);
                if (ids.isEmpty())
                    ++droppedDetails;
                else
                    kept.append({ detail.text, ids });
            } else if (!detail.sourceIDs.isEmpty()
                && std::all_of(detail.sourceIDs.begin(), detail.sourceIDs.end(), usable)) {
                kept.append(detail);
            } else {
                ++droppedDetails;
            }
        }
        // The card's evidence joins the item's usable ids with those of its kept details, so an id
        // that no detail cites still stays with the card.
        QStringList sourceIDs;
        for (const QString& id : itemIDs) {
            if (usable(id))
                sourceIDs.append(id);
        }
        for (const Detail& detail : kept)
            sourceIDs.append(detail.sourceIDs);
        sourceIDs = orderedUnique(sourceIDs);
        // Usable ids on the item do not save a card that lost all its details. Such an item counts
        // as one drop, however many details it had; a kept card adds one per lost detail. Three
        // details with one lost add 1, and three with all lost also add 1.
        if (kept.isEmpty() || sourceIDs.isEmpty()) {
            ++result.droppedCount;
            continue;
        }
        result.droppedCount += droppedDetails;

        Candidate candidate;
        // Numbered by cards kept so far, so dropped items leave no gaps: after two kept cards,
        // window "W2" gives "W2-C0003". The window id stays outside arg(), so a percent sign in it
        // is left alone.
        candidate.id = windowID + QStringLiteral("-C")
            + QStringLiteral("%1").arg(result.candidates.size() + 1, 4, 10, QLatin1Char('0'));
        // Personal cards keep this kind whatever the answer says. For meetings it is the fallback
        // when the type is missing, not a string or not recognised.
        candidate.type = LongSessionInsightKind::discussion;
        if (!personal) {
            const QJsonValue type = item.value(QStringLiteral("type"));
            if (type.isString()) {
                candidate.type = longSessionInsightKindFromString(
                    TextTrimming::trimmedWhitespacesAndNewlines(type.toString()).toLower())
                                     .value_or(LongSessionInsightKind::discussion);
            }
        }
        candidate.title = *title;
        candidate.details = kept;
        candidate.sourceIDs = sourceIDs;
        // The minimum starts from the field's default, which must therefore not be below a real
        // start position.
        for (const QString& id : sourceIDs)
            candidate.firstSourceStartChar
                = std::min(candidate.firstSourceStartChar, unitsByID.value(id).startChar);
        result.candidates.append(std::move(candidate));
    }
    return result;
}

std::expected<PersonalSourceFrame, PersonalFidelityValidationError> parsePersonalSourceFrame(
    const QString& output, const QSet<QString>& allowedIDs)
{
    std::expected<QJsonObject, PersonalFidelityValidationError> object = personalJSONObject(output);
    if (!object)
        return std::unexpected(object.error());
    const PersonalFidelityValidationError invalid { QStringLiteral("invalid-source-frame") };
    const QJsonValue kindValue = object->value(QStringLiteral("kind"));
    // The kind is passed on as written, without the trimming and lowercasing that a card's type
    // gets.
    const std::optional<PersonalSourceFrame::Kind> kind
        = kindValue.isString() ? PersonalSourceFrame::kindFromString(kindValue.toString()) : std::nullopt;
    const QJsonValue idsValue = object->value(QStringLiteral("evidenceSourceIDs"));
    if (!kind || !idsValue.isArray())
        return std::unexpected(invalid);
    PersonalSourceFrame frame;
    frame.kind = *kind;
    QSet<QString> seen;
    for (const QJsonValue& element : idsValue.toArray()) {
        if (!element.isString())
            return std::unexpected(invalid);
        const QString id = element.toString();
        // A repeated or foreign id fails the whole frame, since the frame feeds the prompt as one
        // statement and is not repaired piece by piece.
        if (seen.contains(id) || !allowedIDs.contains(id))
            return std::unexpected(invalid);
        seen.insert(id);
        frame.evidenceSourceIDs.append(id);
    }
    // Owner and external are claims that need at least one cited unit. Unknown passes with an
    // empty list, but the key must still hold an array.
    if (frame.kind != PersonalSourceFrame::Kind::unknown && frame.evidenceSourceIDs.isEmpty())
        return std::unexpected(invalid);
    return frame;
}

} // namespace velmora::PostMeetingAnalysis
