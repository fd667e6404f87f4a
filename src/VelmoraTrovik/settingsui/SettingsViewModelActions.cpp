#include "VelmoraTrovik/settingsui/SettingsView.h"

namespace velmora {

QString SettingsModelRemovalTarget::name(AppLanguage language) const
{
    if (const auto* variant = std::get_if<QwenAsrModelVariant>(&model))
        return displayName(*variant, language);
    if (const auto* tier = std::get_if<WhisperModelTier>(&model))
        return displayName(*tier, language);
    return std::get<QString>(model);
}

void SettingsView::setCustomOllamaModel(const QString& name)
{
    m_customOllamaModel = name;
}

void SettingsView::startModelDownload(WhisperModelTier) { }

void SettingsView::cancelWhisperPreparation() { }

void SettingsView::startQwenModelDownload(QwenAsrModelVariant) { }

void SettingsView::requestModelRemoval(ModelRemovalTarget) { }

void SettingsView::uninstallModel(ModelRemovalTarget) { }

void SettingsView::startOllamaModelPull(const QString&) { }

void SettingsView::reassignOllamaSelectionsIfNeeded(const std::optional<QString>&) { }

} // namespace velmora
