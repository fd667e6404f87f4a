#include "VelmoraTrovik/engines/whisper/WhisperPersistentLogBuffer.h"

#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"

namespace velmora {

namespace {
// Longer than any progress line: a longer one is some other output.
constexpr qsizetype kLongestProgressLine = 256;
} // namespace

void WhisperPersistentLogBuffer::append(const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    for (qsizetype from = 0; from < data.size();) {
        const qsizetype end = data.indexOf('\n', from);
        const QByteArrayView piece = QByteArrayView(data).sliced(from, (end < 0 ? data.size() : end) - from);
        m_openLineTooLong = m_openLineTooLong || m_openLine.size() + piece.size() > kLongestProgressLine;
        if (!m_openLineTooLong)
            m_openLine += piece;
        if (end < 0)
            break;
        if (!m_openLineTooLong && WhisperDecodeLimits::isProgressLine(m_openLine))
            ++m_progressLineCount;
        m_openLine.clear();
        m_openLineTooLong = false;
        from = end + 1;
    }
    m_data.append(data);
    m_totalByteCount += data.size();
    if (m_data.size() > kLimit)
        m_data.remove(0, m_data.size() - kLimit);
}

QString WhisperPersistentLogBuffer::string() const
{
    std::lock_guard lock(m_mutex);
    return QString::fromUtf8(m_data);
}

QString WhisperPersistentLogBuffer::string(qint64 offset) const
{
    std::lock_guard lock(m_mutex);
    const qint64 dropped = m_totalByteCount - m_data.size();
    const qint64 start = std::max<qint64>(0, offset - dropped);
    if (start >= m_data.size())
        return {};
    return QString::fromUtf8(m_data.mid(start));
}

qint64 WhisperPersistentLogBuffer::totalByteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_totalByteCount;
}

qint64 WhisperPersistentLogBuffer::progressLineCount() const
{
    std::lock_guard lock(m_mutex);
    return m_progressLineCount;
}

} // namespace velmora
