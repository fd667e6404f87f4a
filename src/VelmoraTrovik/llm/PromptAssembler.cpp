/*
 * Turns a request into a system prompt, a filled user template and a fingerprint. assemble first
 * clips the transcript, then narrows the term lists against the clipped text, and only then builds
 * the system prompt from instructions, a language part and a terminology part. The mode id, the
 * provider and the mode's meeting shape choose the wording of these parts. The same clipped
 * transcript and one-line terms fill the user template, while the fingerprint is taken from the
 * request as it came in. No state is kept between calls.
 */
#include "VelmoraTrovik/llm/PromptAssembler.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/PromptAssemblerTexts.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace velmora {

namespace texts = prompt_texts;

namespace {

// Transcript limits count user-perceived characters and apply only when the mode has no limit of
// its own.
constexpr qsizetype kCloudTranscriptLimit = 6000;
constexpr qsizetype kLocalTranscriptLimit = 3000;
constexpr qsizetype kHintLimit = 64;
constexpr qsizetype kGlossaryLimit = 64;
// Both hotword bounds are handed to relevantTerms, which does the choosing; the glossary is simply
// cut after its first 64 terms.
constexpr qint64 kHotwordLimit = 64;
constexpr qint64 kHotwordCharacterLimit = 1200;

QString trimmed(QStringView text)
{
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

bool isCleanTranscriptMode(const QString& id)
{
    return id == u"clean_transcript";
}

bool isLongSessionCleanMode(const QString& id)
{
    return id == u"long_session_clean_transcript";
}

// The trimmed transcript, or its last `maxChars` user-perceived characters.
std::pair<QString, bool> clipTranscript(const QString& text, qsizetype maxChars)
{
    const QString value = trimmed(text);
    const QList<qsizetype> boundaries = Graphemes::boundaries(value);
    // The boundaries include both the start and the end, so there is one more of them than there
    // are characters.
    const qsizetype count = boundaries.size() - 1;
    if (count <= maxChars)
        return { value, false };
    // A negative limit counts as zero, which keeps the index in range and gives an empty text
    // marked as cut. With 10 characters and a limit of 4, the text starts at boundaries[6].
    const qsizetype keep = std::max<qsizetype>(maxChars, 0);
    return { value.mid(boundaries[count - keep]), true };
}

QString languageName(AppLanguage language)
{
    return localizedLiteral(language, "简体中文", "繁體中文", "English");
}

// The system prompt is read line by line: a term holding a line break would
// start a line of its own that reads as an instruction.
QStringList oneLineEach(QStringList terms)
{
    for (QString& term : terms)
        term = LineBreaks::oneLine(term);
    return terms;
}

QString languageHint(const StructureRequest& request)
{
    // Line breaks are folded before trimming, and a hint that is then empty counts as missing, so
    // the request's own language name takes its place.
    if (request.transcriptLanguageHint) {
        const QString hint = trimmed(LineBreaks::oneLine(*request.transcriptLanguageHint));
        if (!hint.isEmpty())
            return Graphemes::prefix(hint, kHintLimit);
    }
    return languageName(request.language);
}

QString localInsightLanguageContract(const QString& hint)
{
    const QString lower = hint.toLower();
    QString output;
    // The hint may be a language code or one of the names languageName returns, so both forms are
    // listed. Any other value, such as "fr" or "zh-hans", takes the mixed wording, and the hint
    // itself is still written into the contract.
    if (lower == u"zh" || lower == u"zh-cn" || lower == u"zh-tw" || lower == u"简体中文"
        || lower == u"繁體中文")
        output = QString::fromUtf16(texts::kOutputLanguageChinese);
    else if (lower == u"en" || lower == u"english")
        output = QString::fromUtf16(texts::kOutputLanguageEnglish);
    else
        output = QString::fromUtf16(texts::kOutputLanguageMixed);
    return QString::fromUtf16(texts::kLocalContractHead) + hint
        + QString::fromUtf16(texts::kLocalContractMiddle) + output
        + QString::fromUtf16(texts::kLocalContractTail);
}

// Values go in literally and are not searched again, so a transcript that
// itself holds "{{transcript}}" stays as it is. The template is searched once
// for each slot name, left to right, so one of any length is filled whole.
QString renderTemplate(const QString& templateText, const QHash<QString, QString>& values)
{
    static const std::array<QString, 5> names { QStringLiteral("{{transcript}}"),
        QStringLiteral("{{language}}"), QStringLiteral("{{glossary}}"), QStringLiteral("{{hotwords}}"),
        QStringLiteral("{{mode_name}}") };
    // Where each name next stands from the read position on, or -1. Two
    // slots never overlap: each begins with "{{" and holds no other.
    std::array<qsizetype, 5> next {};
    for (size_t i = 0; i < names.size(); ++i)
        next[i] = templateText.indexOf(names[i]);
    QString result;
    qsizetype copied = 0;
    for (;;) {
        std::optional<size_t> first;
        for (size_t i = 0; i < names.size(); ++i) {
            // The leftmost slot is filled first, so the text is copied in order and each stretch
            // of it only once.
            if (next[i] >= 0 && (!first || next[i] < next[*first]))
                first = i;
        }
        if (!first)
            break;
        const qsizetype at = next[*first];
        const QString& name = names[*first];
        // A slot without a value stays in the text as written, because `copied` does not move past
        // it.
        if (const auto value = values.constFind(name); value != values.constEnd()) {
            result.append(QStringView(templateText).sliced(copied, at - copied)).append(*value);
            copied = at + name.size();
        }
        // Only names that stood before the end of this slot are searched again. In "A {{language}}
        // B {{transcript}}" the first slot runs from 2 to 14; the transcript slot, already found
        // at 17, keeps its position.
        for (size_t i = 0; i < names.size(); ++i) {
            if (next[i] >= 0 && next[i] < at + name.size())
                next[i] = templateText.indexOf(names[i], at + name.size());
        }
    }
    // A filled slot moves `copied` past its name, so zero means nothing was replaced and the
    // template is returned as it is.
    return copied == 0 ? templateText : result.append(QStringView(templateText).sliced(copied));
}

QString terminologyJSON(const QStringList& glossary, const QStringList& hotwords)
{
    auto array = [](const QStringList& list) {
        JsonArray values;
        for (const QString& term : list)
            values.emplace_back(term);
        return values;
    };
    const JsonObject object { { QStringLiteral("glossary"), array(glossary) },
        { QStringLiteral("hotwords"), array(hotwords) } };
    const auto bytes
        = JsonWriter::write(object, { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted, true });
    // A failed write gives an empty string, and the section around it is still added.
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// Puts nothing between the three parts, so any line break around the content has to come from the
// opening and closing texts.
QString section(const char16_t* opening, const QString& content, const char16_t* closing)
{
    return QString::fromUtf16(opening) + content + QString::fromUtf16(closing);
}

} // namespace

// A case-sensitive prefix test: "insight_daily" matches, "insight" does not. The answer cleanup
// uses it too, so a new prefix changes both the prompt and how the answer is treated.
bool PromptAssembler::isAnalysisMode(const QString& modeId)
{
    for (QStringView prefix :
        { u"post_meeting_", u"post_personal_", u"insight_", u"personal_reflection_", u"museum_chain_" }) {
        if (modeId.startsWith(prefix))
            return true;
    }
    return false;
}

// The repair line is appended without a line feed, so any break before it must be in its own text.
// The answer cleanup compares model lines with this output, so a change of wording here also
// changes what is removed there.
QString PromptAssembler::baseInstructions(bool weakASRRepair)
{
    QStringList lines;
    for (const char16_t* line : texts::kCommonPrefixLines)
        lines.append(QString::fromUtf16(line));
    return lines.join(u'\n')
        + QString::fromUtf16(weakASRRepair ? texts::kWeakRepairLine : texts::kPlainRepairLine);
}

PromptAssembler::Assembled PromptAssembler::assemble(
    const StructureRequest& request, StructureProviderKind provider, const Collaborators& collaborators)
{
    const StructureMode& mode = request.mode;
    const bool analysis = isAnalysisMode(mode.id);
    const bool clean = isCleanTranscriptMode(mode.id);
    const bool longSessionClean = isLongSessionCleanMode(mode.id);
    const bool meetingShape = mode.localMeetingResponseShape && provider == StructureProviderKind::localHTTP;

    // The mode's own limit wins over the provider's default, whichever provider is used.
    const qsizetype limit = mode.maxTranscriptCharsOverride
        ? *mode.maxTranscriptCharsOverride
        : (provider == StructureProviderKind::cloud ? kCloudTranscriptLimit : kLocalTranscriptLimit);
    const auto [transcript, truncated] = clipTranscript(request.transcript, limit);
    const QString hint = languageHint(request);

    QStringList glossary = request.glossary;
    QStringList hotwords = request.hotwords;
    // Analysis on a cloud provider keeps both lists in full. Elsewhere the hotwords are chosen by
    // their relevance to the clipped transcript, and without a bound relevantTerms there are none.
    if (!(analysis && provider == StructureProviderKind::cloud)) {
        hotwords = collaborators.relevantTerms
            ? collaborators.relevantTerms(request.hotwords, transcript, kHotwordLimit, kHotwordCharacterLimit)
            : QStringList();
        glossary = request.glossary.mid(0, kGlossaryLimit);
    }
    glossary = oneLineEach(std::move(glossary));
    hotwords = oneLineEach(std::move(hotwords));
    const QString glossaryList = glossary.join(QStringLiteral(", "));
    const QString hotwordList = hotwords.join(QStringLiteral(", "));

    QString system;
    if (mode.usesCommonPrefix)
        system += baseInstructions(request.weakASRRepair) + QStringLiteral("\n\n");
    system += trimmed(mode.systemPrompt);

    // The order of these cases decides: a clean transcript mode takes its own wording even when it
    // also has a meeting shape. The long session mode is not `clean`, so it falls through to the
    // later cases.
    if (clean) {
        system += section(texts::kLanguageCleanOpening, hint, texts::kLanguageCleanClosing);
    } else if (meetingShape) {
        // Gets the whole transcript, not the clipped one, so the language is judged on text the
        // model may not see.
        const QString language = collaborators.meetingLanguage
            ? collaborators.meetingLanguage(hint, request.transcript, mode.localProseLeadOverride)
            : QString();
        system += QStringLiteral("\n\n") + language;
    } else if (analysis && provider == StructureProviderKind::localHTTP) {
        system += QStringLiteral("\n\n") + localInsightLanguageContract(hint);
    } else {
        system += section(texts::kLanguageContractOpening, hint, texts::kLanguageContractClosing);
    }

    // Outside analysis each list gets its own section of comma-separated terms, and an empty list
    // adds none. The long session and clean ids are compared whole, so a mode is at most one of
    // them.
    if (!analysis) {
        if (!glossary.isEmpty()) {
            if (longSessionClean)
                system += section(
                    texts::kGlossaryLongSessionOpening, glossaryList, texts::kGlossaryLongSessionClosing);
            else if (clean)
                system += section(texts::kGlossaryCleanOpening, glossaryList, texts::kGlossaryCleanClosing);
            else
                system += section(texts::kGlossaryOtherOpening, glossaryList, texts::kGlossaryOtherClosing);
        }
        if (!hotwords.isEmpty()) {
            if (longSessionClean)
                system += section(
                    texts::kHotwordsLongSessionOpening, hotwordList, texts::kHotwordsLongSessionClosing);
            else if (clean)
                system += section(texts::kHotwordsCleanOpening, hotwordList, texts::kHotwordsCleanClosing);
            else
                system += section(texts::kHotwordsOtherOpening, hotwordList, texts::kHotwordsOtherClosing);
        }
    } else if (!glossary.isEmpty() || !hotwords.isEmpty()) {
        // Both keys are written even when one list is empty.
        const QString json = terminologyJSON(glossary, hotwords);
        // Looks at the mode alone and not at meetingShape, so a cloud request with a meeting shape
        // gets the meeting wording too.
        if (mode.localMeetingResponseShape)
            system += section(texts::kTerminologyMeetingOpening, json, texts::kTerminologyMeetingClosing);
        else
            system += section(texts::kTerminologyAnalysisOpening, json, texts::kTerminologyAnalysisClosing);
    }

    // All five slots known to renderTemplate have a value here, so none of them is left in the
    // user prompt. The terms are the narrowed ones, the same as in the system prompt.
    const QHash<QString, QString> values {
        { QStringLiteral("{{transcript}}"), transcript },
        { QStringLiteral("{{language}}"), hint },
        { QStringLiteral("{{glossary}}"), glossaryList },
        { QStringLiteral("{{hotwords}}"), hotwordList },
        { QStringLiteral("{{mode_name}}"), mode.name(request.language) },
    };

    Assembled assembled;
    assembled.system = system;
    assembled.user = renderTemplate(mode.userPromptTemplate, values);
    assembled.truncated = truncated;
    assembled.provider = provider;
    assembled.requestFingerprint = requestFingerprint(request, provider);
    return assembled;
}

QString PromptAssembler::requestFingerprint(const StructureRequest& request, StructureProviderKind provider)
{
    const StructureMode& mode = request.mode;
    const QString unitSeparator(QChar(0x1F));
    // The order and spelling of these fields are part of the digest: moving, adding or renaming
    // one changes the fingerprint of every request.
    const QStringList fields {
        toString(provider),
        request.transcript,
        mode.id,
        mode.name(request.language),
        mode.systemPrompt,
        mode.userPromptTemplate,
        mode.usesCommonPrefix ? QStringLiteral("true") : QStringLiteral("false"),
        mode.localMeetingResponseShape ? toString(*mode.localMeetingResponseShape) : QStringLiteral("legacy"),
        mode.maxTranscriptCharsOverride ? QString::number(*mode.maxTranscriptCharsOverride)
                                        : QStringLiteral("nil"),
        toString(request.language),
        request.transcriptLanguageHint.value_or(QStringLiteral("nil")),
        request.glossary.join(unitSeparator),
        request.hotwords.join(unitSeparator),
        request.weakASRRepair ? QStringLiteral("true") : QStringLiteral("false"),
    };
    // Each field is preceded by its length in UTF-8 bytes, so text cannot slide from one field to
    // the next unnoticed: "ab" and "c" give "2:ab|1:c", while "a" and "bc" give "1:a|2:bc".
    QStringList framed;
    for (const QString& field : fields)
        framed.append(QString::number(field.toUtf8().size()) + u':' + field);
    return Sha256::hexDigest(framed.join(u'|'));
}

} // namespace velmora
