#pragma once

#include <QObject>
#include <QRect>

#include <optional>

namespace velmora {

// Owns the application's windows: the short-dictation panel, its onboarding
// card and the workbench. Windows are created on first use and only hidden
// afterwards. Main thread only.
class WindowRouter : public QObject {
    Q_OBJECT

public:
    explicit WindowRouter(QObject* parent = nullptr);
    ~WindowRouter() override;

    // Shows the short-dictation panel without activating the application,
    // at the bottom centre of the screen chosen from `preferredWindowBounds`.
    virtual void showMainWindow(bool activatingApp, std::optional<QRect> preferredWindowBounds = std::nullopt);
    // Hides the short-dictation panel and its onboarding card.
    virtual void closeMainWindow();
};

} // namespace velmora
