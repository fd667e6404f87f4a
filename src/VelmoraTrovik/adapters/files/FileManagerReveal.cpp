#include "VelmoraTrovik/adapters/files/FileManagerReveal.h"

#include "VelmoraBase/log/Trovlog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace velmora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

bool showItems(const QString& folder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Activatable services count too: asking only for registered names would
    // skip a file manager that is installed but not running yet.
    const auto activatable = bus.interface()->activatableServiceNames();
    const bool known = bus.interface()->isServiceRegistered(kService).value()
        || (activatable.isValid() && activatable.value().contains(kService));
    if (!known)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/FileManager1"), kService, QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(folder).toString() } << QString();
    // Not waited for: a file manager that starts slowly must not hold the caller.
    return bus.send(call);
}

} // namespace

void FileManagerReveal::reveal(const QString& folder)
{
    if (folder.isEmpty())
        return;
    if (showItems(folder))
        return;
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), { folder }))
        TROVLOG_ERROR(
            Trovlog::general, "FileManagerReveal: neither the file manager service nor xdg-open ran");
}

std::function<void(const QString& folder)> FileManagerReveal::operation()
{
    return [](const QString& folder) { reveal(folder); };
}

} // namespace velmora
