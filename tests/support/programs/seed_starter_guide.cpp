// Seeds the built-in starter guide with the application's own code and dies
// at the Nth file step of the store, as a process killed in the middle of
// the seed would.
// Usage: seed_starter_guide SESSIONS_BASE STEP
// Exits 0 with "seeded" when the seed ran out of steps before the Nth, 2 when
// the seed failed.

#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/core/Clock.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

class NoRecordPresentation final : public velmora::LongSessionRecordPresentationSource {
public:
    std::optional<velmora::LongSessionRecordPresentationSnapshot> presentationSnapshot(
        const Request&) const override
    {
        return std::nullopt;
    }
    velmora::LongSessionPortableTitleProtection portableTitleProtection(
        const QString&, const QStringList&, const std::optional<QDateTime>&) const override
    {
        return {};
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: seed_starter_guide SESSIONS_BASE STEP\n");
        return 64;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const long killAt = std::strtol(argv[2], nullptr, 10);
    long steps = 0;
    velmora::GateFileManager files([] { return velmora::AppLanguage::en; });
    NoRecordPresentation records;
    const velmora::LongSessionTranscriptStore::Environment store { velmora::Clock::system(), files, records,
        [&](velmora::AtomicWriteStep) {
            if (++steps == killAt)
                std::raise(SIGKILL);
            return 0;
        } };
    const auto seeded = velmora::StarterGuideDocument::seedIfNeeded(
        velmora::AppLanguage::en, QStringLiteral("Personal"), base, store);
    if (!seeded) {
        std::fprintf(stderr, "seed failed: %d\n", seeded.error().code());
        return 2;
    }
    std::printf("seeded\n");
    return 0;
}
