/*
 * Swaps in a static message handler that appends to the one live capture, found through a shared
 * pointer because Qt's handler is a plain function without an object. Captures must therefore not
 * overlap. Messages are not passed on to the previous handler meanwhile.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace velmora::test {

// Collects every log message while it lives (from any thread).
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard lock(mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        std::lock_guard lock(mutex());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }

    QStringList messages() const
    {
        std::lock_guard lock(mutex());
        return m_messages;
    }
    bool contains(const QString& fragment) const { return count(fragment) > 0; }
    qsizetype count(const QString& fragment) const
    {
        std::lock_guard lock(mutex());
        qsizetype n = 0;
        // Counts messages, not occurrences: one message holding the fragment twice adds 1.
        for (const QString& m : m_messages)
            n += m.contains(fragment) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard lock(mutex());
        // A call already under way on another thread may get the lock only after the destructor
        // has cleared the pointer; its message is dropped.
        if (current())
            current()->m_messages.push_back(message);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static LogCapture*& current()
    {
        static LogCapture* c = nullptr;
        return c;
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

} // namespace velmora::test
