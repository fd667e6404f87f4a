#pragma once

#include "VelmoraBase/files/FileError.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <expected>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace velmora {

// Keeps one Velmora per user. The first start holds a lock beside a local
// socket in the user's private runtime folder and listens there (mode 0600,
// peers of other users refused); a later start hands its arguments to it and
// exits.
//
// Lives on the main thread; claim() blocks for at most its time-out.
class SingleInstanceGuard : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        primary, // go on starting; forwarded arguments arrive as signals
        forwarded, // exit with status 0
        forwardFailed, // another instance runs but did not take the arguments: exit with a failure status
    };

    static constexpr auto kDefaultForwardTimeout = std::chrono::milliseconds(3000);
    // Larger messages are refused unread.
    static constexpr qint64 kMaxMessageBytes = 1 << 20;

    explicit SingleInstanceGuard(QString socketPath, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // "velmora-instance.socket" in the private temporary folder
    // ($XDG_RUNTIME_DIR/velmora, else the checked per-user temporary folder).
    static std::expected<QString, FileError> defaultSocketPath();

    // Decides once per process; later calls answer the first result.
    Claim claim(const QStringList& arguments, std::chrono::milliseconds timeout = kDefaultForwardTimeout);
    bool isPrimary() const { return m_server != nullptr; }
    const QString& socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // A later start's arguments (without the program path), on the main thread.
    void argumentsReceived(const QStringList& arguments);

private:
    bool tryLock();
    void listen();
    bool forward(const QStringList& arguments, std::chrono::steady_clock::time_point deadline);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString m_socketPath;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    std::optional<Claim> m_claim;
};

} // namespace velmora
