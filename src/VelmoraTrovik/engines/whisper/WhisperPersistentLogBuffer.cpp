#include "VelmoraTrovik/engines/whisper/WhisperPersistentLogBuffer.h"

namespace velmora {

void WhisperPersistentLogBuffer::append(const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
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

} // namespace velmora
