#include "VelmoraTrovik/settings/SettingsL10n.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

namespace velmora::SettingsL10n {

AppLanguage currentAppLanguage()
{
    if (const auto stored = UserDefaults::standard().string(QStringLiteral("appLanguage"))) {
        if (const auto language = appLanguageFromString(*stored))
            return *language;
    }
    return appLanguageFromPreferredLanguages(systemPreferredLanguages());
}

} // namespace velmora::SettingsL10n
