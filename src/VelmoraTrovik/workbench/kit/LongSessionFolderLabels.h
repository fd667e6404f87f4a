#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

class AppSettings;

// How a record folder is named on the home, the history and the pickers.
namespace LongSessionFolderLabels {

// The folder's one-emoji icon: its profile's, else its name's default.
QString folderIcon(const AppSettings& settings, const QString& folder);
// The folder's title; the default-folder title for the empty name.
QString folderTitle(const QString& folder, AppLanguage language);
// Icon, a blank and title.
QString folderPickerTitle(const AppSettings& settings, const QString& folder, AppLanguage language);

} // namespace LongSessionFolderLabels

} // namespace velmora
