#pragma once

#include <QByteArray>
#include <QUrl>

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
// of MiB).
class RawAnswerServer {
public:
    RawAnswerServer(QByteArray prefix, QByteArray piece, std::optional<qint64> repeats = std::nullopt);
    ~RawAnswerServer();

    RawAnswerServer(const RawAnswerServer&) = delete;
    RawAnswerServer& operator=(const RawAnswerServer&) = delete;

    QUrl url(const QString& path) const;

private:
    class Listener;
    std::unique_ptr<QThread> m_thread;
    Listener* m_listener = nullptr;
    quint16 m_port = 0;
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

} // namespace velmora::test
