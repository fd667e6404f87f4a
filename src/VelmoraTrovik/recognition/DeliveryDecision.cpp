/*
 * Converts the delivery enums to and from their raw strings. Each enum has one table that serves
 * both directions, so a name written by toString() is read back as the same value.
 */
#include "VelmoraTrovik/recognition/DeliveryDecision.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

// Renaming a string here makes records written with the old name unreadable to
// deliverySourceFromString(). A new enumerator needs a row and a larger array size, or toString()
// answers with a null string for it.
constexpr std::array<std::pair<DeliverySource, const char*>, 4> kSources { {
    { DeliverySource::selectedModel, "selectedModel" },
    { DeliverySource::appleFinal, "appleFinal" },
    { DeliverySource::appleLatestPartial, "appleLatestPartial" },
    { DeliverySource::none, "none" },
} };

constexpr std::array<std::pair<DeliveryDecisionReason, const char*>, 6> kReasons { {
    { DeliveryDecisionReason::selectedModelCompleted, "selectedModelCompleted" },
    { DeliveryDecisionReason::selectedModelEmpty, "selectedModelEmpty" },
    { DeliveryDecisionReason::selectedModelFailed, "selectedModelFailed" },
    { DeliveryDecisionReason::selectedModelTimedOut, "selectedModelTimedOut" },
    { DeliveryDecisionReason::rawWaitExpired, "rawWaitExpired" },
    { DeliveryDecisionReason::silentCapture, "silentCapture" },
} };

template <class E, size_t N> QString rawOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [v, raw] : table) {
        if (v == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

// An unknown string gives no value, which differs from a match on the last source row: "none"
// parses to DeliverySource::none, while "None" gives nullopt.
template <class E, size_t N>
std::optional<E> parse(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    for (const auto& [v, text] : table) {
        if (raw == QLatin1String(text))
            return v;
    }
    return std::nullopt;
}

} // namespace

QString toString(DeliverySource source)
{
    return rawOf(kSources, source);
}
std::optional<DeliverySource> deliverySourceFromString(const QString& raw)
{
    return parse(kSources, raw);
}
QString toString(DeliveryDecisionReason reason)
{
    return rawOf(kReasons, reason);
}
std::optional<DeliveryDecisionReason> deliveryDecisionReasonFromString(const QString& raw)
{
    return parse(kReasons, raw);
}

} // namespace velmora
