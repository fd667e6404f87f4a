#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

namespace velmora {

namespace detail {

template <class F> QCoro::Task<> driveSpawnedTask(TaskHandle handle, F work)
{
    struct Ending {
        TaskHandle handle;
        ~Ending() { handle.markFinished(); }
    } ending { handle };
    co_await work(handle.token());
}

} // namespace detail

// Starts `work` (callable as QCoro::Task<>(CancellationToken)) from the
// application's event loop as a task of its own and gives its handle at once.
// The callable lives in the driving frame until the work ends; the handle is
// marked finished on every way out. The work starts on a later turn even when
// it was cancelled before it: a work that waits for the one before it keeps
// the order of what waits for it only by running. So a work that reads an
// object whose end cancels it checks its token (or a guard) before anything
// else.
template <class F> TaskHandle spawnTask(F work)
{
    TaskHandle handle;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handle, work]() mutable { (void)detail::driveSpawnedTask(handle, std::move(work)); },
        Qt::QueuedConnection);
    return handle;
}

} // namespace velmora
