#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Shared between the registry and every delivery in flight, so a delivery
// queued before removal can see that it must not run.
struct ObserverSlot {
    explicit ObserverSlot(NotificationCenter::Callback fn) : callback(std::move(fn)) { }
    std::atomic<bool> active { true };
    const NotificationCenter::Callback callback;
};

} // namespace

struct NotificationCenter::State {
    struct Observer {
        QString name;
        QPointer<QObject> receiver;
        std::shared_ptr<ObserverSlot> slot;
        QMetaObject::Connection receiverDestroyed;
    };

    mutable std::mutex mutex;
    quint64 nextId = 1;
    // Ordered by id, so observers of one name are called in registration order.
    std::map<QString, std::map<quint64, Observer>> byName;
    std::map<quint64, QString> nameOfId;

    void remove(quint64 id)
    {
        QMetaObject::Connection connection;
        {
            std::lock_guard lock(mutex);
            const auto nameIt = nameOfId.find(id);
            if (nameIt == nameOfId.end())
                return;
            auto listIt = byName.find(nameIt->second);
            auto& list = listIt->second;
            const auto it = list.find(id);
            it->second.slot->active = false;
            connection = it->second.receiverDestroyed;
            list.erase(it);
            if (list.empty())
                byName.erase(listIt);
            nameOfId.erase(nameIt);
        }
        // Outside our lock: disconnecting takes the receiver's signal lock.
        QObject::disconnect(connection);
    }
};

namespace {

std::atomic<NotificationCenter*> processCenter { nullptr };

} // namespace

NotificationCenter& NotificationCenter::shared()
{
    NotificationCenter* center = processCenter.load(std::memory_order_acquire);
    if (!center)
        qFatal("NotificationCenter: the application has not set the process's center");
    return *center;
}

bool NotificationCenter::hasShared()
{
    return processCenter.load(std::memory_order_acquire) != nullptr;
}

void NotificationCenter::setShared(NotificationCenter* center)
{
    processCenter.store(center, std::memory_order_release);
}

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) { }

NotificationCenter::~NotificationCenter()
{
    std::vector<QMetaObject::Connection> connections;
    {
        std::lock_guard lock(m_state->mutex);
        for (auto& [name, list] : m_state->byName) {
            for (auto& [id, observer] : list) {
                observer.slot->active = false;
                connections.push_back(observer.receiverDestroyed);
            }
        }
        m_state->byName.clear();
        m_state->nameOfId.clear();
    }
    for (const auto& connection : connections)
        QObject::disconnect(connection);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    const Notification notification { name, userInfo };
    std::vector<std::pair<QPointer<QObject>, std::shared_ptr<ObserverSlot>>> direct;
    {
        // Held while queueing: a receiver being destroyed on another thread
        // blocks in its destroyed() handler on this lock, so its QObject part
        // stays valid until the queued call is posted, and ~QObject then
        // discards that call.
        std::lock_guard lock(m_state->mutex);
        const auto listIt = m_state->byName.find(name);
        if (listIt == m_state->byName.end())
            return;
        QThread* const current = QThread::currentThread();
        for (const auto& [id, observer] : listIt->second) {
            QObject* receiver = observer.receiver.data();
            if (!receiver)
                continue;
            if (receiver->thread() == current) {
                direct.emplace_back(observer.receiver, observer.slot);
                continue;
            }
            QMetaObject::invokeMethod(
                receiver,
                [slot = observer.slot, notification] {
                    if (slot->active)
                        slot->callback(notification);
                },
                Qt::QueuedConnection);
        }
    }
    // Called without the lock so callbacks may post, add or remove observers.
    // An earlier callback may have destroyed a later receiver or removed it.
    for (const auto& [receiver, slot] : direct) {
        if (receiver && slot->active)
            slot->callback(notification);
    }
}

NotificationObservation NotificationCenter::addObserver(
    const QString& name, QObject* receiver, Callback callback)
{
    Q_ASSERT(receiver && callback);
    if (!receiver || !callback)
        return {};

    quint64 id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        id = m_state->nextId++;
        m_state->nameOfId.emplace(id, name);
        m_state->byName[name].emplace(
            id, State::Observer { name, receiver, std::make_shared<ObserverSlot>(std::move(callback)), {} });
    }
    // A receiver that dies removes its observer even while the handle lives.
    std::weak_ptr<State> weak = m_state;
    QMetaObject::Connection connection = QObject::connect(receiver, &QObject::destroyed, [weak, id] {
        if (const auto state = weak.lock())
            state->remove(id);
    });
    {
        std::lock_guard lock(m_state->mutex);
        const auto nameIt = m_state->nameOfId.find(id);
        if (nameIt != m_state->nameOfId.end()) {
            m_state->byName[name][id].receiverDestroyed = connection;
            connection = {};
        }
    }
    // Removed in between (the receiver died on its own thread): nothing to keep.
    if (connection)
        QObject::disconnect(connection);
    return NotificationObservation(m_state, id);
}

int NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard lock(m_state->mutex);
    const auto listIt = m_state->byName.find(name);
    if (listIt == m_state->byName.end())
        return 0;
    int count = 0;
    for (const auto& [id, observer] : listIt->second) {
        if (observer.receiver)
            ++count;
    }
    return count;
}

NotificationObservation::NotificationObservation(std::weak_ptr<NotificationCenter::State> state, quint64 id)
    : m_state(std::move(state)), m_id(id)
{
}

NotificationObservation::~NotificationObservation()
{
    reset();
}

NotificationObservation::NotificationObservation(NotificationObservation&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void NotificationObservation::reset()
{
    if (const auto state = m_state.lock())
        state->remove(m_id);
    m_state.reset();
    m_id = 0;
}

bool NotificationObservation::isActive() const
{
    const auto state = m_state.lock();
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    return state->nameOfId.contains(m_id);
}

} // namespace velmora
