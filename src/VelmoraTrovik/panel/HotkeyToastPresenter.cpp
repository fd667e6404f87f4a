/*
 * Keeps at most one toast on screen and takes it away when its time is up. Presenting first clears
 * the previous toast together with its pending call, then shows the new one and schedules its
 * removal.
 */
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/panel/HotkeyToast.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace velmora {

namespace {

constexpr double kMinimumToastSeconds = 1.0;

} // namespace

HotkeyToastPresenter::HotkeyToastPresenter(
    Clock& clock, LanguageProvider interfaceLanguage, VLCompositing compositing, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_interfaceLanguage(std::move(interfaceLanguage))
    , m_compositing(std::move(compositing))
{
}

HotkeyToastPresenter::~HotkeyToastPresenter()
{
    dismiss();
}

HotkeyToast* HotkeyToastPresenter::current() const
{
    return m_window.data();
}

void HotkeyToastPresenter::dismiss()
{
    // Cancelled along with the window, so an earlier toast's call does not linger after its toast
    // is gone.
    if (m_dismissCall) {
        m_clock.cancel(*m_dismissCall);
        m_dismissCall.reset();
    }
    if (HotkeyToast* toast = m_window.data()) {
        // Hidden at once, while the deletion waits for the event loop, so events still in progress
        // for the window do not meet a deleted object.
        toast->hide();
        toast->deleteLater();
    }
    m_window.clear();
}

void HotkeyToastPresenter::present(const QString& text, double durationSeconds)
{
    dismiss();

    auto* toast = new HotkeyToast(text, m_interfaceLanguage(), m_compositing);
    std::optional<QRect> available;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    // Positioned before it is shown, so it does not appear elsewhere first.
    toast->setGeometry(HotkeyToast::panelGeometry(toast->size(), available));
    toast->show();
    m_window = toast;

    QPointer<HotkeyToastPresenter> self(this);
    QPointer<HotkeyToast> shown(toast);
    // A duration of 0.2 becomes 1, while 3 stays 3.
    const double seconds = std::max(durationSeconds, kMinimumToastSeconds);
    m_dismissCall = m_clock.callAfter(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), this,
        [self, shown] {
            // A notice that was replaced meanwhile is not this one's to remove.
            if (!self || !shown || self->m_window != shown)
                return;
            // This call has run, so its id is forgotten; a later dismiss then has nothing to
            // cancel.
            self->m_dismissCall.reset();
            shown->hide();
            shown->deleteLater();
            self->m_window.clear();
        });
}

} // namespace velmora
