#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QTimeZone>

namespace velmora::test {

// The long-session screen's environment over `settings` and `clock`: texts
// in the interface language of `settings`, dates read in a fixed zone so
// they do not depend on the machine; the history reads its sessions through
// `store` when given.
inline LongSessionViewModel::Environment longSessionScreenEnvironment(
    AppSettings& settings, Clock& clock, const LongSessionStoreEnvironment* store = nullptr)
{
    LongSessionViewModel::Environment environment { settings.defaults(), settings,
        [appSettings = &settings] { return appSettings->appLanguage(); }, clock,
        QTimeZone(QByteArrayLiteral("Asia/Shanghai")), QStringLiteral("en_US_POSIX") };
    environment.store = store;
    return environment;
}

} // namespace velmora::test
