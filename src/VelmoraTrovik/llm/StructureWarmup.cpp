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

QString errorDomain(const StructureWarmup::Suppressed&)
{
    return QStringLiteral("Velmora.StructureWarmup.Suppressed");
}

int errorCode(const StructureWarmup::Suppressed& error)
{
    return static_cast<int>(error.kind);
}

// Never shown: a suppressed warm-up has no one to tell.
QString errorMessage(const StructureWarmup::Suppressed&, AppLanguage)
{
    return QStringLiteral("invalidated");
}

bool errorIsCancellation(const StructureWarmup::Suppressed&)
{
    return true;
}

bool StructureWarmup::hasRecognitionHolds()
{
    std::lock_guard lock(warmupMutex());
    return !recognitionHolds().empty();
}

} // namespace velmora
