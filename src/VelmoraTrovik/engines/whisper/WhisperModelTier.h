#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The Whisper model sizes the application can download, smallest first.
enum class WhisperModelTier { small, medium, largeV3Turbo, largeV3 };

inline constexpr std::array<WhisperModelTier, 4> kAllWhisperModelTiers{
    WhisperModelTier::small, WhisperModelTier::medium, WhisperModelTier::largeV3Turbo,
    WhisperModelTier::largeV3};

// Raw values "small", "medium", "largeV3Turbo", "largeV3".
QString toString(WhisperModelTier tier);
// Exact, case-sensitive match of a raw value.
std::optional<WhisperModelTier> whisperModelTierFromString(const QString& raw);

} // namespace velmora
