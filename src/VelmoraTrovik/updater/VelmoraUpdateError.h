#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/net/HttpError.h"

#include <variant>

namespace velmora {

// Why an update step failed. The cases carry no text: every failure reaches
// the user through one generic message.
enum class VelmoraUpdateError {
    invalidResponse, // the feed answer is not an acceptable feed record
    noInstallablePackage, // the feed record decoded but fails a rule or its signature
    unexpectedDownload, // the download answer or the file's size is not the announced one
    digestMismatch, // the downloaded file's SHA-256 is not the announced one
    invalidPackage, // the package or the application inside it fails validation
    unsupportedInstallLocation, // the install destination does not admit this update
    installationStartFailed, // the install hand-off failed to start
};

// A failed update step: one of the cases above, the transport failure of
// the request unchanged (time-out, no connection, cancellation), or a file
// system failure unchanged.
using VelmoraUpdateFailure = std::variant<VelmoraUpdateError, HttpError, Error>;

} // namespace velmora
