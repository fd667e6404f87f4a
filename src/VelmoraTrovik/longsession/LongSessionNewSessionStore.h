#pragma once

#include <QString>

#include <memory>

namespace velmora {

struct LongSessionTranscriptStore;
struct LongSessionStoreEnvironment;

// Where the store of a fresh session lies.
class LongSessionNewSessionStore {
public:
    virtual ~LongSessionNewSessionStore() = default;
    // The store of a fresh session below `historyBaseDirectory`; nothing is
    // created yet.
    virtual LongSessionTranscriptStore make(const QString& historyBaseDirectory) = 0;
    // True for the application's own stores: a live recording into one needs
    // the engine the settings select, and files into the configured record
    // folder. A store a test places needs neither.
    virtual bool followsSettings() const = 0;

    // The application's: a new folder named by a new identity.
    static std::shared_ptr<LongSessionNewSessionStore> inNewFolders(
        const LongSessionStoreEnvironment& environment);
};

} // namespace velmora
