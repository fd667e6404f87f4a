#pragma once

#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"
#include "VelmoraTrovik/llm/StrictCleanPunctuationProjector.h"
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"
#include "VelmoraTrovik/llm/StructureRequest.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

// Prompt preparation and output checks of the short-dictation structure step.
// Both run on a worker thread and hand their value back to the caller's.
struct ShortDictationTextProcessing {
    struct PreparedPrompt {
        PromptAssembler::Assembled prompt;
        QString hash; // content hash of system, "\n---\n", user

        bool operator==(const PreparedPrompt&) const = default;
    };

    struct CheckedOutput {
        QString rawHash; // of the trimmed answer
        StructureOutputSanitizer::Result sanitizer;
        QString text;
        std::optional<StrictCleanIntegrityGate::Decision> initialIntegrity;
        std::optional<StrictCleanIntegrityGate::Decision> integrity;
        std::optional<StrictCleanPunctuationProjector::Result> punctuationProjection;

        bool operator==(const CheckedOutput&) const = default;
    };

    // The pure text services the two operations rely on. Copied into the
    // worker, so they must not touch shared state.
    struct Tools {
        std::function<PromptAssembler::Assembled(const StructureRequest&, StructureProviderKind)> assemble;
        std::function<StructureOutputSanitizer::Result(const QString&, const std::optional<QString>& languageHint)>
            sanitize;
        std::function<StrictCleanIntegrityGate::Decision(const QString& source, const QString& candidate,
            const QStringList& glossary, const std::optional<QString>& languageHint)>
            validate;
        std::function<StrictCleanPunctuationProjector::Result(const QString& source, const QString& candidate)> project;

        // The assembler selects hotwords and the meeting language through
        // `collaborators`; left empty, a prompt carries neither.
        // `recognizer` picks the filler vocabulary of output without a usable
        // language hint. `removal` is the deterministic disfluency cleaner's:
        // the strict-clean check lets the model drop what it removes.
        static Tools standard(PromptAssembler::Collaborators collaborators = {},
            StructureOutputSanitizer::LanguageRecognizer recognizer = {},
            StrictCleanIntegrityGate::DisfluencyRemoval removal = {});
        // Each empty member replaced by its standard one.
        Tools completed() const;
    };

    static QCoro::Task<PreparedPrompt> preparePrompt(
        StructureRequest request, StructureProviderKind provider, Tools tools = Tools::standard());

    // `source` is the trimmed text that was sent to the model.
    static QCoro::Task<CheckedOutput> checkOutput(QString output, QString source, bool requiresStrictClean,
        QStringList glossary, std::optional<QString> languageHint, bool captureQualityEvidence,
        Tools tools = Tools::standard());

    // The text without the model's thinking: every "<think>…</think>" (or
    // "<thinking>") block, an unclosed one to the end, and anything before a
    // lone closing tag.
    static QString withoutThinking(const QString& text);

    // The synchronous cores of the two operations. Outside strict cleaning a
    // reply sharing no word with the source is refused as missing content.
    static PreparedPrompt preparePromptNow(const StructureRequest& request, StructureProviderKind provider, const Tools& tools);
    static CheckedOutput checkOutputNow(const QString& output, const QString& source, bool requiresStrictClean,
        const QStringList& glossary, const std::optional<QString>& languageHint, const Tools& tools);
};

} // namespace velmora
