#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <functional>

namespace velmora {

// One POST to our whisper-server on loopback, on a connection of its own that
// the server closes after its answer.
//
// QNetworkAccessManager keeps Nagle's algorithm on and writes a body in
// 16 KB pieces, so the last piece of every recording waited for the server's
// delayed acknowledgement (40 ms on Linux). This socket has TCP_NODELAY and
// hands the whole request to the system in one write.
//
// Failures carry QNetworkReply's codes, the ones the recognition's
// diagnostics have always named. Runs on the calling thread's event loop; no
// proxy ever sees the request.
class WhisperServerExchange {
public:
    struct Answer {
        int status = 0;
        QByteArray body;

        bool operator==(const Answer&) const = default;
    };
    using Result = std::expected<Answer, QNetworkReply::NetworkError>;

    // How often `cancelled` is asked.
    static constexpr std::chrono::milliseconds kCancelPollInterval { 20 };
    // The most bytes the socket takes from the system at a time: what one
    // turn of the event loop reads, however much the server has sent.
    static constexpr qint64 kReadPieceBytes = 256 * 1024;

    // TimeoutError when for `idleTimeout` no byte moves either way and
    // `movedOn` (asked as often as `cancelled`) never says the server moved
    // on with the work, as its own output shows while it decodes, and as
    // soon as `overdue` (asked as often) says the request has passed its
    // overall bound, however it moves; OperationCanceledError as soon as
    // `cancelled` says so (the connection is dropped, the upload abandoned);
    // ProtocolFailure for an answer that is not HTTP/1.x. Any status is an
    // answer.
    static QCoro::Task<Result> post(QUrl url, QByteArray contentType, QByteArray body,
        std::chrono::milliseconds idleTimeout, std::function<bool()> cancelled,
        std::function<bool()> movedOn = {}, std::function<bool()> overdue = {});
};

} // namespace velmora
