#pragma once

#include "VelmoraTrovik/llm/StructureRequest.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

// Builds the system and user prompts of a structure request for one kind of
// provider, and cleans the scaffolding off model answers. Pure.
struct PromptAssembler {
    struct Assembled {
        QString system;
        QString user;
        bool truncated = false; // the transcript was cut to fit
        StructureProviderKind provider = StructureProviderKind::localHTTP;
        QString requestFingerprint; // 64 lower-case hex digits

        bool operator==(const Assembled&) const = default;
    };

    // Text operations of higher areas that assembly uses; the caller binds them.
    struct Collaborators {
        // The hotwords most relevant to a transcript, at most `limit` terms
        // within `characterLimit` characters.
        std::function<QStringList(const QStringList& terms, const QString& transcript, qint64 limit,
                                  qint64 characterLimit)>
            relevantTerms;
        // The "Language:" instruction of local meeting prompts.
        std::function<QString(const QString& hint, const QString& transcript,
                              const std::optional<QString>& wholeMeetingLead)>
            meetingLanguage;
    };

    // Never fails. The transcript keeps its end when it has to be cut.
    static Assembled assemble(const StructureRequest& request, StructureProviderKind provider,
                              const Collaborators& collaborators);

    // SHA-256 over the length-framed fields of the unclipped request that
    // shape the prompts; sampling settings are not among them.
    static QString requestFingerprint(const StructureRequest& request, StructureProviderKind provider);

    // The common instructions followed by the chosen repair caution.
    static QString baseInstructions(bool weakASRRepair);

    // Mode ids whose answers are JSON or protocol lines.
    static bool isAnalysisMode(const QString& modeId);

    // Removes echoed labels, acknowledgements, repeated instructions,
    // separator rules and closing pleasantries from the start and end of a
    // model answer; analysis answers are only trimmed. Lines that occur in
    // the source transcript are never removed.
    static QString stripStructureMetaPrefix(const QString& text, const std::optional<StructureMode>& mode,
                                            const std::optional<QString>& sourceTranscript);
};

} // namespace velmora
