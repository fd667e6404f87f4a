#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QString>

#include <optional>

namespace velmora {

// Which text a structured dictation delivers, and the one-line feedback after
// a model call. The feedback texts are in the language given.
struct StructureDeliveryPolicy {
    static QString commitText(const QString& raw, const std::optional<QString>& structured, PostDictationAction action);
    static std::optional<QString> pendingAdvice(const QString& raw, const QString& structuredOutput);
    static QString successFeedback(const QString& providerId, bool hasPendingAdvice, AppLanguage language);
    static QString failureFeedback(const QString& errorDescription, AppLanguage language);
};

} // namespace velmora
