#include "VelmoraTrovik/museum/model/MuseumModelStore.h"

#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"

namespace velmora {

MuseumModelStore MuseumModelStore::over(DiziRedizoStore& store)
{
    // Plain lambdas that hand back the store's own tasks: no coroutine frame
    // refers to a closure that could go away first.
    MuseumModelStore operations;
    operations.refresh = [&store](CancellationToken cancellation) { return store.refresh(cancellation); };
    operations.update = [&store](MuseumRules rules) { return store.update(std::move(rules)); };
    operations.cachedSnapshot = [&store] { return store.cachedSnapshot(); };
    operations.releaseSourceCache = [&store] { return store.releaseSourceCache(); };
    operations.loadWorkspace = [&store] { return store.loadWorkspace(); };
    operations.saveWorkspace
        = [&store](MuseumWorkspace workspace) { return store.saveWorkspace(std::move(workspace)); };
    return operations;
}

} // namespace velmora
