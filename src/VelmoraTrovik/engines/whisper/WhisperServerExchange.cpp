#include "VelmoraTrovik/engines/whisper/WhisperServerExchange.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/net/HttpClient.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace velmora {

namespace {

using Answer = WhisperServerExchange::Answer;
using Result = WhisperServerExchange::Result;
using Error = QNetworkReply::NetworkError;

// A status line and headers longer than this are not from our server.
constexpr qsizetype kMostHeadBytes = 64 * 1024;
// The bounds of any other program's answer: the whole answer, an error
// answer's body (the rest is not read), and one line of the framing.
constexpr qint64 kMostAnswerBytes = HttpClient::kAnswerLimit;
constexpr qint64 kMostErrorBytes = HttpClient::kErrorBodyLimit;
constexpr qint64 kMostLineBytes = HttpClient::kStreamLineLimit;

// One HTTP/1.x answer, read as its bytes arrive: a body framed by its
// length, in chunks, or by the end of the connection.
class AnswerReader {
public:
    enum class Progress { needMore, complete, malformed, tooLarge };

    Progress add(const QByteArray& bytes)
    {
        m_buffer.append(bytes);
        return advance();
    }

    // The connection ended: only a body that runs to the close is complete then.
    Progress end()
    {
        if (m_stage == Stage::toClose) {
            m_body.append(m_buffer);
            m_buffer.clear();
            m_stage = Stage::done;
        }
        return m_stage == Stage::done ? Progress::complete : Progress::needMore;
    }

    Answer take() { return { m_status, std::move(m_body) }; }

    // Whether the final answer's head has come: until then only interim
    // answers ("100 Continue") arrived, which do not show the server working.
    bool hasFinalHead() const { return m_stage != Stage::head; }

private:
    enum class Stage { head, byLength, chunkSize, chunkData, chunkEnd, trailers, toClose, done };

    // Where the search for `separator` goes on: the bytes searched before,
    // less those that may hold the separator's start.
    qsizetype resumeAt(qsizetype separator) const { return std::max<qsizetype>(0, m_searched - separator + 1); }

    // The next line without its CRLF, taken off the buffer; none until it is
    // all there, or when it grows past its bound (`overlong` then). Bytes
    // searched once are not searched again.
    std::optional<QByteArray> takeLine(bool& overlong)
    {
        const qsizetype end = m_buffer.indexOf("\r\n", resumeAt(2));
        if (end < 0) {
            m_searched = m_buffer.size();
            overlong = m_buffer.size() > kMostLineBytes;
            return std::nullopt;
        }
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        m_searched = 0;
        return line;
    }

    // The body grew: false past its bound. An error answer's
    // body is cut at its bound and the answer is complete there.
    bool grewBody()
    {
        if (m_status < 200 || m_status > 299) {
            if (m_body.size() >= kMostErrorBytes) {
                m_body.truncate(kMostErrorBytes);
                m_buffer.clear();
                m_stage = Stage::done;
            }
            return true;
        }
        return m_body.size() <= kMostAnswerBytes;
    }

    Progress advance()
    {
        for (;;) {
            switch (m_stage) {
            case Stage::head: {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n", resumeAt(4));
                if (end < 0) {
                    m_searched = m_buffer.size();
                    return m_buffer.size() > kMostHeadBytes ? Progress::malformed : Progress::needMore;
                }
                const QByteArray head = m_buffer.left(end);
                m_buffer.remove(0, end + 4);
                m_searched = 0;
                if (!readHead(head))
                    return Progress::malformed;
                break;
            }
            case Stage::byLength: {
                const qsizetype wanted = qsizetype(m_length) - m_body.size();
                m_body.append(m_buffer.left(wanted));
                m_buffer.remove(0, std::min(wanted, m_buffer.size()));
                if (!grewBody())
                    return Progress::tooLarge;
                if (m_stage == Stage::done)
                    break;
                if (m_body.size() < m_length)
                    return Progress::needMore;
                m_stage = Stage::done;
                break;
            }
            case Stage::chunkSize: {
                bool overlong = false;
                const std::optional<QByteArray> line = takeLine(overlong);
                if (!line)
                    return overlong ? Progress::tooLarge : Progress::needMore;
                const qsizetype extensions = line->indexOf(';');
                const QByteArray size = (extensions < 0 ? *line : line->left(extensions)).trimmed();
                bool ok = false;
                m_length = size.toLongLong(&ok, 16);
                if (!ok || size.isEmpty() || m_length < 0)
                    return Progress::malformed;
                m_stage = m_length == 0 ? Stage::trailers : Stage::chunkData;
                break;
            }
            case Stage::chunkData: {
                const qsizetype taken = qsizetype(std::min<qint64>(m_length, m_buffer.size()));
                m_body.append(m_buffer.left(taken));
                m_buffer.remove(0, taken);
                m_length -= taken;
                if (!grewBody())
                    return Progress::tooLarge;
                if (m_stage == Stage::done)
                    break;
                if (m_length > 0)
                    return Progress::needMore;
                m_stage = Stage::chunkEnd;
                break;
            }
            case Stage::chunkEnd: {
                if (m_buffer.size() < 2)
                    return Progress::needMore;
                if (!m_buffer.startsWith("\r\n"))
                    return Progress::malformed;
                m_buffer.remove(0, 2);
                m_stage = Stage::chunkSize;
                break;
            }
            case Stage::trailers: {
                bool overlong = false;
                const std::optional<QByteArray> line = takeLine(overlong);
                if (!line)
                    return overlong ? Progress::tooLarge : Progress::needMore;
                if (line->isEmpty())
                    m_stage = Stage::done;
                break;
            }
            case Stage::toClose:
                // Held in the buffer until the close; bounded as a body.
                m_body.append(m_buffer);
                m_buffer.clear();
                if (!grewBody())
                    return Progress::tooLarge;
                if (m_stage == Stage::done)
                    break;
                return Progress::needMore;
            case Stage::done:
                return Progress::complete;
            }
        }
    }

    bool readHead(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray statusLine = lines.front().trimmed();
        // "HTTP/1.1 200 OK"
        if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ')
            return false;
        bool ok = false;
        m_status = statusLine.mid(9, 3).toInt(&ok);
        if (!ok || m_status < 100 || m_status > 999 || (statusLine.size() > 12 && statusLine.at(12) != ' '))
            return false;
        std::optional<qint64> length;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                const qint64 parsed = value.toLongLong(&ok);
                if (!ok || parsed < 0 || (length && *length != parsed))
                    return false;
                length = parsed;
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            }
        }
        if (m_status < 200) {
            // An interim answer ("100 Continue"): the real one follows.
            m_stage = Stage::head;
        } else if (m_status == 204 || m_status == 304) {
            m_stage = Stage::done;
        } else if (chunked) {
            m_stage = Stage::chunkSize;
        } else if (length) {
            // A successful answer that says it is over the bound is refused
            // before its bytes come.
            if (m_status <= 299 && *length > kMostAnswerBytes)
                return false;
            m_length = *length;
            m_stage = Stage::byLength;
        } else {
            m_stage = Stage::toClose;
        }
        return true;
    }

    QByteArray m_buffer;
    qsizetype m_searched = 0; // bytes of the buffer searched for the separator the stage waits for
    Stage m_stage = Stage::head;
    int m_status = 0;
    qint64 m_length = 0; // of the body, or what is left of the current chunk
    QByteArray m_body;
};

Error networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

QByteArray requestHead(const QUrl& url, const QByteArray& contentType, qsizetype length)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    return "POST " + target + " HTTP/1.1\r\nHost: " + host + ':' + QByteArray::number(url.port(80))
        + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(length)
        + "\r\nConnection: close\r\n\r\n";
}

} // namespace

QCoro::Task<Result> WhisperServerExchange::post(QUrl url, QByteArray contentType, QByteArray body,
    std::chrono::milliseconds idleTimeout, std::function<bool()> cancelled)
{
    // The request ends from inside the socket's own calls; the socket (and its
    // timers) may only go away later, from the event loop.
    const auto deleteLater = [](QObject* object) { object->deleteLater(); };
    std::unique_ptr<QTcpSocket, decltype(deleteLater)> owner(new QTcpSocket, deleteLater);
    QTcpSocket* const socket = owner.get();
    socket->setProxy(QNetworkProxy::NoProxy);
    auto* const idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(idleTimeout);
    auto* const cancelWatch = new QTimer(socket);
    cancelWatch->setInterval(kCancelPollInterval);
    auto reader = std::make_shared<AnswerReader>();
    OneShot<Result> done;

    const auto finish = [socket, idle, cancelWatch, done](Result result) {
        if (!done.fulfil(std::move(result)))
            return;
        idle->stop();
        cancelWatch->stop();
        socket->abort();
    };
    const auto take = [reader, finish](AnswerReader::Progress progress) {
        if (progress == AnswerReader::Progress::complete)
            finish(reader->take());
        else if (progress == AnswerReader::Progress::malformed || progress == AnswerReader::Progress::tooLarge)
            finish(std::unexpected(QNetworkReply::ProtocolFailure));
    };
    // What came before the close still counts; an answer cut short by it is lost.
    const auto ended = [socket, reader, take, finish, done] {
        if (done.isFulfilled())
            return;
        take(reader->add(socket->readAll()));
        if (!done.isFulfilled() && reader->end() == AnswerReader::Progress::complete)
            take(AnswerReader::Progress::complete);
        finish(std::unexpected(QNetworkReply::RemoteHostClosedError));
    };

    QObject::connect(socket, &QTcpSocket::connected, socket,
        [socket, idle, done, request = requestHead(url, contentType, body.size()) + body] {
            if (done.isFulfilled())
                return;
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->write(request);
            idle->start();
        });
    QObject::connect(socket, &QTcpSocket::bytesWritten, idle, [idle, done] {
        if (!done.isFulfilled())
            idle->start();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, idle, reader, take, done] {
        if (done.isFulfilled())
            return;
        take(reader->add(socket->readAll()));
        // Interim answers, however many, do not extend the idle limit.
        if (!done.isFulfilled() && reader->hasFinalHead())
            idle->start();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, ended);
    QObject::connect(
        socket, &QTcpSocket::errorOccurred, socket, [ended, finish](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                ended();
            else
                finish(std::unexpected(networkErrorOf(error)));
        });
    QObject::connect(
        idle, &QTimer::timeout, socket, [finish] { finish(std::unexpected(QNetworkReply::TimeoutError)); });
    QObject::connect(cancelWatch, &QTimer::timeout, socket, [finish, cancelled] {
        if (cancelled && cancelled())
            finish(std::unexpected(QNetworkReply::OperationCanceledError));
    });

    idle->start();
    cancelWatch->start();
    const QHostAddress address(url.host());
    if (address.isNull())
        socket->connectToHost(url.host(), quint16(url.port(80)));
    else
        socket->connectToHost(address, quint16(url.port(80)));
    co_return co_await done.wait();
}

} // namespace velmora
