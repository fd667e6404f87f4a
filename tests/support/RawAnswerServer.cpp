/*
 * Serves scripted bytes over loopback TCP from a thread of its own, and builds ready-made scripts
 * for endless, huge and stalling answers. RawAnswerServer owns the thread and a Listener that
 * lives on it; construction and destruction reach the Listener through blocking queued calls, so
 * its sockets and timers are touched on that thread alone. For each connection the Listener waits
 * for the end of the request's head, sends the prefix, and then feeds pieces either as the socket
 * drains or on a timer. The request counter is atomic because the test's thread reads it
 * meanwhile.
 */
#include "support/RawAnswerServer.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <utility>

namespace velmora::test {

namespace {

// How far the answer runs ahead of what the system took.
constexpr qint64 kAhead = 256 * 1024;

} // namespace

class RawAnswerServer::Listener : public QTcpServer {
public:
    Listener(QByteArray prefix, QByteArray piece, std::optional<qint64> repeats,
        std::chrono::milliseconds pace, QByteArray last, std::shared_ptr<std::atomic<int>> requests)
        : m_requests(std::move(requests))
        , m_prefix(std::move(prefix))
        , m_piece(std::move(piece))
        , m_repeats(repeats)
        , m_pace(pace)
        , m_last(std::move(last))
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
        // Shared by the connection's lambdas, which outlive this call. Each connection counts down
        // its own copy, so a second client gets the full run again.
        auto left = std::make_shared<std::optional<qint64>>(m_repeats);
        auto started = std::make_shared<bool>(false);
        const auto topUp = [this, socket, left] {
            // Pieces are queued until 256 KiB wait to be sent: 64 pieces of 4 KiB, but a single
            // one of 512 KiB. Each bytesWritten signal comes back here for more, so a client that
            // stops reading stops the writing too.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kAhead) {
                if (*left && **left == 0) {
                    socket->write(m_last);
                    // This still sends what is queued before it closes. The socket leaves the
                    // connected state at once, so later bytesWritten signals write nothing more.
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(m_piece);
                if (*left)
                    --**left;
            }
        };
        if (m_pace.count() > 0) {
            // A piece each pace, for as long as the client stays.
            auto* trickle = new QTimer(socket);
            // The name is how the readyRead handler finds this timer again; it is started there,
            // not here, so the first piece follows the prefix by one pace.
            trickle->setObjectName(QStringLiteral("trickle"));
            trickle->setInterval(m_pace);
            connect(trickle, &QTimer::timeout, socket, [this, socket, left] {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                if (*left && **left == 0) {
                    socket->write(m_last);
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(m_piece);
                if (*left)
                    --**left;
            });
        } else {
            connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        }
        // The answer starts once the request's head came.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, started, request, topUp] {
            *request += socket->readAll();
            // A head may arrive in several reads, so they are gathered until the blank line. The
            // flag allows one answer per connection, whatever the client sends afterwards.
            if (*started || !request->contains("\r\n\r\n"))
                return;
            *started = true;
            // Counted before the first byte goes out, so a client that has seen any of the answer
            // finds its request in the count.
            m_requests->fetch_add(1);
            request->clear();
            socket->write(m_prefix);
            if (m_pace.count() == 0)
                topUp();
            else if (auto* trickle = socket->findChild<QTimer*>(QStringLiteral("trickle")))
                trickle->start();
        });
    }

    std::shared_ptr<std::atomic<int>> m_requests;
    QByteArray m_prefix;
    QByteArray m_piece;
    std::optional<qint64> m_repeats;
    std::chrono::milliseconds m_pace;
    QByteArray m_last;
};

RawAnswerServer::RawAnswerServer(QByteArray prefix, QByteArray piece, std::optional<qint64> repeats,
    std::chrono::milliseconds pace, QByteArray last)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("RawAnswerServer"));
    // Created without a parent, since an object with one cannot be moved to another thread.
    m_listener
        = new Listener(std::move(prefix), std::move(piece), repeats, pace, std::move(last), m_requests);
    m_listener->moveToThread(m_thread.get());
    m_thread->start();
    // Blocks until the listener has its port, so url() is valid as soon as the constructor
    // returns. Port 0 lets the system choose a free one.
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
    // The listener and its sockets have to be deleted on their own thread while its event loop
    // still runs, so this comes before quit(). Deleting the listener deletes its open sockets with
    // it, which ends endless answers.
    QMetaObject::invokeMethod(
        m_listener, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

std::vector<FastAnswer> fastAnswers()
{
    constexpr qint64 kPiece = 4096;
    // 256 MiB in pieces of 4096 bytes makes 65536 repeats.
    constexpr qint64 kFinite = 256 * 1024 * 1024 / kPiece;
    const QByteArray bytes(kPiece, 'm');
    // The size line is hexadecimal, so a piece of 4096 bytes is announced as "1000".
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

std::unique_ptr<RawAnswerServer> wholeJsonAnswer(QByteArray before, qint64 fillBytes, QByteArray after)
{
    constexpr qint64 kPiece = 64 * 1024;
    // The division below would drop a remainder that Content-Length still counts, and the client
    // would wait for bytes that never come. A fill of 128 MiB gives 2048 pieces.
    Q_ASSERT(fillBytes % kPiece == 0);
    const qint64 length = before.size() + fillBytes + after.size();
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(length) + "\r\n\r\n";
    return std::make_unique<RawAnswerServer>(head + before, QByteArray(kPiece, 'x'), fillBytes / kPiece,
        std::chrono::milliseconds(0), std::move(after));
}

std::vector<NoProgressAnswer> noProgressAnswers(QByteArray head)
{
    using namespace std::chrono_literals;
    const QByteArray chunked = head + "\r\n";
    // In the first, each piece is a complete chunk whose single body byte is "{". The second
    // leaves its size line open in the prefix, and the third sends the zero-size chunk there, so
    // their pieces only lengthen an extension or add trailer lines and the answer never completes.
    return {
        { "chunk extensions, a byte of body each 512 KiB", chunked,
            "1;x=" + QByteArray(512 * 1024, 'e') + "\r\n{\r\n", 0ms, true },
        { "a chunk extension that trickles", chunked + "1;x=", "e", 100ms, false },
        { "trailers that trickle", chunked + "0\r\n", "X-T: v\r\n", 100ms, false },
    };
}

int RawAnswerServer::requestCount() const
{
    return m_requests->load();
}

QUrl RawAnswerServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

} // namespace velmora::test
