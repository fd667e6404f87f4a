/*
 * Answers permission questions and opens settings pages through the functions in m_operations,
 * where one that was not supplied counts as "no". Locations start as text, pass through
 * parsedURL() and go to openURL or canOpenURL. The static desktop functions at the end fit those
 * two slots; both rely on desktopCommandFor(), so checking a location and opening it follow the
 * same rules.
 */
#include "VelmoraTrovik/app/PermissionManager.h"

#include "VelmoraBase/log/Trovlog.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace velmora {

namespace {

// Serves both as the URL scheme to recognise and as the name of the executable to look up.
const QString kControlCenterScheme = QStringLiteral("gnome-control-center");

std::optional<QUrl> parsedURL(const QString& text)
{
    // Strict mode rejects malformed text instead of repairing it. The scheme check then turns away
    // relative references: "sound" alone gives nullopt, "gnome-control-center:sound" passes.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

PermissionManager::PermissionManager(Operations operations)
    : m_operations(std::move(operations))
{
}

QStringList PermissionManager::microphoneSettingsCandidates()
{
    // The order matters, since the first location that opens wins: the sound panel, then the
    // settings program with no panel named.
    return {QStringLiteral("gnome-control-center:sound"), QStringLiteral("gnome-control-center:")};
}

QStringList PermissionManager::speechRecognitionSettingsCandidates()
{
    // With an empty list canOpenAnyOf() returns false and openSettingsURLCandidates() does
    // nothing.
    return {};
}

QStringList PermissionManager::inputMonitoringSettingsCandidates()
{
    return {};
}

QStringList PermissionManager::accessibilitySettingsCandidates()
{
    return {QStringLiteral("gnome-control-center:universal-access"), QStringLiteral("gnome-control-center:")};
}

PermissionManager::MicrophoneAuthorizationState PermissionManager::microphoneAuthorizationState() const
{
    const bool reachable = m_operations.audioServerReachable && m_operations.audioServerReachable();
    return reachable ? MicrophoneAuthorizationState::authorized : MicrophoneAuthorizationState::denied;
}

bool PermissionManager::isAccessibilityBusEnabled() const
{
    return m_operations.accessibilityBusEnabled && m_operations.accessibilityBusEnabled();
}

void PermissionManager::logCurrentPermissionStatus(bool promptIfNeeded) const
{
    Q_UNUSED(promptIfNeeded);
    const bool accessibility = isAccessibilityBusEnabled();
    const bool inputMonitoring = m_operations.inputMonitoringAvailable && m_operations.inputMonitoringAvailable();
    TROVLOG_INFO(Trovlog::general(), "PermissionManager: accessibility=%{bool}d xinput2=%{bool}d",
        accessibility, inputMonitoring);
}

void PermissionManager::openSettingsURLCandidates(const QStringList& candidates) const
{
    for (const QString& candidate : candidates) {
        const std::optional<QUrl> url = parsedURL(candidate);
        if (!url)
            continue;
        // A location that fails to open leads on to the next one. When none opens, the call ends
        // without telling the caller.
        if (m_operations.openURL && m_operations.openURL(*url))
            return;
    }
}

void PermissionManager::openSettingsURLPublic(const QString& text) const
{
    if (const std::optional<QUrl> url = parsedURL(text); url && m_operations.openURL)
        m_operations.openURL(*url);
}

void PermissionManager::openAccessibilitySettings() const
{
    openSettingsURLCandidates(accessibilitySettingsCandidates());
}

namespace {

// The arguments stay a list up to the process start, so no shell splits or interprets them.
struct DesktopCommand {
    QString program;
    QStringList arguments;
};

// The program that would open `url` on this desktop, with its arguments; none
// when the program is not installed or the location is not one it takes.
std::optional<DesktopCommand> desktopCommandFor(const QUrl& url)
{
    if (url.scheme() == kControlCenterScheme) {
        // Only a panel name goes on the command line, never an option.
        static const QRegularExpression panelName(QStringLiteral("^([a-z0-9][a-z0-9-]*)?$"));
        // For "gnome-control-center:sound" the path is "sound". An empty path is accepted too,
        // while "gnome-control-center:-v" is refused for its leading hyphen.
        const QString panel = url.path();
        if (!panelName.match(panel).hasMatch())
            return std::nullopt;
        // PATH is searched at each call, so a program installed while the application runs is
        // found.
        const QString program = QStandardPaths::findExecutable(kControlCenterScheme);
        if (program.isEmpty())
            return std::nullopt;
        return DesktopCommand { program, panel.isEmpty() ? QStringList {} : QStringList { panel } };
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return std::nullopt;
    // The whole URL becomes one percent-encoded argument, so a space in it arrives as %20.
    return DesktopCommand { program, { url.toString(QUrl::FullyEncoded) } };
}

} // namespace

bool PermissionManager::canOpenAnyOf(const QStringList& candidates) const
{
    if (!m_operations.canOpenURL)
        return false;
    // Only asks and launches nothing; one openable location is enough, and unparsable texts are
    // passed over.
    for (const QString& candidate : candidates) {
        if (const std::optional<QUrl> url = parsedURL(candidate); url && m_operations.canOpenURL(*url))
            return true;
    }
    return false;
}

bool PermissionManager::desktopCanOpen(const QUrl& url)
{
    // True means a program was found, not that it will start or show the page.
    return desktopCommandFor(url).has_value();
}

bool PermissionManager::openWithDesktop(const QUrl& url)
{
    const std::optional<DesktopCommand> command = desktopCommandFor(url);
    if (!command) {
        TROVLOG_INFO(Trovlog::general(), "PermissionManager: no program opens %{public}s",
            url.toString(QUrl::FullyEncoded));
        return false;
    }
    // The detached process outlives this call and its exit code is not seen, so true only says
    // that the program started.
    const bool started = QProcess::startDetached(command->program, command->arguments);
    if (!started)
        TROVLOG_ERROR(Trovlog::general(), "PermissionManager: could not start %{public}s", command->program);
    return started;
}

} // namespace velmora
