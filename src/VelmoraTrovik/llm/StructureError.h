#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// The failures of a structure run. Converts into velmora::Error.
struct StructureError {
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
        timeout,
        unauthorized,
        cancelled,
        superseded,
    };

    Kind kind = Kind::underlying;
    QString text; // modelMissing, providerUnavailable, underlying
    int status = 0; // http

    bool operator==(const StructureError&) const = default;

    static StructureError of(Kind kind) { return {kind, {}, 0}; }
    static StructureError modelMissing(QString name) { return {Kind::modelMissing, std::move(name), 0}; }
    static StructureError http(int status) { return {Kind::http, {}, status}; }
    static StructureError providerUnavailable(QString why) { return {Kind::providerUnavailable, std::move(why), 0}; }
    static StructureError underlying(QString what) { return {Kind::underlying, std::move(what), 0}; }
};

QString errorDomain(const StructureError& error);
int errorCode(const StructureError& error);
QString errorMessage(const StructureError& error, AppLanguage language);
bool errorIsCancellation(const StructureError& error);

} // namespace velmora
