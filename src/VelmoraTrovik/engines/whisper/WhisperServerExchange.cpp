#include "VelmoraTrovik/engines/whisper/WhisperServerExchange.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerAnswerReader.h"

#include "VelmoraBase/concurrency/OneShot.h"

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

using AnswerReader = WhisperServerAnswerReader;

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
    std::chrono::milliseconds idleTimeout, std::function<bool()> cancelled, std::function<bool()> movedOn,
    std::function<bool()> overdue)
{
    // The request ends from inside the socket's own calls; the socket (and its
    // timers) may only go away later, from the event loop.
    const auto deleteLater = [](QObject* object) { object->deleteLater(); };
    std::unique_ptr<QTcpSocket, decltype(deleteLater)> owner(new QTcpSocket, deleteLater);
    QTcpSocket* const socket = owner.get();
    socket->setProxy(QNetworkProxy::NoProxy);
    // Unbounded, one notification would read all the system holds for the
    // connection (megabytes, once the server has run ahead of a busy loop)
    // and copy it in a single turn. Bounded, the rest waits in the system
    // until the reader has taken this piece, and the server is slowed instead.
    socket->setReadBufferSize(kReadPieceBytes);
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
        // Only the final head and body bytes extend the idle limit: interim
        // answers, chunk size lines and extensions, trailers, however many,
        // do not.
        if (reader->takeProgress() && !done.isFulfilled())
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
    QObject::connect(cancelWatch, &QTimer::timeout, socket, [finish, cancelled, movedOn, overdue, idle, done] {
        if (cancelled && cancelled()) {
            finish(std::unexpected(QNetworkReply::OperationCanceledError));
            return;
        }
        if (overdue && overdue()) {
            finish(std::unexpected(QNetworkReply::TimeoutError));
            return;
        }
        // A long recording keeps the server busy for minutes before its
        // answer's first byte; while it says it moves on, it is not idle.
        if (movedOn && movedOn() && !done.isFulfilled())
            idle->start();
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
