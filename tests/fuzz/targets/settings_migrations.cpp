// The launch migrations over a "defaults.json" an older build, a hand edit
// or another machine left: they run to the end whatever the stored values
// are, and running them again changes nothing.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>

using velmora::fuzz::require;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

VELMORA_FUZZ_TARGET(settings_migrations, velmora::fuzz::Needs::coreApplication)
{
    // A file that does not decode is set aside beside it: each input starts
    // in an empty folder.
    const QString folder = velmora::fuzz::scratchPath(QStringLiteral("settings"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/defaults.json");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(input.data(), input.size());
    }
    const QStringList languages { QStringLiteral("zh-Hans-CN"), QStringLiteral("en-US") };
    {
        velmora::UserDefaults defaults(path, velmora::Clock::system());
        velmora::AppSettings::registerLaunchDefaults(defaults, languages);
    }
    const QByteArray migrated = contents(path);
    {
        velmora::UserDefaults defaults(path, velmora::Clock::system());
        velmora::AppSettings::registerLaunchDefaults(defaults, languages);
    }
    require(contents(path) == migrated, "the migrations change nothing when run again");
}
