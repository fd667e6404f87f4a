/*
 * Wraps Qt's tray icon as a status item and offers one process-wide tray that makes such items and
 * takes them away.
 */
#include "VelmoraTrovik/app/StatusBar.h"

#include <QSystemTrayIcon>

namespace velmora {

namespace {

class SystemTrayItem final : public StatusItem {
public:
    bool hasButton() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    QIcon icon() const override { return m_tray.icon(); }
    void setIcon(const QIcon& icon) override { m_tray.setIcon(icon); }
    void setToolTip(const QString& text) override { m_tray.setToolTip(text); }
    bool isVisible() const override { return m_tray.isVisible(); }
    void setVisible(bool visible) override { m_tray.setVisible(visible); }
    void setMenu(QMenu* menu) override { m_tray.setContextMenu(menu); }

private:
    QSystemTrayIcon m_tray;
};

class SystemTray final : public StatusBar {
public:
    std::shared_ptr<StatusItem> makeItem() override { return std::make_shared<SystemTrayItem>(); }
    void removeItem(StatusItem& item) override
    {
        // The menu is detached before hiding, as its owner may delete it later. The item object
        // itself lives on while someone holds its shared pointer.
        item.setMenu(nullptr);
        item.setVisible(false);
    }
};

} // namespace

StatusBar& StatusBar::system()
{
    // Built on the first call and returned on each later one, so comparing bars by address works.
    static SystemTray tray;
    return tray;
}

} // namespace velmora
