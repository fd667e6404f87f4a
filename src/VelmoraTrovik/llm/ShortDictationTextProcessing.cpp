#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/hash/Sha256.h"

#include <QRegularExpression>

namespace velmora {

ShortDictationTextProcessing::Tools ShortDictationTextProcessing::Tools::standard(
    PromptAssembler::Collaborators collaborators, StructureOutputSanitizer::LanguageRecognizer recognizer,
    StrictCleanIntegrityGate::DisfluencyRemoval removal)
{
    Tools tools;
    tools.assemble = [collaborators = std::move(collaborators)](
                         const StructureRequest& request, StructureProviderKind provider) {
        return PromptAssembler::assemble(request, provider, collaborators);
    };
    tools.sanitize = [recognizer](const QString& text, const std::optional<QString>& languageHint) {
        return StructureOutputSanitizer::sanitizeWithReport(
            text, StructureOutputSanitizer::Policy::shortDictation, languageHint, recognizer);
    };
    tools.validate = [recognizer, removal = std::move(removal)](const QString& source,
                         const QString& candidate, const QStringList& glossary,
                         const std::optional<QString>& languageHint) {
        return StrictCleanIntegrityGate::validate(
            source, candidate, glossary, languageHint, recognizer, removal);
    };
    tools.project = &StrictCleanPunctuationProjector::project;
    return tools;
}

ShortDictationTextProcessing::Tools ShortDictationTextProcessing::Tools::completed() const
{
    Tools tools = *this;
    const Tools fallback = standard();
    if (!tools.assemble)
        tools.assemble = fallback.assemble;
    if (!tools.sanitize)
        tools.sanitize = fallback.sanitize;
    if (!tools.validate)
        tools.validate = fallback.validate;
    if (!tools.project)
        tools.project = fallback.project;
    return tools;
}

QString ShortDictationTextProcessing::withoutThinking(const QString& text)
{
    static const QRegularExpression block(QStringLiteral("<(think|thinking)>[\\s\\S]*?(</\\1>|$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression closing(
        QStringLiteral("^[\\s\\S]*</(think|thinking)>"), QRegularExpression::CaseInsensitiveOption);
    QString answer = text;
    answer.remove(block);
    // A reply whose opening tag the template sent leaves only the closing one.
    answer.remove(closing);
    return answer;
}

ShortDictationTextProcessing::PreparedPrompt ShortDictationTextProcessing::preparePromptNow(
    const StructureRequest& request, StructureProviderKind provider, const Tools& tools)
{
    PreparedPrompt prepared;
    prepared.prompt = tools.assemble(request, provider);
    prepared.hash = Sha256::contentHash(
        QString(prepared.prompt.system + QStringLiteral("\n---\n") + prepared.prompt.user));
    return prepared;
}

ShortDictationTextProcessing::CheckedOutput ShortDictationTextProcessing::checkOutputNow(const QString& output,
    const QString& source, bool requiresStrictClean, const QStringList& glossary,
    const std::optional<QString>& languageHint, const Tools& tools)
{
    CheckedOutput checked;
    const QString parsed = TextTrimming::trimmedWhitespacesAndNewlines(output);
    // Outside strict cleaning the model's thinking is no part of its answer;
    // strict cleaning refuses it with every other addition.
    const QString answer
        = requiresStrictClean ? parsed : TextTrimming::trimmedWhitespacesAndNewlines(withoutThinking(parsed));
    checked.sanitizer = tools.sanitize(answer, languageHint);
    const QString candidate = TextTrimming::trimmedWhitespacesAndNewlines(checked.sanitizer.text);
    checked.text = candidate;
    checked.rawHash = Sha256::contentHash(parsed);
    if (!requiresStrictClean) {
        // A reply with not one word of the dictation answered or replaced it.
        if (!candidate.isEmpty() && !StrictCleanIntegrityGate::sharesWords(source, candidate)) {
            StrictCleanIntegrityGate::Decision refused;
            refused.reason = StrictCleanIntegrityGate::RejectionReason::missingUniqueContent;
            checked.integrity = refused;
        }
        return checked;
    }

    const StrictCleanIntegrityGate::Decision initial = tools.validate(source, candidate, glossary, languageHint);
    checked.initialIntegrity = initial;
    checked.integrity = initial;
    if (initial.accepted || candidate.isEmpty())
        return checked;

    // A rewrite that changed words may still carry good punctuation: put that
    // punctuation on the dictated words and check again.
    const StrictCleanPunctuationProjector::Result projection = tools.project(source, candidate);
    if (!projection.applied)
        return checked;
    const StrictCleanIntegrityGate::Decision second = tools.validate(source, projection.text, glossary, languageHint);
    if (!second.accepted)
        return checked;
    checked.text = projection.text;
    checked.integrity = second;
    checked.punctuationProjection = projection;
    return checked;
}

QCoro::Task<ShortDictationTextProcessing::PreparedPrompt> ShortDictationTextProcessing::preparePrompt(
    StructureRequest request, StructureProviderKind provider, Tools tools)
{
    auto work = [request = std::move(request), provider, tools = tools.completed()] {
        return preparePromptNow(request, provider, tools);
    };
    co_return co_await runBlocking(std::move(work));
}

QCoro::Task<ShortDictationTextProcessing::CheckedOutput> ShortDictationTextProcessing::checkOutput(QString output,
    QString source, bool requiresStrictClean, QStringList glossary, std::optional<QString> languageHint, bool,
    Tools tools)
{
    auto work = [output = std::move(output), source = std::move(source), requiresStrictClean,
                    glossary = std::move(glossary), languageHint = std::move(languageHint),
                    tools = tools.completed()] {
        return checkOutputNow(output, source, requiresStrictClean, glossary, languageHint, tools);
    };
    co_return co_await runBlocking(std::move(work));
}

} // namespace velmora
