#pragma once

#include "VelmoraTrovik/museum/graph/MuseumWorkspace.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velmora {

class DiziRedizoStore;

// What the museum model asks of the museum store. Every operation crosses to
// the store's executor and resumes on the caller's thread; the record lets
// tests stand in a store that fails or holds on purpose.
struct MuseumModelStore {
    std::function<QCoro::Task<Result<MuseumSnapshot>>(CancellationToken)> refresh;
    std::function<QCoro::Task<Result<MuseumSnapshot>>(MuseumRules)> update;
    std::function<QCoro::Task<std::optional<MuseumSnapshot>>()> cachedSnapshot;
    std::function<QCoro::Task<void>()> releaseSourceCache;
    std::function<QCoro::Task<MuseumWorkspace>()> loadWorkspace;
    std::function<QCoro::Task<Result<void>>(MuseumWorkspace)> saveWorkspace;

    // The operations of the real store, which must outlive the record.
    static MuseumModelStore over(DiziRedizoStore& store);
};

} // namespace velmora
