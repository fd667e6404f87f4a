#pragma once

#include "VelmoraTrovik/llm/StructureInference.h"
#include "VelmoraTrovik/llm/StructureResult.h"

#include <QString>

#include <mutex>
#include <optional>

namespace velmora {

// What the structure pipeline reported for one request, written from the
// pipeline's own tasks and collected on the main thread after the call.
class ShortStructureResponseCapture {
public:
    struct Response {
        QString text; // raw provider output, untouched
        std::optional<QString> finishReason;
        std::optional<StructureDiagnostics> diagnostics;

        bool operator==(const Response&) const = default;
    };

    // A later response replaces an earlier one.
    void recordResponse(
        const QString& text, const std::optional<QString>& finishReason, const std::optional<StructureDiagnostics>& diagnostics)
    {
        std::lock_guard lock(m_lock);
        m_response = Response{text, finishReason, diagnostics};
    }

    void recordPhase(const StructurePhaseSnapshot& snapshot)
    {
        std::lock_guard lock(m_lock);
        m_lastPhase = snapshot;
        if (snapshot.phase == StructureInferencePhase::loadingOrStarting)
            m_sent = true;
    }

    // Whether the request reached its provider; one that gave up while it
    // waited for the lane never did.
    bool sent() const
    {
        std::lock_guard lock(m_lock);
        return m_sent;
    }

    std::optional<StructurePhaseSnapshot> lastPhase() const
    {
        std::lock_guard lock(m_lock);
        return m_lastPhase;
    }

    // Hands the response over once.
    std::optional<Response> takeResponse()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_response, std::nullopt);
    }

private:
    mutable std::mutex m_lock;
    std::optional<Response> m_response;
    std::optional<StructurePhaseSnapshot> m_lastPhase;
    bool m_sent = false;
};

} // namespace velmora
