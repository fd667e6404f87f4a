#pragma once

#include <QIcon>
#include <QString>

#include <memory>

class QMenu;

namespace velmora {

// One item in the desktop's status area (the system tray).
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // False when the desktop has nowhere to show the item.
    virtual bool hasButton() const = 0;
    virtual QIcon icon() const = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    // The item does not own the menu.
    virtual void setMenu(QMenu* menu) = 0;
};

// Where status items live. Compared by identity.
class StatusBar {
public:
    virtual ~StatusBar() = default;

    virtual std::shared_ptr<StatusItem> makeItem() = 0;
    virtual void removeItem(StatusItem& item) = 0;

    // The desktop's system tray (QSystemTrayIcon). Main thread only.
    static StatusBar& system();
};

} // namespace velmora
