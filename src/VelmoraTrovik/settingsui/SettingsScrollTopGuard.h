#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class QAbstractScrollArea;

namespace velmora {

// Holds a settings page's scroll area at its top for a while after each
// presentation, so the title and first card show even when layout finishing
// late, or a restored position, would move the content. For 10 s after
// arming, any vertical move of more than half a pixel away from the top is
// undone. The user's own scrolling or navigation releases the hold for the
// rest of the presentation: a wheel turn or a mouse press inside the
// viewport, or Home, End, Page Up/Down, an arrow key or Space anywhere in
// the area's window without Ctrl, Alt or Super (Shift still counts).
//
// Each time the area's window becomes active again the hold starts anew for
// another 10 s, unless the user has taken over.
//
// One application event filter, installed only while holding, and one on
// the area's window for its activation. Main thread only; the period runs
// on the given clock.
class SettingsScrollTopGuard final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kHoldingPeriod { 10 };
    static constexpr double kTolerance = 0.5;

    SettingsScrollTopGuard(QAbstractScrollArea* area, Clock& clock, QObject* parent = nullptr);
    ~SettingsScrollTopGuard() override;

    // A new token starts a new presentation: the user's earlier takeover is
    // forgotten and the 10 s start again. The same token again only re-arms
    // when the user has not taken over.
    void arm(const QString& token);
    bool isHolding() const { return m_holding; }
    bool userHasTakenScrollControl() const { return m_userHasTakenScrollControl; }
    QString lastToken() const { return m_lastToken.value_or(QString()); }

    // The vertical position at which the top of the content shows.
    static int presentationTopOrigin(const QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enforceTopIfNeeded();
    void takeUserScrollControl();
    void stopHolding();
    void watchWindow();
    void windowBecameActive();

    // None once the area has begun to go: the guard filters the
    // application's events, the area's own last ones among them.
    QAbstractScrollArea* observedArea() const;
    // A plain object, so that it is never taken for a scroll area while it goes.
    QPointer<QObject> m_area;
    QPointer<QWidget> m_watchedWindow;
    QObject* m_windowWatcher = nullptr;
    Clock& m_clock;
    std::optional<QString> m_lastToken;
    std::optional<Clock::CallId> m_expiry;
    bool m_holding = false;
    bool m_filterInstalled = false;
    bool m_isEnforcingTop = false;
    bool m_userHasTakenScrollControl = false;
};

} // namespace velmora
