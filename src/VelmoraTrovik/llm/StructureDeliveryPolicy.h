#pragma once

#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QString>

#include <optional>

namespace velmora {

// Which text a structured dictation delivers, and the one-line feedback after
// a model call. The feedback texts follow the current interface language.
struct StructureDeliveryPolicy {
    static QString commitText(const QString& raw, const std::optional<QString>& structured, PostDictationAction action);
    static std::optional<QString> pendingAdvice(const QString& raw, const QString& structuredOutput);
    static QString successFeedback(const QString& providerId, bool hasPendingAdvice);
    static QString failureFeedback(const QString& errorDescription);
};

} // namespace velmora
