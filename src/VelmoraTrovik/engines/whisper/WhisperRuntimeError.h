#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// Why an install of the managed whisper.cpp runtime did not end with a runtime.
// `detail` is a diagnostic that travels with the error for logs; the user
// only ever sees the message of the kind.
struct WhisperRuntimeError {
    enum class Kind {
        authenticationFailed = 1,
        downloadFailed,
        checksumMismatch,
        installFailed,
        unsupportedPlatform,
        cancelled,
    };

    Kind kind = Kind::installFailed;
    QString detail;

    bool operator==(const WhisperRuntimeError&) const = default;

    static WhisperRuntimeError authenticationFailed(QString detail) { return {Kind::authenticationFailed, std::move(detail)}; }
    static WhisperRuntimeError downloadFailed(QString detail) { return {Kind::downloadFailed, std::move(detail)}; }
    static WhisperRuntimeError checksumMismatch(QString package) { return {Kind::checksumMismatch, std::move(package)}; }
    static WhisperRuntimeError installFailed(QString detail) { return {Kind::installFailed, std::move(detail)}; }
    static WhisperRuntimeError unsupportedPlatform() { return {Kind::unsupportedPlatform, {}}; }
    static WhisperRuntimeError cancelled() { return {Kind::cancelled, {}}; }

    // The user message of the kind; the detail never shows.
    QString localizedMessage(AppLanguage language) const;
};

QString errorDomain(const WhisperRuntimeError& error);
int errorCode(const WhisperRuntimeError& error);
QString errorMessage(const WhisperRuntimeError& error, AppLanguage language);
bool errorIsCancellation(const WhisperRuntimeError& error);

} // namespace velmora
