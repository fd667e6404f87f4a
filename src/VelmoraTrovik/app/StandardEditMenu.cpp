#include "VelmoraTrovik/app/StandardEditMenu.h"

#include "VelmoraTrovik/app/AppTexts.h"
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
    QString (*title)(AppLanguage);
};

const std::array<Command, 6> kCommands { {
    { "undo", Qt::CTRL | Qt::Key_Z, &AppTexts::undo },
    { "redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, &AppTexts::redo },
    { "cut", Qt::CTRL | Qt::Key_X, &AppTexts::cut },
    { "copy", Qt::CTRL | Qt::Key_C, &AppTexts::copy },
    { "paste", Qt::CTRL | Qt::Key_V, &AppTexts::paste },
    { "selectAll", Qt::CTRL | Qt::Key_A, &AppTexts::selectAll },
} };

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
    const QString editTitle = AppTexts::edit(language);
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
        action->setText(command.title(language));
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
