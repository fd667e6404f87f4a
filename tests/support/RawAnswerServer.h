#pragma once

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace velmora::test {

// A loopback server that answers every request with bytes of its own, not
// an HTTP answer it builds: `prefix` (a status line and the start of a
// header, or a whole head and the start of a chunk's size line), then
// `piece` over and over, `repeats` times or until the client closes. It
// sends only as fast as the client takes the bytes, on a thread of its own,
// and holds one piece however long the answer runs: for framing that no
// well-formed answer has (a header line or a chunk's size line of hundreds
// of MiB). With a `pace`, one piece goes out each pace instead: an answer
// that trickles. After the last of a finite run of pieces goes `last`, then
// the server closes: a whole answer of many MiB that costs the server no
// more than a piece.
class RawAnswerServer {
public:
    RawAnswerServer(QByteArray prefix, QByteArray piece, std::optional<qint64> repeats = std::nullopt,
        std::chrono::milliseconds pace = std::chrono::milliseconds(0), QByteArray last = {});
    ~RawAnswerServer();

    RawAnswerServer(const RawAnswerServer&) = delete;
    RawAnswerServer& operator=(const RawAnswerServer&) = delete;

    QUrl url(const QString& path) const;
    // How many requests the server has begun to answer.
    int requestCount() const;

private:
    class Listener;
    std::unique_ptr<QThread> m_thread;
    Listener* m_listener = nullptr;
    quint16 m_port = 0;
    std::shared_ptr<std::atomic<int>> m_requests = std::make_shared<std::atomic<int>>(0);
};

// What a sender faster than any reader answers: an endless body and one of
// 256 MiB, each of 4 KiB pieces, chunked and to the close. The chunked ones
// never send their last chunk, so even the finite one ends cut short.
struct FastAnswer {
    const char* name;
    QByteArray prefix;
    QByteArray piece;
    std::optional<qint64> repeats; // none: endless
    bool chunked = false;
};
std::vector<FastAnswer> fastAnswers();

// A whole JSON answer with its length: `before`, `fillBytes` of 'x' (whole
// 64 KiB pieces), then `after`; the server holds one piece of it.
std::unique_ptr<RawAnswerServer> wholeJsonAnswer(QByteArray before, qint64 fillBytes, QByteArray after);

// Endless chunked answers that make no progress: framing that carries no
// body, or a byte of body for each 512 KiB of framing. `head` is the answer's
// head before its blank line (a status line, Transfer-Encoding: chunked, and
// whatever else the road asks for). Those that trickle end at the reader's
// idle limit, the fast one at the answer's bound.
struct NoProgressAnswer {
    const char* name;
    QByteArray prefix;
    QByteArray piece;
    std::chrono::milliseconds pace;
    bool endsAtTheBound;
};
std::vector<NoProgressAnswer> noProgressAnswers(
    QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n");

} // namespace velmora::test
