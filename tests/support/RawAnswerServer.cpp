#include "support/RawAnswerServer.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <utility>

namespace velmora::test {

namespace {

// How far the answer runs ahead of what the system took.
constexpr qint64 kAhead = 256 * 1024;

} // namespace

class RawAnswerServer::Listener : public QTcpServer {
public:
    Listener(QByteArray prefix, QByteArray piece, std::optional<qint64> repeats)
        : m_prefix(std::move(prefix)), m_piece(std::move(piece)), m_repeats(repeats)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                serve(socket);
        });
    }

private:
    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto left = std::make_shared<std::optional<qint64>>(m_repeats);
        auto started = std::make_shared<bool>(false);
        const auto topUp = [this, socket, left] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kAhead) {
                if (*left && **left == 0) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(m_piece);
                if (*left)
                    --**left;
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        // The answer starts once the request's head came.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, started, request, topUp] {
            *request += socket->readAll();
            if (*started || !request->contains("\r\n\r\n"))
                return;
            *started = true;
            request->clear();
            socket->write(m_prefix);
            topUp();
        });
    }

    QByteArray m_prefix;
    QByteArray m_piece;
    std::optional<qint64> m_repeats;
};

RawAnswerServer::RawAnswerServer(QByteArray prefix, QByteArray piece, std::optional<qint64> repeats)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("RawAnswerServer"));
    m_listener = new Listener(std::move(prefix), std::move(piece), repeats);
    m_listener->moveToThread(m_thread.get());
    m_thread->start();
    QMetaObject::invokeMethod(
        m_listener,
        [this] {
            m_listener->listen(QHostAddress::LocalHost, 0);
            m_port = m_listener->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

RawAnswerServer::~RawAnswerServer()
{
    QMetaObject::invokeMethod(
        m_listener, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

std::vector<FastAnswer> fastAnswers()
{
    constexpr qint64 kPiece = 4096;
    constexpr qint64 kFinite = 256 * 1024 * 1024 / kPiece;
    const QByteArray bytes(kPiece, 'm');
    const QByteArray chunk = QByteArray::number(kPiece, 16) + "\r\n" + bytes + "\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray toTheClose = "HTTP/1.1 200 OK\r\n\r\n";
    return {
        { "endless chunks", chunked, chunk, std::nullopt, true },
        { "endless to the close", toTheClose, bytes, std::nullopt, false },
        { "256 MiB of chunks", chunked, chunk, kFinite, true },
        { "256 MiB to the close", toTheClose, bytes, kFinite, false },
    };
}

QUrl RawAnswerServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

} // namespace velmora::test
