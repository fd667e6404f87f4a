#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QUrl;

namespace velmora {

class Clock;

// Reads the desktop's counterparts of the privacy permissions, logs them and
// opens the matching page of the desktop's settings. It never prompts: the
// Linux desktop has no permission dialogs for these.
//
//  - microphone: granted while the PulseAudio (or PipeWire pulse) server
//    answers, denied otherwise; never undetermined;
//  - speech recognition: the platform recogniser does not exist here, so it
//    is neither granted nor undetermined;
//  - accessibility: the AT-SPI bus is switched on;
//  - input monitoring: the X server offers XInput2.
//
// Main thread only; every call asks the system afresh.
class PermissionManager {
public:
    enum class MicrophoneAuthorizationState { authorized, denied, notDetermined };

    // Posted (on the main thread) after the user answered a permission
    // request; observers re-read every state.
    static inline const QString permissionsDidChangeNotification = QStringLiteral("Velmora.PermissionsDidChange");

    struct Operations {
        std::function<bool()> audioServerReachable;
        std::function<bool()> accessibilityBusEnabled;
        std::function<bool()> inputMonitoringAvailable;
        // Opens one settings location or link; true when a program took it.
        std::function<bool(const QUrl&)> openURL;
        // Whether a program that takes the location is installed; without
        // it no location counts as openable.
        std::function<bool(const QUrl&)> canOpenURL;
    };

    explicit PermissionManager(Operations operations);

    // libpulse, AT-SPI, XCB and the desktop's settings program / xdg-open.
    static Operations systemOperations(Clock& clock);

    // Settings locations for each permission, tried in order. A location is
    // "gnome-control-center:<panel>" (the panel may be empty) or any URL
    // xdg-open takes. Speech recognition and input monitoring have no page
    // that could change them.
    static QStringList microphoneSettingsCandidates();
    static QStringList speechRecognitionSettingsCandidates();
    static QStringList inputMonitoringSettingsCandidates();
    static QStringList accessibilitySettingsCandidates();

    MicrophoneAuthorizationState microphoneAuthorizationState() const;
    // Whether the accessibility bus is on; false without the operation.
    bool isAccessibilityBusEnabled() const;
    bool hasSpeechRecognitionPermission() const { return false; }
    bool isSpeechRecognitionNotDetermined() const { return false; }
    // `promptIfNeeded` is accepted for the callers' sake; nothing prompts.
    void logCurrentPermissionStatus(bool promptIfNeeded) const;
    // Stops at the first location that opens; texts that are not URLs are
    // skipped.
    void openSettingsURLCandidates(const QStringList& candidates) const;
    void openSettingsURLPublic(const QString& url) const;
    void openAccessibilitySettings() const;

    // Whether some candidate location has a program that would open it.
    bool canOpenAnyOf(const QStringList& candidates) const;

    // The system way of opening one location (see systemOperations()).
    static bool openWithDesktop(const QUrl& url);
    // Whether openWithDesktop() finds a program for the location.
    static bool desktopCanOpen(const QUrl& url);

private:
    Operations m_operations;
};

} // namespace velmora
