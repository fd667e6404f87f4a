#pragma once

#include <memory>

namespace velmora {

struct AppServices;
class AppSettings;
class Clock;
class DiziRedizoStore;

// The idea museum's store, built once and handed to the museum's model and
// its insight backfill. Main thread only.
namespace MuseumAssembly {

struct Museum {
    Museum();
    ~Museum();
    Museum(Museum&&) noexcept;
    Museum& operator=(Museum&&) noexcept;

    std::unique_ptr<DiziRedizoStore> store;
};

// `app`, `clock` and `appSettings` outlive what this returns.
Museum assemble(AppServices& app, Clock& clock, AppSettings& appSettings);

} // namespace MuseumAssembly

} // namespace velmora
