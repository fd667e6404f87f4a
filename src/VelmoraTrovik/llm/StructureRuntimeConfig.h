#pragma once

#include "VelmoraTrovik/llm/StructureLocalEndpointKind.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// Everything one structure run needs to reach its model; the settings store
// builds it afresh for every run. Apart from the pipeline so that what only
// records or compares it need not see the pipeline.
struct StructureRuntimeConfig {
    QUrl cloudBaseURL {};
    QString cloudModel {};
    std::optional<QString> cloudAPIKey {};
    QUrl localHTTPBaseURL {};
    std::optional<QString> localHTTPModel {};
    double timeout = 0; // seconds
    double cloudTimeout = 0; // seconds
    StructureLocalEndpointKind localEndpointKind = StructureLocalEndpointKind::automatic;
    qint64 localNumCtx = 0;
    QString localKeepAlive {};
    std::optional<qint64> maxOutputTokensOverride {};
    bool cloudPrivacyAcknowledged = false;
    QString cloudPrivacyAcknowledgedHost {};
    bool preserveProviderReasoning = false;
    // A key was asked of the keyring for the cloud provider and the keyring
    // did not give it (locked, refused, absent): the run says so rather than
    // asking for a key.
    bool cloudAPIKeyUnreadable = false;

    bool operator==(const StructureRuntimeConfig&) const = default;
};

} // namespace velmora
