#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QString>

#include <variant>

namespace velmora {

// The local model a removal names: a Qwen build, a Whisper tier or an Ollama
// model by name.
struct SettingsModelRemovalTarget {
    std::variant<QwenAsrModelVariant, WhisperModelTier, QString> model;

    static SettingsModelRemovalTarget qwen(QwenAsrModelVariant variant) { return { variant }; }
    static SettingsModelRemovalTarget whisper(WhisperModelTier tier) { return { tier }; }
    static SettingsModelRemovalTarget ollama(QString name) { return { std::move(name) }; }

    // The model's display name in an interface language.
    QString name(AppLanguage language) const;

    bool operator==(const SettingsModelRemovalTarget&) const = default;
};

} // namespace velmora
