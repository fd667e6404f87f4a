#pragma once

#include "VelmoraBase/net/HttpError.h"
#include "VelmoraBase/net/HttpRequest.h"

#include <QByteArray>

#include <optional>

namespace velmora {

// Reads one HTTP/1.1 answer as its bytes come off the connection: the
// status line and headers (interim "1xx" answers skipped), then a body
// framed by its length, in chunks, or by the end of the connection. It holds
// one line of the framing at a time, never more than a line's bound: a
// status line and its headers together, a chunk's size line or the trailers
// past HttpClient::kStreamLineLimit end the answer with lineTooLong at once.
// The body's framing (chunk size lines with their extensions, the line ends
// after chunks, the trailers) carries no body, yet costs the reader as much:
// it is counted, and once it outgrows the body by HttpClient::kAnswerLimit
// it ends the answer with answerTooLarge: an honest answer's framing is a
// small part of its body, a hostile one's never ends otherwise.
// Body bytes are handed to the caller as they are read, never kept.
class HttpAnswerFraming {
public:
    // `bodiless`: the request was a HEAD, whose answer has no body whatever it declares.
    explicit HttpAnswerFraming(bool bodiless) : m_bodiless(bodiless) { }

    // Reads `bytes`, appending the body bytes among them to `body`. Stops
    // right after the final head, so the caller can look at it before any
    // body byte; `used` says how many bytes were read. The failure that
    // ends the answer, if any.
    std::optional<HttpError> feed(QByteArrayView bytes, QByteArray& body, qsizetype& used);
    // The connection ended: the answer is complete only where its body runs
    // to the close; anything else was cut short.
    std::optional<HttpError> closed();

    // The final head has come and was not taken yet.
    bool hasNewHead() const { return m_newHead; }
    // Takes the final head (once).
    HttpResponseHead takeHead();
    bool headSeen() const { return m_stage != Stage::head; }
    bool isComplete() const { return m_stage == Stage::done; }

private:
    enum class Stage { head, byLength, chunkSize, chunkData, chunkEnd, trailers, toClose, done, failed };

    // Takes bytes up to and with the next line feed into m_line; true once
    // the line is whole (then without its CR LF).
    bool takeLine(QByteArrayView bytes, qsizetype& at, std::optional<HttpError>& failure);
    std::optional<HttpError> readHeadLine();
    std::optional<HttpError> startBody();
    std::optional<HttpError> fail(HttpError error);

    bool m_bodiless;
    Stage m_stage = Stage::head;
    QByteArray m_line;
    // Bytes of the heads and trailers read so far: together they are one
    // line's worth at most.
    qint64 m_framingBytes = 0;
    qint64 m_bodyFramingBytes = 0;
    qint64 m_bodyBytes = 0; // handed to the caller
    qint64 m_left = 0; // of the body by length, or of the chunk
    std::optional<int> m_status;
    HttpHeaders m_headers;
    bool m_newHead = false;
};

} // namespace velmora
