#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperServerExchange.h"

#include "VelmoraBase/net/HttpClient.h"

#include <QByteArray>

#include <algorithm>
#include <optional>
#include <utility>

namespace velmora {

namespace whisperanswer {

// A status line and headers longer than this are not from our server.
inline constexpr qsizetype kMostHeadBytes = 64 * 1024;
// The bounds of any other program's answer: the whole answer, an error
// answer's body (the rest is not read), and one line of the framing.
inline constexpr qint64 kMostAnswerBytes = HttpClient::kAnswerLimit;
inline constexpr qint64 kMostErrorBytes = HttpClient::kErrorBodyLimit;
inline constexpr qint64 kMostLineBytes = HttpClient::kStreamLineLimit;

} // namespace whisperanswer

// One HTTP/1.x answer of whisper-server, read as its bytes arrive: a body
// framed by its length, in chunks, or by the end of the connection. Holds
// no more than the bounds above, whatever the server sends: the body's
// framing (chunk size lines with their extensions, line ends, trailers)
// counts towards the whole answer's bound with the body.
class WhisperServerAnswerReader {
public:
    enum class Progress { needMore, complete, malformed, tooLarge };

    Progress add(const QByteArray& bytes)
    {
        // A line of the chunked framing may wait in the buffer up to its
        // bound: room for it is set aside once, not doubled piece by piece.
        const bool waitsForLine = m_stage == Stage::chunkSize || m_stage == Stage::trailers;
        if (waitsForLine && m_buffer.size() + bytes.size() > m_buffer.capacity())
            m_buffer.reserve(m_buffer.size() + bytes.size() + whisperanswer::kMostLineBytes);
        m_buffer.append(bytes);
        return advance();
    }

    // The connection ended: only a body that runs to the close is complete then.
    Progress end()
    {
        if (m_stage == Stage::toClose && moveToBody(m_buffer.size()))
            m_stage = Stage::done;
        return m_stage == Stage::done ? Progress::complete : Progress::needMore;
    }

    // The answer, its body holding no more room than its bytes.
    WhisperServerExchange::Answer take()
    {
        m_body.squeeze();
        return { m_status, std::move(m_body) };
    }

    // Whether the final answer's head has come: until then only interim
    // answers ("100 Continue") arrived, which do not show the server working.
    bool hasFinalHead() const { return m_stage != Stage::head; }

    // Whether the answer moved on since the last call: its final head, or
    // body bytes. Interim answers and the body's framing carry nothing.
    bool takeProgress()
    {
        const qint64 now = hasFinalHead() ? m_body.size() + 1 : 0;
        return std::exchange(m_progress, now) != now;
    }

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
            overlong = m_buffer.size() > whisperanswer::kMostLineBytes
                || !framingFits(m_buffer.size());
            return std::nullopt;
        }
        if (!framingFits(end + 2)) {
            overlong = true;
            return std::nullopt;
        }
        m_framing += end + 2;
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        m_searched = 0;
        return line;
    }

    bool isError() const { return m_status < 200 || m_status > 299; }

    // Whether `more` bytes of the body's framing keep the answer within its bound.
    bool framingFits(qint64 more) const
    {
        return m_body.size() + m_framing + more <= whisperanswer::kMostAnswerBytes;
    }

    // Moves the buffer's first `count` bytes to the body: false, with
    // nothing moved, when a successful answer's body would pass its bound.
    // An error answer's body is cut at its bound and the answer is complete
    // there. The body's room was set aside at the head, so it never grows by
    // a copy of what it holds.
    bool moveToBody(qsizetype count)
    {
        if (!isError() && m_body.size() + m_framing + count > whisperanswer::kMostAnswerBytes)
            return false;
        const qsizetype kept = isError() ? std::min(count, whisperanswer::kMostErrorBytes - m_body.size()) : count;
        m_body.append(QByteArrayView(m_buffer).first(kept));
        if (count == m_buffer.size())
            m_buffer.clear();
        else
            m_buffer.remove(0, count);
        if (isError() && m_body.size() >= whisperanswer::kMostErrorBytes) {
            m_buffer.clear();
            m_stage = Stage::done;
        }
        return true;
    }

    Progress advance()
    {
        for (;;) {
            switch (m_stage) {
            case Stage::head: {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n", resumeAt(4));
                if (end < 0) {
                    m_searched = m_buffer.size();
                    return m_buffer.size() > whisperanswer::kMostHeadBytes ? Progress::malformed : Progress::needMore;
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
                if (!moveToBody(std::min(wanted, m_buffer.size())))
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
                if (!moveToBody(taken))
                    return Progress::tooLarge;
                m_length -= taken;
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
                if (!framingFits(2))
                    return Progress::tooLarge;
                m_framing += 2;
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
                // Held in the body until the close; bounded as a body.
                if (!moveToBody(m_buffer.size()))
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
            return true;
        }
        if (m_status == 204 || m_status == 304) {
            m_stage = Stage::done;
            return true;
        }
        if (chunked) {
            m_stage = Stage::chunkSize;
        } else if (length) {
            // A successful answer that says it is over the bound is refused
            // before its bytes come.
            if (!isError() && *length > whisperanswer::kMostAnswerBytes)
                return false;
            m_length = *length;
            m_stage = Stage::byLength;
        } else {
            m_stage = Stage::toClose;
        }
        // Room for the body as far as its bound (or its declared length), set
        // aside once: only the pages its bytes fill take memory, and a body
        // near its bound is never copied to a larger one as it grows.
        const qint64 bound = isError() ? whisperanswer::kMostErrorBytes : whisperanswer::kMostAnswerBytes;
        m_body.reserve(qsizetype(m_stage == Stage::byLength ? std::min(bound, m_length) : bound));
        return true;
    }

    QByteArray m_buffer;
    qsizetype m_searched = 0; // bytes of the buffer searched for the separator the stage waits for
    Stage m_stage = Stage::head;
    int m_status = 0;
    qint64 m_length = 0; // of the body, or what is left of the current chunk
    qint64 m_framing = 0; // bytes of the body's framing read
    qint64 m_progress = 0; // what takeProgress() saw last
    QByteArray m_body;
};

} // namespace velmora
