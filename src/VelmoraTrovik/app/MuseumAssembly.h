#pragma once

#include <functional>
#include <memory>

class QUrl;
class QWidget;

namespace velmora {

struct AppServices;
class AppSettings;
class Clock;
class DiziRedizoStore;
class MuseumInsightBackfillCoordinator;
class MuseumInsightBackfillService;
class MuseumThinkingChainCoordinator;
class VLSystemAppearance;
class WordTagger;
namespace LongSessionAssembly {
struct Store;
struct LongSession;
} // namespace LongSessionAssembly
namespace RecordsAssembly {
struct Records;
}

// The idea museum's long-lived services, built once: its store, handed to
// the museum's model and its insight backfill, and the thinking-chain
// coordinator over the application's structure pipeline with its archive in
// the museum's folder. Main thread only.
namespace MuseumAssembly {

// Destroyed in the reverse order of the members.
struct Museum {
    Museum();
    ~Museum();
    Museum(Museum&&) noexcept;
    Museum& operator=(Museum&&) noexcept;

    std::unique_ptr<DiziRedizoStore> store;
    // Reads the nouns of seed viewpoints for the chains.
    std::unique_ptr<WordTagger> tagger;
    // Handed to the museum page, which starts every chain run through it.
    std::unique_ptr<MuseumThinkingChainCoordinator> chains;
    // Whether a live long session captures now: chain runs are refused, and
    // stop at their next step, while it does.
    std::function<bool()> isLiveCapture;
    // The insight backfill over the store and the post-meeting analysis,
    // and its one coordinator, handed to every museum model.
    std::unique_ptr<MuseumInsightBackfillService> backfill;
    std::unique_ptr<MuseumInsightBackfillCoordinator> backfillCoordinator;
};

// Every argument outlives what this returns.
Museum assemble(AppServices& app, Clock& clock, AppSettings& settings,
    const LongSessionAssembly::Store& longSession, const RecordsAssembly::Records& records,
    const LongSessionAssembly::LongSession& analysis);

// How the workbench home builds the idea museum page each time it opens it:
// given whether a live capture runs and how to leave the museum, a new page
// (its caller takes it over) over the museum's store, backfill and chains,
// in the interface language of that moment, refreshing while shown, with
// record files opened through xdg-open when they lie in the records root or
// the long-session folder, and long-session records through `onOpenRecord`,
// given their session directory.
using PageFactory = std::function<QWidget*(std::function<bool()> isLiveCaptureActive,
    std::function<void()> onClose, std::function<void(const QUrl& sessionDirectory)> onOpenRecord)>;

// Every argument outlives the factory.
PageFactory pageFactory(
    Museum& museum, AppServices& app, Clock& clock, AppSettings& settings, VLSystemAppearance& appearance);

} // namespace MuseumAssembly

} // namespace velmora
