// The XDG autostart entry as the desktop, the user or another program left
// it: the switch reads it as on or off, never anything else, and turning it
// on writes an entry that reads as on and whose Exec line is one line
// however the executable's path is named. The first input byte is the
// length of that path, the next bytes the path, the rest the entry.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/app/XdgAutostartLaunchAtLoginService.h"

#include <QDir>
#include <QFile>

using Service = velmora::XdgAutostartLaunchAtLoginService;
using Status = velmora::LaunchAtLoginServiceStatus;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(autostart_file)
{
    if (input.isEmpty())
        return;
    const qsizetype pathLength
        = std::min<qsizetype>(static_cast<unsigned char>(input.front()), input.size() - 1);
    const QString executable = QString::fromUtf8(input.sliced(1, pathLength));
    const QByteArrayView entry = input.sliced(1 + pathLength);

    const QString folder = velmora::fuzz::scratchPath(QStringLiteral("autostart"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/velmora.desktop");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(entry.data(), entry.size()) != entry.size())
        return;
    file.close();

    Service service(path, executable);
    const Status status = service.status();
    require(status == Status::enabled || status == Status::notRegistered, "an entry is on or off");

    if (const auto line = Service::execLine(executable)) {
        for (const QChar c : *line)
            require(c.unicode() >= 0x20 && c.unicode() != 0x7F, "an Exec value holds no control character");
        const auto written = Service::desktopEntry(executable);
        require(written.has_value(), "a path with an Exec line has an entry");
        require(written->count("\nExec=") + written->startsWith("Exec=") == 1, "an entry has one Exec line");
    }
    if (service.registerLoginItem()) {
        require(service.status() == Status::enabled, "an entry written on reads as on");
        require(service.unregisterLoginItem().has_value(), "an entry written on can be removed");
        require(service.status() == Status::notRegistered, "a removed entry reads as off");
    }
}
