// The live capture's part of the session state: the input's last levels.

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

namespace velmora {

void LongSessionSessionModel::appendInputLevel(float level)
{
    m_inputLevel = level;
    QList<float> levels = m_inputLevels;
    levels.append(level);
    if (levels.size() > kInputLevelSampleCount)
        levels.remove(0, levels.size() - kInputLevelSampleCount);
    setInputLevelSamples(std::move(levels));
}

} // namespace velmora
