#pragma once

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <QString>
#include <QStringList>

namespace velmora {

// Which prompt a model call used: the caller's version tag and a digest of
// the tag, the system prompt and the mode's user prompt template. The user's
// text is not part of it; a provenance line covers that with its input digest.
struct LongSessionPromptFingerprint {
    QString version;
    QString sha256;

    bool operator==(const LongSessionPromptFingerprint&) const = default;

    static LongSessionPromptFingerprint make(
        const QString& version, const QString& systemPrompt, const QString& userPromptTemplate)
    {
        return { version,
            LongSessionStableSHA256::framedHexDigest(
                QStringLiteral("Velmora.LongSessionPromptFingerprint.v1"),
                QStringList { version, systemPrompt, userPromptTemplate }) };
    }
};

} // namespace velmora
