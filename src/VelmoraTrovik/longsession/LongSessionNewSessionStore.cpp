// The application's new sessions: each in a new folder below the history
// folder, named by a new identity.

#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/hash/UuidText.h"

#include <QDir>
#include <QUuid>

namespace velmora {

namespace {

class NewSessionFolders final : public LongSessionNewSessionStore {
public:
    explicit NewSessionFolders(const LongSessionTranscriptStore::Environment& environment)
        : m_environment(environment)
    {
    }
    // A temporary would bind to this overload and fail to compile, because the object keeps only a
    // reference to its environment.
    explicit NewSessionFolders(const LongSessionTranscriptStore::Environment&& environment) = delete;
    LongSessionTranscriptStore make(const QString& historyBaseDirectory) override
    {
        // Each call draws a random identity, so two calls with the same base folder give two
        // different paths; joining the path touches no disk.
        return LongSessionTranscriptStore(
            QDir(historyBaseDirectory).filePath(UuidText::format(QUuid::createUuid())), m_environment);
    }
    bool followsSettings() const override { return true; }

private:
    const LongSessionTranscriptStore::Environment& m_environment;
};

} // namespace

// The returned object refers to `environment` without owning it, so the caller keeps it alive for
// as long as the object is used.
std::shared_ptr<LongSessionNewSessionStore> LongSessionNewSessionStore::inNewFolders(
    const LongSessionTranscriptStore::Environment& environment)
{
    return std::make_shared<NewSessionFolders>(environment);
}

} // namespace velmora
