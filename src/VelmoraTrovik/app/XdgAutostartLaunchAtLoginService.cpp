/*
 * Turns starting at login on and off through one desktop entry file in the user's autostart
 * folder. Registering builds the entry text from the executable's path and replaces the file, and
 * unregistering deletes it. The status is read from the file each time and never cached, so edits
 * made by other programs are seen.
 */
#include "VelmoraTrovik/app/XdgAutostartLaunchAtLoginService.h"

#include "VelmoraBase/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace velmora {

namespace {

// The domain is shared by every error here; the code beside it tells the causes apart.
const QString kDomain = QStringLiteral("Velmora.XdgAutostart");

} // namespace

XdgAutostartLaunchAtLoginService::XdgAutostartLaunchAtLoginService(QString entryPath, QString executablePath)
    : m_entryPath(std::move(entryPath))
    , m_executablePath(std::move(executablePath))
{
}

QString XdgAutostartLaunchAtLoginService::defaultEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/velmora.desktop");
}

// Gives nullopt for a path that is not absolute or holds a control character. As an example,
// /opt/a$b% first becomes /opt/a\$b%, is put in quotes, and ends as "/opt/a\\$b%%"
// --launched-at-login.
std::optional<QString> XdgAutostartLaunchAtLoginService::execLine(const QString& executablePath)
{
    if (!executablePath.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // A line break in the path would end the Exec line early and let the rest be read as a
    // separate line of the entry.
    for (const QChar c : executablePath) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    // The program is always quoted. Inside quotes ", `, $ and \ take a
    // backslash; then the value's own escaping doubles every backslash, and
    // "%" is doubled so it is not read as a field code.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    QString value = QStringLiteral("\"") + quoted + QStringLiteral("\"");
    // This must follow the quoting, so that the backslashes added there are doubled too. One
    // backslash in the path becomes two in the loop and four here.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value + QStringLiteral(" --launched-at-login");
}

std::optional<QByteArray> XdgAutostartLaunchAtLoginService::desktopEntry(const QString& executablePath)
{
    const std::optional<QString> exec = execLine(executablePath);
    if (!exec)
        return std::nullopt;
    // A single arg() call does not scan the inserted text again, so percent signs from the path
    // are not taken for place markers.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Velmora\n"
                                         "Comment=Start Velmora when you log in\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(*exec);
    return entry.toUtf8();
}

// A file that cannot be opened counts as not registered. One that opens counts as enabled unless a
// key in its main group turns it off.
LaunchAtLoginServiceStatus XdgAutostartLaunchAtLoginService::status() const
{
    QFile file(m_entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return LaunchAtLoginServiceStatus::notRegistered;
    bool inMainGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Keys under any other group header, such as "[Desktop Action New]", are skipped until
            // the main group's header appears.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // Either key is enough to switch the entry off, and the values are compared with case.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return LaunchAtLoginServiceStatus::notRegistered;
    }
    return LaunchAtLoginServiceStatus::enabled;
}

// The text is built before the disk is touched, so an unusable path leaves an existing entry as it
// was. The whole file is replaced, which also drops a Hidden key or a disabled flag set earlier.
std::expected<void, LaunchAtLoginServiceError> XdgAutostartLaunchAtLoginService::registerLoginItem()
{
    const std::optional<QByteArray> entry = desktopEntry(m_executablePath);
    if (!entry)
        return std::unexpected(LaunchAtLoginServiceError {kDomain, kExecutableUnusable});
    // The autostart folder may not exist yet; mkpath() also succeeds when it does.
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()))
        return std::unexpected(LaunchAtLoginServiceError {kDomain, kEntryUnwritable});
    AtomicWriteOptions options;
    // The owner may read and write the entry, everyone else may only read it.
    options.mode = 0644;
    if (!AtomicFile::replace(m_entryPath, *entry, options))
        return std::unexpected(LaunchAtLoginServiceError {kDomain, kEntryUnwritable});
    return {};
}

std::expected<void, LaunchAtLoginServiceError> XdgAutostartLaunchAtLoginService::unregisterLoginItem()
{
    // An entry that is already gone counts as success, so unregistering twice is fine. errno is
    // read within the same condition, before the temporary holding the encoded name is destroyed.
    if (::unlink(QFile::encodeName(m_entryPath).constData()) != 0 && errno != ENOENT)
        return std::unexpected(LaunchAtLoginServiceError {kDomain, kEntryNotRemovable});
    return {};
}

} // namespace velmora
