#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class HotkeyToast;

// The application's one transient notice: shows a HotkeyToast near the
// bottom of the screen for at least a second, replacing the one shown.
// Never takes the keyboard focus. Lives on the main thread.
class HotkeyToastPresenter final : public QObject {
    Q_OBJECT

public:
    // The notices are set in the faces of `interfaceLanguage` (required), asked
    // for each notice; `compositing` decides whether their corners can be
    // see-through.
    HotkeyToastPresenter(Clock& clock, LanguageProvider interfaceLanguage, VLCompositing compositing = {},
        QObject* parent = nullptr);
    ~HotkeyToastPresenter() override;

    void present(const QString& text, double durationSeconds);
    // The notice on screen, if any.
    HotkeyToast* current() const;
    void dismiss();

private:
    Clock& m_clock;
    LanguageProvider m_interfaceLanguage;
    VLCompositing m_compositing;
    QPointer<HotkeyToast> m_window;
    std::optional<Clock::CallId> m_dismissCall;
};

} // namespace velmora
