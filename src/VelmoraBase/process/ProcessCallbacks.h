#pragma once

#include <QByteArray>

#include <functional>

class QObject;

namespace velmora {

struct ProcessResult;

// Optional observers of a running child. With a `context`, every callback
// runs on the context's thread, in the order the output arrived, and none runs
// once the context is destroyed. Without one they run on the supervisor's own
// I/O thread and must return quickly and never wait for another thread.
struct ProcessCallbacks {
    // Each piece of output as it is read.
    std::function<void(const QByteArray&)> onStandardOutput;
    std::function<void(const QByteArray&)> onStandardError;
    // Each complete line without its "\n" (or "\r\n"); an unfinished last
    // line is passed on when the child ends.
    std::function<void(const QByteArray&)> onStandardOutputLine;
    std::function<void(const QByteArray&)> onStandardErrorLine;
    // Once, after every output callback.
    std::function<void(const ProcessResult&)> onFinished;
    QObject* context = nullptr;
};

} // namespace velmora
