#include "VelmoraTrovik/app/StandardEditMenu.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

#include <array>

namespace velmora {

namespace {

struct Command {
    const char* slot;
    QKeyCombination key;
    const char* zhCN;
    const char* zhTW;
    const char* en;
};

const std::array<Command, 6> kCommands {{
    {"undo", Qt::CTRL | Qt::Key_Z, "撤销", "還原", "Undo"},
    {"redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "重做", "重做", "Redo"},
    {"cut", Qt::CTRL | Qt::Key_X, "剪切", "剪下", "Cut"},
    {"copy", Qt::CTRL | Qt::Key_C, "拷贝", "拷貝", "Copy"},
    {"paste", Qt::CTRL | Qt::Key_V, "粘贴", "貼上", "Paste"},
    {"selectAll", Qt::CTRL | Qt::Key_A, "全选", "全選", "Select All"},
}};

bool isEditCommand(const QAction* action)
{
    const QString slot = action->property(StandardEditMenu::kCommandProperty).toString();
    for (const Command& command : kCommands) {
        if (slot == QLatin1String(command.slot))
            return true;
    }
    return false;
}

QAction* findEditItem(QMenuBar* menuBar)
{
    for (QAction* item : menuBar->actions()) {
        QMenu* submenu = item->menu();
        if (!submenu)
            continue;
        for (const QAction* entry : submenu->actions()) {
            if (isEditCommand(entry))
                return item;
        }
    }
    return nullptr;
}

} // namespace

QMenu* StandardEditMenu::installStandardEditMenuIfNeeded(QMainWindow* window)
{
    auto* menuBar = qobject_cast<QMenuBar*>(window->menuWidget());
    if (!menuBar) {
        menuBar = new QMenuBar(window);
        menuBar->setObjectName(QStringLiteral("Main"));
        window->setMenuBar(menuBar);
    }
    return installStandardEditMenu(menuBar, SettingsL10n::currentAppLanguage());
}

QMenu* StandardEditMenu::installStandardEditMenu(QMenuBar* menuBar, AppLanguage language)
{
    const QString editTitle = localizedLiteral(language, "编辑", "編輯", "Edit");
    QAction* item = findEditItem(menuBar);
    QMenu* submenu = item ? item->menu() : nullptr;
    if (!submenu) {
        submenu = new QMenu(editTitle, menuBar);
        item = menuBar->addMenu(submenu);
    }
    item->setText(editTitle);
    submenu->setTitle(editTitle);

    for (const Command& command : kCommands) {
        const QString slot = QString::fromLatin1(command.slot);
        QAction* action = nullptr;
        for (QAction* entry : submenu->actions()) {
            if (entry->property(kCommandProperty).toString() == slot) {
                action = entry;
                break;
            }
        }
        if (!action) {
            action = new QAction(submenu);
            action->setProperty(kCommandProperty, slot);
            QObject::connect(action, &QAction::triggered, action, [slot] { sendToFocusWidget(slot); });
            submenu->addAction(action);
        }
        action->setText(localizedLiteral(language, command.zhCN, command.zhTW, command.en));
        action->setShortcut(QKeySequence(command.key));
    }
    return submenu;
}

bool StandardEditMenu::sendToFocusWidget(const QString& slot)
{
    QWidget* widget = QApplication::focusWidget();
    if (!widget)
        return false;
    const QByteArray signature = QMetaObject::normalizedSignature((slot + QStringLiteral("()")).toLatin1().constData());
    if (widget->metaObject()->indexOfSlot(signature.constData()) < 0)
        return false;
    return QMetaObject::invokeMethod(widget, slot.toLatin1().constData());
}

} // namespace velmora
