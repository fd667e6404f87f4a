// The text cleanup page: the local model catalog block.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include <QWidget>

namespace velmora {

const QStringList& SettingsView::supportedStructureOllamaModels()
{
    static const QStringList models;
    return models;
}

QString SettingsView::structureOllamaDisplayTitle(const QString& name, AppLanguage)
{
    return name;
}

QStringList SettingsView::visibleOtherOllamaModels(
    const QStringList& otherInstalled, const QString&, const QStringList&, OllamaModelAvailability)
{
    return otherInstalled;
}

QWidget* SettingsView::structureOllamaModelCatalog(VLBinding<QString>, const QString&, AppLanguage)
{
    ++m_structureCatalogBlocks;
    return new QWidget;
}

QWidget* SettingsView::ollamaStructureModelRow(const QString&, const VLBinding<QString>&, bool, AppLanguage)
{
    return new QWidget;
}

void SettingsView::refreshStructureOllamaCatalog() { }

} // namespace velmora
