#include "VelmoraTrovik/app/SingleInstanceGuard.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDataStream>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Message: magic, a 32-bit big-endian length, then the arguments as a
// QDataStream QStringList. The answer is one byte.
constexpr char kMagic[4] = {'V', 'L', 'M', 'I'};
constexpr qint64 kHeaderBytes = 8;
constexpr char kAccepted = 1;
constexpr auto kRetryPause = std::chrono::milliseconds(20);

bool peerIsSameUser(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
        != 0)
        return false;
    return credentials.uid == ::getuid();
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<qint64>(0, left.count()));
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    // The lock goes with the descriptor; the socket file stays for the next
    // primary to replace.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::expected<QString, FileError> SingleInstanceGuard::defaultSocketPath()
{
    const auto folder = AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder();
    if (!folder)
        return std::unexpected(folder.error());
    return *folder + QStringLiteral("/velmora-instance.socket");
}

bool SingleInstanceGuard::tryLock()
{
    if (m_lockFd < 0) {
        const QByteArray lockPath = QFile::encodeName(m_socketPath + QStringLiteral(".lock"));
        m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd < 0)
            return false;
    }
    return ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0;
}

SingleInstanceGuard::Claim SingleInstanceGuard::claim(const QStringList& arguments, std::chrono::milliseconds timeout)
{
    if (m_claim)
        return *m_claim;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Whoever holds the lock is the primary; an instance that died let
        // go of it, so its socket file is stale and may be replaced.
        if (tryLock()) {
            listen();
            m_claim = Claim::primary;
            return *m_claim;
        }
        if (m_lockFd < 0) {
            TROVLOG_ERROR(Trovlog::general(), "SingleInstanceGuard: lock unavailable errno=%{public}d", errno);
            m_claim = Claim::forwardFailed;
            return *m_claim;
        }
        if (forward(arguments, deadline)) {
            m_claim = Claim::forwarded;
            return *m_claim;
        }
        if (std::chrono::steady_clock::now() + kRetryPause >= deadline)
            break;
        // The primary may still be starting and not listen yet.
        QThread::msleep(static_cast<unsigned long>(kRetryPause.count()));
    }
    TROVLOG_ERROR(Trovlog::general(), "SingleInstanceGuard: running instance did not take the arguments");
    m_claim = Claim::forwardFailed;
    return *m_claim;
}

void SingleInstanceGuard::listen()
{
    QLocalServer::removeServer(m_socketPath);
    auto* server = new QLocalServer();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        TROVLOG_ERROR(Trovlog::general(), "SingleInstanceGuard: cannot listen: %{public}s", server->errorString());
        delete server;
        return;
    }
    ::chmod(QFile::encodeName(m_socketPath).constData(), 0600);
    m_server = server;
    QObject::connect(m_server, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
}

bool SingleInstanceGuard::forward(const QStringList& arguments, std::chrono::steady_clock::time_point deadline)
{
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_4);
        stream << arguments;
    }
    QByteArray message(kMagic, sizeof(kMagic));
    const quint32 length = static_cast<quint32>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        message.append(static_cast<char>((length >> shift) & 0xff));
    message.append(payload);

    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return false;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAccepted;
}

void SingleInstanceGuard::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (!peerIsSameUser(*socket)) {
            TROVLOG_WARNING(Trovlog::general(), "SingleInstanceGuard: refused a connection of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readFrom(socket);
    }
}

void SingleInstanceGuard::readFrom(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < kHeaderBytes)
        return;
    const QByteArray header = socket->peek(kHeaderBytes);
    if (!header.startsWith(QByteArray(kMagic, sizeof(kMagic)))) {
        socket->abort();
        return;
    }
    quint32 length = 0;
    for (int i = 4; i < 8; ++i)
        length = (length << 8) | static_cast<quint8>(header[i]);
    if (length > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < kHeaderBytes + length)
        return;
    socket->skip(kHeaderBytes);
    const QByteArray payload = socket->read(length);
    QStringList arguments;
    QDataStream stream(payload);
    stream.setVersion(QDataStream::Qt_6_4);
    stream >> arguments;
    if (stream.status() != QDataStream::Ok) {
        socket->abort();
        return;
    }
    socket->write(&kAccepted, 1);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT argumentsReceived(arguments);
}

} // namespace velmora
