#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenanceRecorder.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/json/JsonReadResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

struct StructureRuntimeConfig;
enum class AppLanguage;
enum class StructureProviderKind;

// One line of a session's "generation-provenance.jsonl": the start or the end
// of one language-model call, by fingerprints only. No line holds the text
// sent to the model or the text it answered.
struct LongSessionGenerationProvenance {
    enum class Stage { rolling, finalSummary, structureChunk };
    enum class Status { started, completed, failed, cancelled };

    // Why a call failed, coarse enough to be safe on disk.
    struct Failure {
        enum class Category {
            authentication,
            authorization,
            rateLimited,
            timeout,
            transport,
            modelUnavailable,
            malformedResponse,
            outputTruncated,
            cancelled,
            unknown,
        };

        Category category = Category::unknown;
        // The HTTP status, where there is one.
        std::optional<int> code {};

        bool operator==(const Failure&) const = default;

        // Never fails: a cancellation is `cancelled`, a structure error maps
        // by its kind (only an HTTP status carries a code), anything else is
        // `unknown`.
        static Failure classify(const Error& error);
    };

    // The object handed the lines of one session
    // (LongSessionGenerationProvenanceRecorder.h).
    using Recorder = LongSessionGenerationProvenanceRecorder;

    static constexpr int kSchemaVersion = 2;

    int schemaVersion = kSchemaVersion;
    Stage stage = Stage::rolling;
    QUuid sessionID;
    QUuid requestID;
    QString inputSHA256;
    QString providerID;
    QString modelID;
    QString promptVersion;
    QString promptSHA256;
    QString modeID;
    std::optional<int> chunkIndex {};
    std::optional<int> chunkCount {};
    std::optional<int> sourceStartChar {};
    std::optional<int> sourceEndChar {};
    int attempt = 1;
    std::optional<double> temperature {};
    QDateTime createdAt;
    std::optional<QString> outputSHA256 {};
    Status status = Status::started;
    std::optional<Failure> error {};

    bool operator==(const LongSessionGenerationProvenance&) const = default;

    // The line as stored, without its line feed: compact JSON, keys sorted,
    // absent members left out, dates in UTC with whole seconds, UUIDs upper
    // case. URL user info and queries are cut out of the provider and model
    // identifiers, so a key carried in an endpoint never reaches the file.
    // Fails only for a date that is not valid or a temperature JSON cannot
    // carry.
    Result<QByteArray> encodeLine() const;
    // Strict: every required key present, every raw value known.
    static JsonReadResult<LongSessionGenerationProvenance> fromJson(const JsonReader& reader);

    // `identifier` trimmed, when it is non-empty, at most 160 UTF-8 bytes,
    // free of control characters and free of credential markers ("api_key",
    // "api-key", "apikey", "bearer", "token=", "sk-", in any letter case);
    // else `fallback`.
    static QString safeRuntimeIdentifier(const std::optional<QString>& identifier, const QString& fallback);
    // The provider and model identifiers a generation is recorded under:
    // "cloud-openai-compatible", "foundation-models" (model "system"), or by
    // the local endpoint kind "local-auto", "ollama" or
    // "local-openai-compatible"; the configured model passes
    // safeRuntimeIdentifier with the fallback "unknown-model".
    struct RuntimeIdentity {
        QString providerID;
        QString modelID;

        bool operator==(const RuntimeIdentity&) const = default;
    };
    static RuntimeIdentity runtimeIdentity(
        StructureProviderKind provider, const StructureRuntimeConfig& config);
    // A URL's user info and query removed; any other text as it is.
    static QString withoutUrlCredentials(const QString& identifier);
};

QString toString(LongSessionGenerationProvenance::Stage stage);
QString toString(LongSessionGenerationProvenance::Status status);
QString toString(LongSessionGenerationProvenance::Failure::Category category);
std::optional<LongSessionGenerationProvenance::Stage> generationProvenanceStageFromString(const QString& raw);
std::optional<LongSessionGenerationProvenance::Status> generationProvenanceStatusFromString(
    const QString& raw);
std::optional<LongSessionGenerationProvenance::Failure::Category> generationFailureCategoryFromString(
    const QString& raw);

// Why a generation's provenance could not be recorded; its caller then does
// not publish the generation. One text in every interface language.
struct LongSessionGenerationProvenanceRecordingError {
    enum class Kind { sessionMismatch = 1, sinkFailure };

    Kind kind = Kind::sinkFailure;
    // sessionMismatch: the session expected and the one the record named.
    QUuid expected {};
    QUuid actual {};

    bool operator==(const LongSessionGenerationProvenanceRecordingError&) const = default;

    static LongSessionGenerationProvenanceRecordingError sessionMismatch(QUuid expected, QUuid actual)
    {
        return { Kind::sessionMismatch, expected, actual };
    }
    static LongSessionGenerationProvenanceRecordingError sinkFailure()
    {
        return { Kind::sinkFailure, {}, {} };
    }
};

QString errorDomain(const LongSessionGenerationProvenanceRecordingError& error);
int errorCode(const LongSessionGenerationProvenanceRecordingError& error);
QString errorMessage(const LongSessionGenerationProvenanceRecordingError& error, AppLanguage language);

} // namespace velmora
