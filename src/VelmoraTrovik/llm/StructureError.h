/*
 * Describes a failed structure run at two levels: StructureError carries the exact Kind plus a
 * text or a status, and failureKind reduces it to the StructureFailureKind that is recorded.
 * Errors are meant to be built through the static factories, which pair a kind with the payload it
 * uses; the free functions then derive the code, message and cancellation flag from that value.
 */
#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The failure class a structure error is recorded under in diagnostics and
// analysis attempts. Raw values are the case names.
enum class StructureFailureKind {
    emptyTranscript,
    emptyResponse,
    thinkingOnly,
    queueDeadline,
    loadTimeout,
    firstTokenTimeout,
    inferenceTimeout,
    totalDeadline,
    cloudResponseDeadline,
    cloudFirstResponseTimeout,
    cloudResponseIdleTimeout,
    inputTruncated,
    outputTruncated,
    malformedResponse,
    modelMissing,
    endpointNotFound,
    unauthorized,
    // Counterpart of Kind::http, the one pair whose names differ.
    httpError,
    providerUnavailable,
    cancelled,
    superseded,
    underlying,
};

// Parsing walks this list, so a new enumerator must be added here and the size raised. The size
// does not reveal an omission: 23 slots with 22 initialisers compile, and the last slot silently
// becomes emptyTranscript, the enumerator with value 0.
inline constexpr std::array<StructureFailureKind, 22> kAllStructureFailureKinds{
    StructureFailureKind::emptyTranscript, StructureFailureKind::emptyResponse,
    StructureFailureKind::thinkingOnly, StructureFailureKind::queueDeadline, StructureFailureKind::loadTimeout,
    StructureFailureKind::firstTokenTimeout, StructureFailureKind::inferenceTimeout,
    StructureFailureKind::totalDeadline, StructureFailureKind::cloudResponseDeadline,
    StructureFailureKind::cloudFirstResponseTimeout, StructureFailureKind::cloudResponseIdleTimeout,
    StructureFailureKind::inputTruncated, StructureFailureKind::outputTruncated,
    StructureFailureKind::malformedResponse, StructureFailureKind::modelMissing,
    StructureFailureKind::endpointNotFound, StructureFailureKind::unauthorized, StructureFailureKind::httpError,
    StructureFailureKind::providerUnavailable, StructureFailureKind::cancelled, StructureFailureKind::superseded,
    StructureFailureKind::underlying};

QString toString(StructureFailureKind kind);
// Exact, case-sensitive match of a raw value.
std::optional<StructureFailureKind> structureFailureKindFromString(const QString& raw);

// The failures of a structure run. Converts into velmora::Error.
struct StructureError {
    // The declaration order matters, because errorCode is computed from it. Append new kinds at
    // the end, or the codes of the kinds after the insertion shift.
    enum class Kind {
        modelMissing, // text
        http, // status
        providerUnavailable, // text
        underlying, // text
        emptyTranscript,
        emptyResponse,
        thinkingOnly,
        queueDeadline,
        loadTimeout,
        firstTokenTimeout,
        inferenceTimeout,
        totalDeadline,
        cloudResponseDeadline,
        cloudFirstResponseTimeout,
        cloudResponseIdleTimeout,
        inputTruncated,
        outputTruncated,
        malformedResponse,
        endpointNotFound,
        // Recorded like totalDeadline, yet it keeps its own code, 20, and does not compare equal
        // to it.
        timeout,
        unauthorized,
        cancelled,
        superseded,
    };

    // A default-built error is thus an underlying one without text.
    Kind kind = Kind::underlying;
    QString text; // modelMissing, providerUnavailable, underlying
    int status = 0; // http

    // Compares kind, text and status, so modelMissing errors for two different models are unequal.
    bool operator==(const StructureError&) const = default;

    // Meant for kinds without a payload: of(Kind::http) would leave status 0, and
    // of(Kind::modelMissing) an empty name. The brace lists here fill kind, text and status by
    // position, so reordering the fields breaks the factories.
    static StructureError of(Kind kind) { return {kind, {}, 0}; }
    static StructureError modelMissing(QString name) { return {Kind::modelMissing, std::move(name), 0}; }
    static StructureError http(int status) { return {Kind::http, {}, status}; }
    static StructureError providerUnavailable(QString why) { return {Kind::providerUnavailable, std::move(why), 0}; }
    static StructureError underlying(QString what) { return {Kind::underlying, std::move(what), 0}; }

    // The three cloud time-outs and the plain time-out all count as totalDeadline.
    StructureFailureKind failureKind() const;
};

QString errorDomain(const StructureError& error);
int errorCode(const StructureError& error);
QString errorMessage(const StructureError& error, AppLanguage language);
bool errorIsCancellation(const StructureError& error);

} // namespace velmora
