#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;

namespace velmora {

// One posted notification: its "Velmora.<Event>" name and the user info.
struct Notification {
    QString name;
    QVariantMap userInfo;

    bool operator==(const Notification&) const = default;
};

class NotificationObservation;

// In-process announcements between components that do not hold each other.
//
// Observers register for one exact name with a receiver object. A post is
// delivered on the receiver's thread: directly, before post() returns, when
// the poster runs on that thread; queued to the receiver's event loop
// otherwise. Observers on one thread see notifications in the order they
// were posted from any one thread.
//
// An observer lives as long as its NotificationObservation handle and its
// receiver: once either is gone the callback is not called again, including
// deliveries already queued. (A callback already running on another thread
// when the handle is dropped there may still finish.)
//
// Every member is safe to call from any thread.
class NotificationCenter final {
public:
    using Callback = std::function<void(const Notification&)>;

    // The process's center, which the application sets once at start-up; the
    // "Velmora." notifications go through it. Set before it is asked for.
    static NotificationCenter& shared();
    // Whether a process's center is set: tools and tests that build no
    // application have none.
    static bool hasShared();
    // Sets the process's center, or clears it with null. The application sets
    // the center it owns at start-up and clears it before destroying it.
    static void setShared(NotificationCenter* center);

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void post(const QString& name, const QVariantMap& userInfo = {});

    // `receiver` must not be null; it decides the thread the callback runs on
    // and ends the observation when it is destroyed.
    [[nodiscard]] NotificationObservation addObserver(
        const QString& name, QObject* receiver, Callback callback);

    // How many observers are registered for `name` whose receivers still live.
    int observerCount(const QString& name) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Keeps one observer registered; destroying or resetting it removes the
// observer. Move-only. May outlive its center.
class NotificationObservation final {
public:
    NotificationObservation() = default;
    ~NotificationObservation();
    NotificationObservation(NotificationObservation&& other) noexcept;
    NotificationObservation& operator=(NotificationObservation&& other) noexcept;
    NotificationObservation(const NotificationObservation&) = delete;
    NotificationObservation& operator=(const NotificationObservation&) = delete;

    // Removes the observer now; does nothing when already removed.
    void reset();
    // True until reset, moved from, or the receiver was destroyed.
    bool isActive() const;

private:
    friend class NotificationCenter;
    NotificationObservation(std::weak_ptr<NotificationCenter::State> state, quint64 id);

    std::weak_ptr<NotificationCenter::State> m_state;
    quint64 m_id = 0;
};

} // namespace velmora
