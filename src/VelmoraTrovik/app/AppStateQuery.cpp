/*
 * Serves the application's state on a local socket: each accepted client gets one line of compact
 * JSON and is disconnected, with no request read from it.
 */
#include "VelmoraTrovik/app/AppStateQuery.h"

#include "VelmoraBase/log/Trovlog.h"

#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// The kernel supplies these credentials, not the client. If they cannot be had, the peer counts as
// another user.
bool peerIsSameUser(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(
            static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
        != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

AppStateQuery::AppStateQuery(
    const QString& socketPath, std::function<QJsonObject()> snapshot, QObject* parent)
    : QObject(parent), m_snapshot(std::move(snapshot))
{
    Q_ASSERT(m_snapshot);
    // A socket file left by a run that crashed would make listen() fail.
    QLocalServer::removeServer(socketPath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        TROVLOG_ERROR(Trovlog::general(), "AppStateQuery: cannot listen: %{public}s", server->errorString());
        delete server;
        return;
    }
    ::chmod(QFile::encodeName(socketPath).constData(), 0600);
    // Set only once listening has succeeded.
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, [this] { answerConnections(); });
}

AppStateQuery::~AppStateQuery()
{
    if (m_server)
        m_server->close();
}

void AppStateQuery::answerConnections()
{
    // Several clients may be waiting by the time the signal is handled, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The snapshot is taken anew for each client, and the newline marks the end of the reply.
        socket->write(QJsonDocument(m_snapshot()).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
        // Unlike abort(), this lets data still unwritten go out before the socket closes.
        socket->disconnectFromServer();
    }
}

} // namespace velmora
