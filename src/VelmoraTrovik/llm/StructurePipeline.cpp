#include "VelmoraTrovik/llm/StructurePipeline.h"

#include "VelmoraTrovik/llm/StructureError.h"

namespace velmora {

// The plain pipeline has no provider to reach.
QCoro::Task<Result<StructureResult>> StructurePipeline::run(RunArguments)
{
    co_return std::unexpected(Error(StructureError::providerUnavailable(QStringLiteral("structure provider"))));
}

} // namespace velmora
