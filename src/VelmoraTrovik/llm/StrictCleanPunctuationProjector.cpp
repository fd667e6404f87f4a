#include "VelmoraTrovik/llm/StrictCleanPunctuationProjector.h"

namespace velmora {

// Without an alignment nothing is transferred: the source stays as it is and
// the caller keeps its own verdict.
StrictCleanPunctuationProjector::Result StrictCleanPunctuationProjector::project(const QString& source, const QString&)
{
    Result result;
    result.text = source;
    return result;
}

} // namespace velmora
