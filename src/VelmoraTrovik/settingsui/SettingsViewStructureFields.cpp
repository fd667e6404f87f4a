// The text cleanup page: the online connection rows of both scopes, the
// long-recording block and the "Connection & advanced" fields.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include <QWidget>

namespace velmora {

QWidget* SettingsView::structureCloudFields(AppLanguage)
{
    return new QWidget;
}

QWidget* SettingsView::structureCloudConnectionFields(AppLanguage)
{
    return new QWidget;
}

QWidget* SettingsView::longSessionStructureFields(AppLanguage, bool)
{
    return new QWidget;
}

QWidget* SettingsView::longSessionStructureCloudConnectionFields(AppLanguage)
{
    return new QWidget;
}

QWidget* SettingsView::cloudModelPicker(VLBinding<QString>, const QString&)
{
    return new QWidget;
}

QWidget* SettingsView::structureAdvancedFields(AppLanguage)
{
    return new QWidget;
}

void SettingsView::sanitizeStructureLocalHTTPBaseURLIfNeeded() { }

} // namespace velmora
