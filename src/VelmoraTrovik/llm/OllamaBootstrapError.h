#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// Why the Ollama runtime could not be made ready.
struct OllamaBootstrapError {
    enum class Kind {
        downloadFailed,
        installFailed,
        startFailed,
        unsupportedOS,
        checksumMismatch,
        stillUnreachable,
        cancelled
    };

    Kind kind = Kind::installFailed;
    QString text; // downloadFailed, installFailed, startFailed only

    bool operator==(const OllamaBootstrapError&) const = default;

    static OllamaBootstrapError downloadFailed(QString text)
    {
        return { Kind::downloadFailed, std::move(text) };
    }
    static OllamaBootstrapError installFailed(QString text)
    {
        return { Kind::installFailed, std::move(text) };
    }
    static OllamaBootstrapError startFailed(QString text) { return { Kind::startFailed, std::move(text) }; }
    // No automatic install on this system (no pinned runtime for it).
    static OllamaBootstrapError unsupportedOS() { return { Kind::unsupportedOS, {} }; }
    static OllamaBootstrapError checksumMismatch() { return { Kind::checksumMismatch, {} }; }
    static OllamaBootstrapError stillUnreachable() { return { Kind::stillUnreachable, {} }; }
    static OllamaBootstrapError cancelled() { return { Kind::cancelled, {} }; }

    QString localizedDescription(AppLanguage language) const;

    // The payload texts the install makes itself.
    static QString packageMissingComponentsText(AppLanguage language);
    static QString componentsUnavailableText(AppLanguage language);
};

} // namespace velmora
