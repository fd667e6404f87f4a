#pragma once

#include "VelmoraTrovik/correction/ContextualASRCorrection.h"

#include <QString>

#include <optional>

namespace velmora {

// Where a delivered dictation's text came from. The raw values are written
// into the diagnostic sample records.
enum class DeliverySource { selectedModel, appleFinal, appleLatestPartial, none };

QString toString(DeliverySource source);
// Exact, case-sensitive.
std::optional<DeliverySource> deliverySourceFromString(const QString& raw);

// Why that source was chosen.
enum class DeliveryDecisionReason {
    selectedModelCompleted,
    selectedModelEmpty,
    selectedModelFailed,
    selectedModelTimedOut,
    rawWaitExpired,
    silentCapture
};

QString toString(DeliveryDecisionReason reason);
// Exact, case-sensitive.
std::optional<DeliveryDecisionReason> deliveryDecisionReasonFromString(const QString& raw);

// The record of one delivered dictation.
struct DeliveryDecision {
    DeliverySource source = DeliverySource::none;
    DeliveryDecisionReason reason = DeliveryDecisionReason::selectedModelCompleted;
    // After correction and cleanup.
    QString text;
    // The source's text in the recognition language's script, before
    // correction and cleanup.
    QString originalText;
    std::optional<ContextualASRCorrection::Result> contextualCorrection;

    bool operator==(const DeliveryDecision&) const = default;
};

} // namespace velmora
