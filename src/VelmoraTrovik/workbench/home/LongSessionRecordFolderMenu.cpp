/*
 * Fills the record folder menu from scratch: the default entry if the settings show it, the named
 * folders, then an entry that starts creating a new one. Picking a folder goes to the home actions
 * and then to the caller's callback, while the last entry only changes the shared view state.
 */
#include "VelmoraTrovik/workbench/home/LongSessionRecordFolderMenu.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QMenu>
#include <QPointer>

namespace velmora {

void rebuildRecordFolderMenu(QMenu& menu, const AppSettings& settings, LongSessionHomeActions& actions,
    LongSessionWorkbenchState& state, AppLanguage language, const QWidget& owner, std::function<void()> chosen)
{
    // Deletes the menu's own actions along with their connections, so repeated calls do not pile
    // up entries.
    menu.clear();
    const QString selection = actions.resolvedRecordFolderSelection();
    const QStringList names = actions.recordFolderNames();
    // The handlers outlive this call, so they hold guarded pointers and do nothing once the object
    // is gone.
    QPointer<LongSessionHomeActions> weakActions(&actions);
    // Captures by reference and must stay local; the handler inside copies what it needs. An empty
    // name stands for the default folder.
    const auto addFolder = [&](const QString& name) {
        QAction* item = menu.addAction(LongSessionFolderLabels::folderPickerTitle(settings, name, language));
        item->setCheckable(true);
        item->setChecked(name == selection);
        item->setData(name);
        QObject::connect(item, &QAction::triggered, &menu, [weakActions, name, chosen] {
            if (!weakActions)
                return;
            weakActions->chooseRecordFolder(name);
            if (chosen)
                chosen();
        });
    };
    const bool showsDefault = LongSessionSettings(settings.defaults()).showsDefaultRecordFolder();
    if (showsDefault)
        addFolder(QString());
    // The separator appears only between two groups that both exist.
    if (!names.isEmpty()) {
        if (showsDefault)
            menu.addSeparator();
        for (const QString& name : names)
            addFolder(name);
    }
    menu.addSeparator();
    QAction* create = menu.addAction(VLSymbols::pixmap(QStringLiteral("folder.badge.plus"),
                                         VLColor::vlTextSecondary().resolve(&owner), 14, owner.devicePixelRatioF()),
        LongSessionHomeTexts::newRecordFolder(language));
    create->setObjectName(QStringLiteral("long-session-new-record-folder"));
    QPointer<LongSessionWorkbenchState> weakState(&state);
    QObject::connect(create, &QAction::triggered, &menu, [weakState] {
        if (!weakState)
            return;
        // One update sets both fields, so creation opens with an empty draft.
        weakState->update([](LongSessionWorkbenchState::Fields& f) {
            f.recordFolderDraft.clear();
            f.isCreatingRecordFolder = true;
        });
    });
}

} // namespace velmora
