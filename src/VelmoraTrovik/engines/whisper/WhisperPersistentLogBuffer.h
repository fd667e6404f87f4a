#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace velmora {

// The latest output of one whisper-server, standard output and standard error
// interleaved as they arrived. Positions count every byte ever appended, so a
// request can read just what the server wrote while it ran. It counts the
// progress lines among them, the one sign that the server moves on with a
// decode. Thread-safe: the pipe readers append while requests read.
class WhisperPersistentLogBuffer {
public:
    static constexpr qsizetype kLimit = 65536;

    void append(const QByteArray& data);
    // Everything held, decoded as UTF-8 with invalid sequences replaced.
    QString string() const;
    // What was written after `offset` (a former totalByteCount), as far as it
    // is still held.
    QString string(qint64 offset) const;
    qint64 totalByteCount() const;
    // The whisper.cpp progress lines (WhisperDecodeLimits::isProgressLine)
    // appended so far, complete ones only.
    qint64 progressLineCount() const;

private:
    mutable std::mutex m_mutex;
    QByteArray m_data;
    qint64 m_totalByteCount = 0;
    // The line still open at the end of what was appended, as far as a
    // progress line could still be one.
    QByteArray m_openLine;
    bool m_openLineTooLong = false;
    qint64 m_progressLineCount = 0;
};

} // namespace velmora
