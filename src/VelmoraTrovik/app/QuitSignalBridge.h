#pragma once

#include <QObject>

#include <vector>

class QSocketNotifier;

namespace velmora {

// Turns SIGTERM and SIGINT into a Qt signal on the thread that created the
// bridge. The signal handler only writes the signal number into a pipe
// (the one thing that is safe there); a socket notifier on the read end
// emits quitRequested() from the event loop.
//
// One bridge at a time: a second one fails to install. Destroying the
// bridge restores the handlers that were there before.
class QuitSignalBridge final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignalBridge(QObject* parent = nullptr);
    ~QuitSignalBridge() override;

    // Installs the handlers; false when another bridge holds them or the
    // pipe or a handler could not be set up.
    bool install(const std::vector<int>& signals = defaultSignals());
    bool isInstalled() const { return m_installed; }

    static std::vector<int> defaultSignals();

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    void readPending();
    void uninstall();

    bool m_installed = false;
    int m_readFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    struct Saved;
    std::vector<Saved>* m_saved = nullptr;
};

} // namespace velmora
