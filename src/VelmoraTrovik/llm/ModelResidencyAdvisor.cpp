#include "VelmoraTrovik/llm/ModelResidencyAdvisor.h"

#include <QDirIterator>
#include <QFileInfo>

#include <cmath>

namespace velmora {

std::optional<quint64> ModelResidencyAdvisor::estimatedPeakResidentBytes(
    const QString& modelDirectory, double peakFactor)
{
    const QFileInfo root(modelDirectory);
    if (!root.isDir() || !root.isReadable())
        return std::nullopt;
    quint64 total = 0;
    QDirIterator it(modelDirectory, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += static_cast<quint64>(std::max<qint64>(0, it.fileInfo().size()));
    }
    const double scaled = static_cast<double>(total) * (std::isfinite(peakFactor) ? std::max(peakFactor, 0.0) : 0.0);
    return static_cast<quint64>(std::llround(scaled));
}

} // namespace velmora
