#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QDir>

namespace velmora {

LongSessionViewModel::LongSessionViewModel(QString historyBaseDirectory, QObject* parent)
    : QObject(parent), m_historyBaseDirectory(std::move(historyBaseDirectory))
{
}

void LongSessionViewModel::setPhase(LongSessionPhase phase)
{
    m_phase = phase;
    ++m_insightDisplayVersion;
    Q_EMIT changed();
}

bool LongSessionViewModel::isLiveActive() const
{
    return m_phase == LongSessionPhase::recording || m_phase == LongSessionPhase::paused
        || m_phase == LongSessionPhase::draining;
}

void LongSessionViewModel::setActiveSessionDirectory(std::optional<QString> directory)
{
    assign(m_activeSessionDirectory, std::move(directory));
}

bool LongSessionViewModel::isActiveSessionDirectory(const QString& directory) const
{
    return m_activeSessionDirectory
        && QDir::cleanPath(*m_activeSessionDirectory) == QDir::cleanPath(directory);
}

void LongSessionViewModel::refreshStatusDetail(AppLanguage)
{
    assign(m_statusDetail, m_errorMessage.value_or(QString()));
}

} // namespace velmora
