#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// The records scope stamped on a content or a draft handed to the records
// library (LongRecordSubmitter::Context). Apart from the submitter, so that
// what only keeps a scope does not pull in the submitter.
struct LongRecordSubmissionContext {
    // Standardized absolute path of the records root.
    QString root;
    // The root is the cloud library.
    bool shared = false;
    // The stored identity of the cloud account; none for a local root.
    std::optional<QByteArray> account;
    // File identity of the root folder; none when it cannot be read.
    std::optional<QString> rootIdentity;

    bool operator==(const LongRecordSubmissionContext&) const = default;

    // The current scope from the records-sync settings of `sources`:
    // scopeChanged when sync is on without a usable root path or stored
    // account identity; an error of the local root's resolution.
    static Result<LongRecordSubmissionContext> capture(
        const LongSessionRecordArchive::RecordsRootSources& sources);
};

} // namespace velmora
