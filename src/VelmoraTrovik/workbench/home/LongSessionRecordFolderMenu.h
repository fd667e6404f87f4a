#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <functional>

class QMenu;
class QWidget;

namespace velmora {

class AppSettings;
class LongSessionHomeActions;
class LongSessionWorkbenchState;

// The menu of the home dialogs' "Save to" row: the default record folder
// while it shows, the named folders, and the item that starts a new folder.
// The chosen folder is ticked; choosing one stores it through the home
// page's actions and then runs `chosen`. `owner` gives the colours of the
// new-folder symbol. Main thread only.
void rebuildRecordFolderMenu(QMenu& menu, const AppSettings& settings, LongSessionHomeActions& actions,
    LongSessionWorkbenchState& state, AppLanguage language, const QWidget& owner, std::function<void()> chosen);

} // namespace velmora
