/*
 * Classifies failures of model calls, cleans the identifiers that go into provenance records, and
 * writes, reads and records those records. An error is reduced to a category and at most a numeric
 * code, so its message text does not enter the record. encodeLine turns a record into JSON bytes
 * and fromJson rebuilds one, both using the same name tables for the enums. The recorder checks
 * that a record belongs to its session before passing it to the sink it was given.
 */
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureRuntimeConfig.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <array>
#include <utility>

namespace velmora {

using Provenance = LongSessionGenerationProvenance;
using Category = Provenance::Failure::Category;

namespace {

// This table and the two below serve both directions: rawValue writes the text and caseOf reads
// it. A new enum member needs an entry here and a larger array size, and changing a text makes
// records already written with it unreadable.
constexpr std::array<std::pair<Provenance::Stage, const char*>, 3> kStages { {
    { Provenance::Stage::rolling, "rolling" },
    { Provenance::Stage::finalSummary, "finalSummary" },
    { Provenance::Stage::structureChunk, "structureChunk" },
} };

constexpr std::array<std::pair<Provenance::Status, const char*>, 4> kStatuses { {
    { Provenance::Status::started, "started" },
    { Provenance::Status::completed, "completed" },
    { Provenance::Status::failed, "failed" },
    { Provenance::Status::cancelled, "cancelled" },
} };

constexpr std::array<std::pair<Category, const char*>, 10> kCategories { {
    { Category::authentication, "authentication" },
    { Category::authorization, "authorization" },
    { Category::rateLimited, "rateLimited" },
    { Category::timeout, "timeout" },
    { Category::transport, "transport" },
    { Category::modelUnavailable, "modelUnavailable" },
    { Category::malformedResponse, "malformedResponse" },
    { Category::outputTruncated, "outputTruncated" },
    { Category::cancelled, "cancelled" },
    { Category::unknown, "unknown" },
} };

// Searches the table from the front and gives a null string for a value without an entry, which
// caseOf could not turn back into a case.
template <class Table, class Value> QString rawValue(const Table& table, Value value)
{
    for (const auto& [candidate, raw] : table) {
        if (candidate == value)
            return QString::fromLatin1(raw);
    }
    return QString();
}

// Exact, case-sensitive match, so "Started" finds nothing. Value comes first among the template
// parameters because it cannot be deduced from the arguments and callers must name it.
template <class Value, class Table> std::optional<Value> caseOf(const Table& table, const QString& raw)
{
    for (const auto& [candidate, text] : table) {
        if (raw == QLatin1String(text))
            return candidate;
    }
    return std::nullopt;
}

// Folds the many kinds of StructureError into the few categories a record may hold. The switch has
// no default, so a compiler that checks enum switches can point out a kind added later.
Category categoryOf(const StructureError& error)
{
    using Kind = StructureError::Kind;
    switch (error.kind) {
    case Kind::modelMissing:
    case Kind::providerUnavailable:
        return Category::modelUnavailable;
    // Three statuses have a category of their own; any other, such as 500 or 404, counts as
    // transport, and classify keeps the number beside it.
    case Kind::http:
        if (error.status == 401)
            return Category::authentication;
        if (error.status == 403)
            return Category::authorization;
        if (error.status == 429)
            return Category::rateLimited;
        return Category::transport;
    case Kind::underlying:
    case Kind::endpointNotFound:
        return Category::transport;
    case Kind::emptyTranscript:
        // An empty transcript is a matter of the input, and no category describes that.
        return Category::unknown;
    case Kind::emptyResponse:
    case Kind::thinkingOnly:
    case Kind::malformedResponse:
        return Category::malformedResponse;
    case Kind::queueDeadline:
    case Kind::loadTimeout:
    case Kind::firstTokenTimeout:
    case Kind::inferenceTimeout:
    case Kind::totalDeadline:
    case Kind::cloudResponseDeadline:
    case Kind::cloudFirstResponseTimeout:
    case Kind::cloudResponseIdleTimeout:
    case Kind::timeout:
        return Category::timeout;
    // Both directions share one category, so outputTruncated in a record may also mean that the
    // input was cut.
    case Kind::inputTruncated:
    case Kind::outputTruncated:
        return Category::outputTruncated;
    case Kind::unauthorized:
        return Category::authentication;
    case Kind::cancelled:
    // A call replaced by a newer one counts as cancelled, which keeps it apart from real failures.
    case Kind::superseded:
        return Category::cancelled;
    }
    // Reached only by a value outside the enum.
    return Category::unknown;
}

// Control and format characters (a bidirectional override, a zero-width
// space) would hide or reorder what a provenance line shows.
bool holdsControlCharacter(const QString& text)
{
    return UnicodeProperties::containsScalar(
        text, [](char32_t c) { return UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c); });
}

} // namespace

QString toString(Provenance::Stage stage)
{
    return rawValue(kStages, stage);
}

QString toString(Provenance::Status status)
{
    return rawValue(kStatuses, status);
}

QString toString(Category category)
{
    return rawValue(kCategories, category);
}

std::optional<Provenance::Stage> generationProvenanceStageFromString(const QString& raw)
{
    return caseOf<Provenance::Stage>(kStages, raw);
}

std::optional<Provenance::Status> generationProvenanceStatusFromString(const QString& raw)
{
    return caseOf<Provenance::Status>(kStatuses, raw);
}

std::optional<Category> generationFailureCategoryFromString(const QString& raw)
{
    return caseOf<Category>(kCategories, raw);
}

// ---- Failure ----

Provenance::Failure Provenance::Failure::classify(const Error& error)
{
    // A StructureError is looked for first because it tells more than the general cancellation
    // test below; its own cancelled kind is already covered by categoryOf.
    if (const StructureError* structure = error.as<StructureError>()) {
        Failure failure { categoryOf(*structure), std::nullopt };
        // Only HTTP failures carry a code: status 429 gives rateLimited with code 429, while the
        // unauthorized kind gives authentication without one.
        if (structure->kind == StructureError::Kind::http)
            failure.code = structure->status;
        return failure;
    }
    if (error.isCancelled())
        return { Category::cancelled, std::nullopt };
    return { Category::unknown, std::nullopt };
}

// ---- Identifiers ----

QString Provenance::safeRuntimeIdentifier(const std::optional<QString>& identifier, const QString& fallback)
{
    if (!identifier)
        return fallback;
    // Trimming comes before the checks, so a trailing line break is dropped and does not count as
    // a control character; one inside the text still leads to the fallback.
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*identifier);
    // The limit counts UTF-8 bytes, not characters: 53 characters of three bytes each make 159 and
    // pass, 54 make 162 and do not.
    if (trimmed.isEmpty() || trimmed.toUtf8().size() > 160 || holdsControlCharacter(trimmed))
        return fallback;
    const QString lowered = trimmed.toLower();
    // Text that looks like a credential must not reach a record. The markers match anywhere and in
    // any case, so "task-1" also yields the fallback, because it contains "sk-".
    for (const char* marker : { "api_key", "api-key", "apikey", "bearer", "token=", "sk-" }) {
        if (lowered.contains(QLatin1String(marker)))
            return fallback;
    }
    return trimmed;
}

// Provider names are fixed texts chosen by kind, and only the configured model name passes through
// safeRuntimeIdentifier, so a blank model name is recorded as "unknown-model".
Provenance::RuntimeIdentity Provenance::runtimeIdentity(
    StructureProviderKind provider, const StructureRuntimeConfig& config)
{
    const QString unknownModel = QStringLiteral("unknown-model");
    switch (provider) {
    case StructureProviderKind::cloud:
        return { QStringLiteral("cloud-openai-compatible"), safeRuntimeIdentifier(config.cloudModel, unknownModel) };
    case StructureProviderKind::foundationModels:
        return { QStringLiteral("foundation-models"), QStringLiteral("system") };
    case StructureProviderKind::localHTTP:
        break;
    }
    // Stays in place for the automatic endpoint kind; the other two kinds replace it.
    QString providerID = QStringLiteral("local-auto");
    switch (config.localEndpointKind) {
    case StructureLocalEndpointKind::automatic:
        break;
    case StructureLocalEndpointKind::ollama:
        providerID = QStringLiteral("ollama");
        break;
    case StructureLocalEndpointKind::openaiCompat:
        providerID = QStringLiteral("local-openai-compatible");
        break;
    }
    return { providerID, safeRuntimeIdentifier(config.localHTTPModel, unknownModel) };
}

QString Provenance::withoutUrlCredentials(const QString& identifier)
{
    const qsizetype schemeEnd = identifier.indexOf(QLatin1String("://"));
    // Without "://", or with nothing before it, the text is taken as a plain name and returned
    // unchanged.
    if (schemeEnd <= 0)
        return identifier;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = identifier.size();
    // The authority ends at the earliest of the three delimiters, or at the end of the text. This
    // bound keeps an "@" in the path or query from being taken for the end of the user info.
    for (const QChar delimiter : { u'/', u'?', u'#' }) {
        const qsizetype at = identifier.indexOf(delimiter, authorityStart);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    QString result = identifier.left(authorityStart);
    // The user info ends at the authority's last "@" (a password may hold
    // another one).
    const qsizetype userInfoEnd = identifier.lastIndexOf(u'@', authorityEnd - 1);
    // The backward search can run past the authority into the scheme, so a hit before
    // authorityStart counts as no user info.
    const qsizetype hostStart = userInfoEnd >= authorityStart ? userInfoEnd + 1 : authorityStart;
    result += identifier.mid(hostStart, authorityEnd - hostStart);
    QString rest = identifier.mid(authorityEnd);
    const qsizetype query = rest.indexOf(u'?');
    if (query >= 0) {
        const qsizetype fragment = rest.indexOf(u'#', query);
        // The query runs up to the next "#" or, without one, to the end.
        rest = rest.left(query) + (fragment >= 0 ? rest.mid(fragment) : QString());
    }
    return result + rest;
}

// ---- Coding ----

Result<QByteArray> Provenance::encodeLine() const
{
    // Checked before any member is built, so an invalid date gives an error and no bytes.
    if (!createdAt.isValid()) {
        return std::unexpected(Error(QStringLiteral("Velmora.LongSessionGenerationProvenance"), 1,
            LocalizedText { QStringLiteral("生成记录日期无效"), QStringLiteral("生成記錄日期無效"),
                QStringLiteral("The generation record's date is not valid.") }));
    }
    // Members go in any order: the writer sorts them.
    JsonObject object;
    object.append(QStringLiteral("schemaVersion"), schemaVersion);
    object.append(QStringLiteral("stage"), toString(stage));
    object.append(QStringLiteral("sessionID"), UuidText::format(sessionID));
    object.append(QStringLiteral("requestID"), UuidText::format(requestID));
    object.append(QStringLiteral("inputSHA256"), inputSHA256);
    // The identifiers are stripped only in the written line; the record in memory keeps them, so a
    // record read back may differ from the one encoded.
    object.append(QStringLiteral("providerID"), withoutUrlCredentials(providerID));
    object.append(QStringLiteral("modelID"), withoutUrlCredentials(modelID));
    object.append(QStringLiteral("promptVersion"), promptVersion);
    object.append(QStringLiteral("promptSHA256"), promptSHA256);
    object.append(QStringLiteral("modeID"), modeID);
    // Optional members are left out when empty, which matches the optional reads in fromJson.
    if (chunkIndex)
        object.append(QStringLiteral("chunkIndex"), *chunkIndex);
    if (chunkCount)
        object.append(QStringLiteral("chunkCount"), *chunkCount);
    if (sourceStartChar)
        object.append(QStringLiteral("sourceStartChar"), *sourceStartChar);
    if (sourceEndChar)
        object.append(QStringLiteral("sourceEndChar"), *sourceEndChar);
    object.append(QStringLiteral("attempt"), attempt);
    if (temperature)
        object.append(QStringLiteral("temperature"), *temperature);
    object.append(QStringLiteral("createdAt"), Iso8601::format(createdAt));
    if (outputSHA256)
        object.append(QStringLiteral("outputSHA256"), *outputSHA256);
    object.append(QStringLiteral("status"), toString(status));
    if (error) {
        JsonObject failure;
        failure.append(QStringLiteral("category"), toString(error->category));
        if (error->code)
            failure.append(QStringLiteral("code"), *error->code);
        object.append(QStringLiteral("error"), std::move(failure));
    }
    JsonWriter::Options options;
    // The appends above rely on this option for the order of members in the line.
    options.keyOrder = JsonWriter::KeyOrder::sorted;
    auto bytes = JsonWriter::write(JsonValue(std::move(object)), options);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    // No line break is added here, so whoever joins several records must separate them.
    return std::move(*bytes);
}

JsonReadResult<Provenance> Provenance::fromJson(const JsonReader& reader)
{
    Provenance p;
    std::optional<JsonReadError> failure;
    // Stores a value unless an earlier read failed, and keeps just the first error. The reads
    // themselves still run after a failure, as they are arguments of the call, but their results
    // are dropped; the order of the calls therefore decides which error is reported.
    const auto take = [&failure](auto read, auto& out) {
        if (failure)
            return;
        if (!read)
            failure = read.error();
        else
            out = std::move(*read);
    };
    take(reader.required<int>(u"schemaVersion"), p.schemaVersion);
    take(reader.requiredEnum(u"stage", generationProvenanceStageFromString), p.stage);
    take(reader.required<QUuid>(u"sessionID"), p.sessionID);
    take(reader.required<QUuid>(u"requestID"), p.requestID);
    take(reader.required<QString>(u"inputSHA256"), p.inputSHA256);
    take(reader.required<QString>(u"providerID"), p.providerID);
    take(reader.required<QString>(u"modelID"), p.modelID);
    take(reader.required<QString>(u"promptVersion"), p.promptVersion);
    take(reader.required<QString>(u"promptSHA256"), p.promptSHA256);
    take(reader.required<QString>(u"modeID"), p.modeID);
    take(reader.optional<int>(u"chunkIndex"), p.chunkIndex);
    take(reader.optional<int>(u"chunkCount"), p.chunkCount);
    take(reader.optional<int>(u"sourceStartChar"), p.sourceStartChar);
    take(reader.optional<int>(u"sourceEndChar"), p.sourceEndChar);
    take(reader.required<int>(u"attempt"), p.attempt);
    take(reader.optional<double>(u"temperature"), p.temperature);
    QString createdAt;
    take(reader.required<QString>(u"createdAt"), createdAt);
    take(reader.optional<QString>(u"outputSHA256"), p.outputSHA256);
    take(reader.requiredEnum(u"status", generationProvenanceStatusFromString), p.status);
    std::optional<JsonReader> error;
    take(reader.optional<JsonReader>(u"error"), error);
    // Must come before the date is parsed, since createdAt stays empty if its read failed.
    if (failure)
        return std::unexpected(*failure);
    const std::optional<QDateTime> date = Iso8601::parse(createdAt);
    // A string that is no ISO-8601 date is reported as a wrong type at the path of createdAt.
    if (!date)
        return std::unexpected(JsonReadError {
            JsonReadError::Kind::wrongType, reader.pathOf(u"createdAt"), QStringLiteral("ISO-8601 date") });
    p.createdAt = *date;
    if (error) {
        Failure f;
        // The failure variable is known to be empty here, so the same helper serves the nested
        // object, and a second check follows its two reads.
        take(error->requiredEnum(u"category", generationFailureCategoryFromString), f.category);
        take(error->optional<int>(u"code"), f.code);
        if (failure)
            return std::unexpected(*failure);
        p.error = f;
    }
    return p;
}

// ---- Recorder ----

LongSessionGenerationProvenanceRecorder::LongSessionGenerationProvenanceRecorder(QUuid sessionID,
    std::optional<QString> sessionDirectory,
    std::shared_ptr<LongSessionAnalysisCompatibilityArchive> analysisArchive, const Clock& clock, Sink sink)
    : m_sessionID(sessionID)
    , m_sessionDirectory(std::move(sessionDirectory))
    , m_analysisArchive(std::move(analysisArchive))
    , m_clock(&clock)
    , m_sink(std::move(sink))
{
    // record() calls the sink without testing it, so an empty one ends the program here, at
    // construction. The clock is held by address and must outlive the recorder.
    if (!m_sink)
        qFatal("LongSessionGenerationProvenance::Recorder: no sink");
}

Result<void> Provenance::Recorder::record(const Provenance& record) const
{
    using RecordingError = LongSessionGenerationProvenanceRecordingError;
    // A record of another session is refused before the sink sees it.
    if (record.sessionID != m_sessionID)
        return std::unexpected(Error(RecordingError::sessionMismatch(m_sessionID, record.sessionID)));
    Result<void> sunk = m_sink(record);
    // Success and errors that already are recording errors pass through unchanged. Any other sink
    // error is replaced below, so callers meet a single error type, and the original error's
    // details are not carried along.
    if (sunk || sunk.error().as<RecordingError>())
        return sunk;
    return std::unexpected(Error(RecordingError::sinkFailure()));
}

// ---- Recording errors ----

QString errorDomain(const LongSessionGenerationProvenanceRecordingError&)
{
    return QStringLiteral("Velmora.LongSessionGenerationProvenanceRecording");
}

int errorCode(const LongSessionGenerationProvenanceRecordingError& error)
{
    return static_cast<int>(error.kind);
}

// The language parameter is unnamed because both texts are fetched without one.
QString errorMessage(const LongSessionGenerationProvenanceRecordingError& error, AppLanguage)
{
    switch (error.kind) {
    case LongSessionGenerationProvenanceRecordingError::Kind::sessionMismatch:
        return LongSessionL10n::provenanceSessionMismatch();
    case LongSessionGenerationProvenanceRecordingError::Kind::sinkFailure:
        break;
    }
    return LongSessionL10n::provenanceSinkFailure();
}

} // namespace velmora
