#pragma once

#include <QString>

namespace velmora {

// A glossary configuration bound to the versions that produced it.
struct ContextualCorrectionSession {
    QString policyVersion;
    QString lexiconDigest;
    // Digest of the frozen correction snapshot.
    QString digest;

    bool operator==(const ContextualCorrectionSession&) const = default;
};

} // namespace velmora
