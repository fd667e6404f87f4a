#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QUrl>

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
// The settings label, e.g. "large-v3-turbo · recommended".
QString displayName(WhisperModelTier tier, AppLanguage language);
// Name of the model file in the models folder and in both download addresses.
QString fileName(WhisperModelTier tier);
// The download's size as the model lists show it, e.g. "~1.6 GB".
QString downloadSizeText(WhisperModelTier tier);
// Primary download address, pinned to one revision of the model repository.
QUrl huggingFaceUrl(WhisperModelTier tier);
// Same path and revision on the hub's mirror; the bytes are expected to be identical.
QUrl mirrorUrl(WhisperModelTier tier);

// The model hub, its mirror and the owner of the whisper.cpp model repository
// when the settings name none.
QString defaultWhisperModelHubHost(); // "huggingface.co"
QString defaultWhisperModelMirrorHost(); // "hf-mirror.com"
QString defaultWhisperModelRepositoryOwner(); // "ggerganov"

// The same addresses on a configured host and owner. The host is a host name
// or IPv4 address, optionally followed by ":" and a port; the owner is one
// path segment. Any other value, the empty one included, gives no address: a setting can never point the path somewhere else, and a mistyped
// one is reported rather than silently replaced by the public hub.
std::optional<QUrl> whisperModelUrl(WhisperModelTier tier, const QString& host, const QString& owner);

} // namespace velmora
