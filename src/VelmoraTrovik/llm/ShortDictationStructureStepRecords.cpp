/*
 * Builds the JSON records of a model response, from the captured provider answer or from the
 * pipeline's result. Tables of metric rows pair each diagnostics value with its batch key and its
 * event key, and two helper templates walk them, one for diagnostics that arrived and one for
 * placeholders when none did. The provider response is written into a batch and an event, which go
 * to the journal in that order, while the result's payload is only returned to the caller.
 */
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/llm/StructureResult.h"

#include <QLatin1StringView>

namespace velmora {

namespace {

// An absent value becomes an explicit null, so its key still appears in the record.
JsonValue orNull(const std::optional<qint64>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue orNull(const std::optional<QString>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

// The provider's metrics go to two places under two key sets: the sample's
// batch (prefixed keys) and the journal events (bare keys). One table names
// both so the two can never drift apart.
enum class MetricKeys { batch, event };

// The reader is a plain function pointer, so the lambdas in the tables must not capture anything.
// It receives the whole diagnostics, which lets one row type serve pipeline timings and provider
// metrics alike.
struct MetricRow {
    QLatin1StringView batchKey;
    QLatin1StringView eventKey;
    JsonValue (*value)(const StructureDiagnostics&);
    // Token counts are left out when no metrics arrived at all.
    bool reportedWhenMissing = true;

    QString key(MetricKeys keys) const
    {
        return keys == MetricKeys::batch ? QString(batchKey) : QString(eventKey);
    }
};

using namespace Qt::StringLiterals;

// The pipeline's own timings.
const MetricRow kPipelineTimings[] = {
    { "structureAppQueueMs"_L1, "appQueueMs"_L1,
        [](const StructureDiagnostics& d) { return JsonValue(d.queueMs); } },
    { "structureProviderRunMs"_L1, "providerRunMs"_L1,
        [](const StructureDiagnostics& d) { return JsonValue(d.providerRunMs); } },
    { "structurePipelineTotalMs"_L1, "totalMs"_L1,
        [](const StructureDiagnostics& d) { return JsonValue(d.totalMs); } },
};

// What the provider reported about its run.
const MetricRow kProviderMetrics[] = {
    { "structureProviderLoadMs"_L1, "loadMs"_L1,
        [](const StructureDiagnostics& d) { return orNull(d.providerMetrics.loadMs); } },
    { "structureProviderPromptEvalMs"_L1, "promptEvalMs"_L1,
        [](const StructureDiagnostics& d) { return orNull(d.providerMetrics.promptEvalMs); } },
    { "structureProviderPromptEvalCount"_L1, "promptEvalCount"_L1,
        [](const StructureDiagnostics& d) { return orNull(d.providerMetrics.promptEvalCount); }, false },
    { "structureProviderGenerationMs"_L1, "generationMs"_L1,
        [](const StructureDiagnostics& d) { return orNull(d.providerMetrics.generationMs); } },
    { "structureProviderEvalCount"_L1, "evalCount"_L1,
        [](const StructureDiagnostics& d) { return orNull(d.providerMetrics.evalCount); }, false },
    { "structureProviderTotalMs"_L1, "providerTotalMs"_L1,
        [](const StructureDiagnostics& d) { return orNull(d.providerMetrics.totalMs); } },
};

// Kept out of the tables because its placeholder differs by record: in kProviderMetrics it would
// get null from insertMissingMetrics, where the provider response event writes a text.
const MetricRow kUnavailableReason { "structureProviderMetricUnavailableReason"_L1,
    "metricUnavailableReason"_L1,
    [](const StructureDiagnostics& d) { return orNull(d.providerMetrics.metricUnavailableReason); } };

// The row count is deduced from the array, so a new row needs no change here.
// `reportedWhenMissing` plays no part: once diagnostics exist, a token count the provider did not
// report is written as null.
template <std::size_t N>
void insertMetrics(
    JsonObject& out, const MetricRow (&rows)[N], const StructureDiagnostics& diagnostics, MetricKeys keys)
{
    for (const MetricRow& row : rows)
        out.insert(row.key(keys), row.value(diagnostics));
}

// For kProviderMetrics this writes four nulls (loadMs, promptEvalMs, generationMs and
// providerTotalMs under event keys) and leaves out both token counts.
template <std::size_t N>
void insertMissingMetrics(JsonObject& out, const MetricRow (&rows)[N], MetricKeys keys)
{
    for (const MetricRow& row : rows) {
        if (row.reportedWhenMissing)
            out.insert(row.key(keys), nullptr);
    }
}

} // namespace

// Writes ten keys: three pipeline timings, six provider metrics and the reason, which is null when
// the diagnostics carry none.
void ShortDictationStructureStep::insertProviderMetrics(
    JsonObject& payload, const StructureDiagnostics& diagnostics)
{
    insertMetrics(payload, kPipelineTimings, diagnostics, MetricKeys::event);
    insertMetrics(payload, kProviderMetrics, diagnostics, MetricKeys::event);
    payload.insert(kUnavailableReason.key(MetricKeys::event), kUnavailableReason.value(diagnostics));
}

// Covers the provider rows only. The pipeline timings and the reason get no placeholder, so a
// caller that wants them in its payload has to insert them itself.
void ShortDictationStructureStep::insertMissingProviderMetrics(JsonObject& payload)
{
    insertMissingMetrics(payload, kProviderMetrics, MetricKeys::event);
}

void ShortDictationStructureStep::recordStructureProviderResponse(
    const ShortStructureResponseCapture::Response& response, const QString& requestID,
    const std::optional<QString>& sampleDirectory, const Journal& journal)
{
    // Length counts user-perceived characters and can differ from the byte count: "a你" has length
    // 2 and 4 UTF-8 bytes. All three measures are taken once, so the batch and the event agree.
    const qint64 length = Graphemes::count(response.text);
    const qint64 bytes = response.text.toUtf8().size();
    const QString hash = Sha256::contentHash(response.text);

    JsonObject batch;
    batch.insert(QStringLiteral("structureObservationVersion"), 1);
    // Only the batch carries the full answer text; the event identifies it by length, byte count
    // and hash.
    batch.insert(QStringLiteral("structureProviderOutput"), response.text);
    batch.insert(QStringLiteral("structureProviderOutputLength"), length);
    batch.insert(QStringLiteral("structureProviderOutputUTF8Bytes"), bytes);
    batch.insert(QStringLiteral("structureProviderOutputHash"), hash);
    batch.insert(QStringLiteral("structureProviderFinishReason"), orNull(response.finishReason));

    JsonObject payload;
    payload.insert(QStringLiteral("observationVersion"), 1);
    payload.insert(QStringLiteral("providerResponseAvailable"), true);
    payload.insert(QStringLiteral("providerOutputLength"), length);
    payload.insert(QStringLiteral("providerOutputUTF8Bytes"), bytes);
    payload.insert(QStringLiteral("providerOutputHash"), hash);
    payload.insert(QStringLiteral("doneReason"), orNull(response.finishReason));
    // No metric row uses this event key, so the value stays null with or without diagnostics.
    payload.insert(QStringLiteral("firstTokenMs"), nullptr);
    // The events lead with the total.
    payload.insert(QStringLiteral("totalMs"), nullptr);

    // With diagnostics both records get metrics. Without them the batch gets no metric keys at
    // all, and only the event is filled with placeholders.
    if (const std::optional<StructureDiagnostics>& diagnostics = response.diagnostics) {
        insertMetrics(batch, kPipelineTimings, *diagnostics, MetricKeys::batch);
        insertMetrics(batch, kProviderMetrics, *diagnostics, MetricKeys::batch);
        batch.insert(kUnavailableReason.key(MetricKeys::batch), kUnavailableReason.value(*diagnostics));

        insertMetrics(payload, kPipelineTimings, *diagnostics, MetricKeys::event);
        insertMetrics(payload, kProviderMetrics, *diagnostics, MetricKeys::event);
        // The reason alone decides the source: when one is present the event says "unavailable",
        // although the metric rows above were still written with whatever values they hold.
        payload.insert(QStringLiteral("metricSource"),
            diagnostics->providerMetrics.metricUnavailableReason ? QStringLiteral("unavailable")
                                                                 : QStringLiteral("provider-reported"));
        payload.insert(kUnavailableReason.key(MetricKeys::event), kUnavailableReason.value(*diagnostics));
    } else {
        insertMissingMetrics(payload, kPipelineTimings, MetricKeys::event);
        insertMissingMetrics(payload, kProviderMetrics, MetricKeys::event);
        payload.insert(QStringLiteral("metricSource"), QStringLiteral("unavailable"));
        payload.insert(
            kUnavailableReason.key(MetricKeys::event), QStringLiteral("pipeline-diagnostics-unavailable"));
    }

    // Both functions are called without a check, and an empty std::function throws, so a journal
    // passed here must have both set. The sample directory is handed on even when it is absent.
    journal.noteBatch(batch, sampleDirectory);
    journal.emit(QStringLiteral("structure.provider.response.observed"), requestID, sampleDirectory, payload);
}

// The payload has two shapes, depending on whether the result carries diagnostics. In both, length
// and hash are taken from `output` as the caller passes it, not from the result.
JsonObject ShortDictationStructureStep::structureResponsePayload(
    const StructureResult& result, const QString& output)
{
    JsonObject payload;
    if (const std::optional<StructureDiagnostics>& diagnostics = result.diagnostics) {
        // The pipeline timings insert the same value again from their last row; inserting it here
        // first puts the total ahead of the other timings.
        payload.insert(QStringLiteral("totalMs"), diagnostics->totalMs);
        insertMetrics(payload, kPipelineTimings, *diagnostics, MetricKeys::event);
        payload.insert(QStringLiteral("outputLength"), Graphemes::count(output));
        payload.insert(QStringLiteral("contentHash"), Sha256::contentHash(output));
        insertMetrics(payload, kProviderMetrics, *diagnostics, MetricKeys::event);
        payload.insert(QStringLiteral("firstTokenMs"), nullptr);
        payload.insert(QStringLiteral("doneReason"), orNull(diagnostics->finishReason.displayText()));
        // Unlike insertProviderMetrics, this never writes null: without a reported reason the
        // fixed text stands in.
        payload.insert(kUnavailableReason.key(MetricKeys::event),
            diagnostics->providerMetrics.metricUnavailableReason.value_or(
                QStringLiteral("non-streaming-provider; first-token unavailable")));
        return payload;
    }
    // Without diagnostics the result's own latency serves as the total.
    payload.insert(QStringLiteral("totalMs"), result.latencyMs);
    // This shape is written by hand and has fewer keys: providerRunMs, providerTotalMs, both token
    // counts and doneReason are absent, not null. Code that reads the payload has to accept both
    // forms.
    payload.insert(QStringLiteral("appQueueMs"), nullptr);
    payload.insert(QStringLiteral("outputLength"), Graphemes::count(output));
    payload.insert(QStringLiteral("contentHash"), Sha256::contentHash(output));
    payload.insert(QStringLiteral("loadMs"), nullptr);
    payload.insert(QStringLiteral("promptEvalMs"), nullptr);
    payload.insert(QStringLiteral("generationMs"), nullptr);
    payload.insert(QStringLiteral("firstTokenMs"), nullptr);
    payload.insert(
        QStringLiteral("metricUnavailableReason"), QStringLiteral("provider-did-not-report-stage-metrics"));
    return payload;
}

} // namespace velmora
