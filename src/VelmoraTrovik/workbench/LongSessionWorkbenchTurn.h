#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace velmora {

// One run of a window controller's comparison on the next event-loop turn,
// however often this turn asks for it: values that change together in a
// turn are seen together, as they stand once the turn's changes are done.
// Asked in the order the controllers' signals fire, the runs of one turn
// follow that order. Owned by its context, which the queued run needs.
class LongSessionWorkbenchTurn final {
public:
    LongSessionWorkbenchTurn(QObject* context, std::function<void()> run)
        : m_context(context), m_run(std::move(run))
    {
    }

    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_scheduled = false;
                m_run();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* m_context;
    std::function<void()> m_run;
    bool m_scheduled = false;
};

} // namespace velmora
