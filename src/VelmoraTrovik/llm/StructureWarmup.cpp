#include "VelmoraTrovik/llm/StructureWarmup.h"

#include <mutex>
#include <set>

namespace velmora {

namespace {

std::mutex& warmupMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<QUuid>& recognitionHolds()
{
    static std::set<QUuid> holds;
    return holds;
}

} // namespace

StructureWarmup::RecognitionHold::RecognitionHold() : id(QUuid::createUuid())
{
    std::lock_guard lock(warmupMutex());
    recognitionHolds().insert(id);
}

StructureWarmup::RecognitionHold::~RecognitionHold()
{
    std::lock_guard lock(warmupMutex());
    recognitionHolds().erase(id);
}

bool StructureWarmup::hasRecognitionHolds()
{
    std::lock_guard lock(warmupMutex());
    return !recognitionHolds().empty();
}

} // namespace velmora
