/*
 * Splits the bytes of an HTTP/1.x answer into head and body as they arrive, in pieces of any size.
 * feed() is a state machine over m_stage: line stages gather a line in m_line through takeLine(),
 * body stages copy bytes straight to the caller. It stops once the head is whole; takeHead() then
 * hands that over, and the bytes from used onwards have to be fed again. startBody() picks how the
 * body ends, and closed() decides whether the connection's end completes the answer or cuts it
 * short.
 */
#include "VelmoraBase/net/HttpAnswerFraming.h"

#include "VelmoraBase/net/HttpClient.h"

#include <QNetworkReply>

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

HttpError malformed(const char* what)
{
    return HttpError { HttpErrorKind::other, int(QNetworkReply::ProtocolFailure),
        QStringLiteral("The server's answer is malformed (%1)").arg(QLatin1StringView(what)) };
}

HttpError cutShort()
{
    return HttpError { HttpErrorKind::networkConnectionLost, int(QNetworkReply::RemoteHostClosedError),
        QStringLiteral("connection closed in mid-body") };
}

bool isToken(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    });
}

} // namespace

// Enters a final stage: later feed() calls read nothing and closed() returns no error, so a
// failure is reported once.
std::optional<HttpError> HttpAnswerFraming::fail(HttpError error)
{
    m_stage = Stage::failed;
    m_line.clear();
    m_headers.clear();
    return error;
}

// Returns false in two cases: failure is set, or the input ran out and the partial line waits in
// m_line for the next call. at moves past the bytes that were kept.
bool HttpAnswerFraming::takeLine(QByteArrayView bytes, qsizetype& at, std::optional<HttpError>& failure)
{
    const bool head = m_stage == Stage::head || m_stage == Stage::trailers;
    const qsizetype lineFeed = bytes.sliced(at).indexOf('\n');
    const qsizetype take = lineFeed < 0 ? bytes.size() - at : lineFeed + 1;
    // A line, and the heads or trailers as a whole, end the answer once
    // they pass the bound, before the bytes over it are kept.
    const qint64 grown = (head ? m_framingBytes : m_line.size()) + take;
    if (grown > HttpClient::kStreamLineLimit) {
        failure = fail(HttpClient::lineTooLong(HttpClient::kStreamLineLimit));
        return false;
    }
    if (m_stage != Stage::head) {
        // After the head, framing may exceed the body by kAnswerLimit at most, which bounds an
        // answer made of tiny chunks. A one-byte chunk costs five bytes of framing, "1\r\n" and
        // "\r\n", so it uses up four of that allowance.
        if (m_bodyFramingBytes + take > m_bodyBytes + HttpClient::kAnswerLimit) {
            failure = fail(HttpClient::answerTooLarge(HttpClient::kAnswerLimit));
            return false;
        }
        m_bodyFramingBytes += take;
    }
    if (head)
        m_framingBytes += take;
    m_line += bytes.sliced(at, take);
    at += take;
    if (lineFeed < 0)
        return false;
    // The ending is checked on the gathered line, so a CR and LF that came in separate calls are
    // still removed together. A bare LF is accepted too.
    m_line.chop(m_line.endsWith("\r\n") ? 2 : 1);
    return true;
}

std::optional<HttpError> HttpAnswerFraming::feed(QByteArrayView bytes, QByteArray& body, qsizetype& used)
{
    qsizetype at = 0;
    std::optional<HttpError> failure;
    const auto done = [&] { used = at; };
    while (at < bytes.size()) {
        // A chunked body "4\r\nabcd\r\n0\r\n\r\n" passes through chunkSize, chunkData, chunkEnd,
        // chunkSize, trailers and done.
        switch (m_stage) {
        case Stage::head:
        case Stage::trailers:
        case Stage::chunkSize:
        case Stage::chunkEnd: {
            if (!takeLine(bytes, at, failure)) {
                done();
                return failure;
            }
            const QByteArray line = std::exchange(m_line, {});
            if (m_stage == Stage::head) {
                m_line = line;
                if (std::optional<HttpError> wrong = readHeadLine()) {
                    done();
                    return wrong;
                }
                if (m_newHead) {
                    done();
                    return std::nullopt;
                }
            } else if (m_stage == Stage::trailers) {
                if (line.isEmpty())
                    m_stage = Stage::done;
            } else if (m_stage == Stage::chunkEnd) {
                if (!line.isEmpty()) {
                    done();
                    return fail(malformed("no line end after a chunk"));
                }
                m_stage = Stage::chunkSize;
            } else {
                QByteArrayView size = line;
                if (const qsizetype extension = size.indexOf(';'); extension >= 0)
                    size = size.first(extension);
                size = size.trimmed();
                // Fifteen hex digits stay below 2^60, so the length cannot overflow. The sign
                // checks below are needed because toLongLong reads "+5", and "-0" would pass the
                // test for negative values.
                bool ok = size.size() > 0 && size.size() <= 15;
                const qint64 length = ok ? size.toLongLong(&ok, 16) : -1;
                if (!ok || length < 0 || size.startsWith('-') || size.startsWith('+')) {
                    done();
                    return fail(malformed("a chunk size that is not a number"));
                }
                m_left = length;
                m_stage = length == 0 ? Stage::trailers : Stage::chunkData;
                // Gives the trailers, which follow a chunk of size 0, a bound of their own, apart
                // from what the head used.
                m_framingBytes = 0;
            }
            break;
        }
        case Stage::byLength:
        case Stage::chunkData: {
            // m_left carries over between calls: a length of 10 fed as 4 and then 6 bytes leaves
            // 6, then 0.
            const qint64 take = std::min<qint64>(m_left, bytes.size() - at);
            body += bytes.sliced(at, take);
            m_bodyBytes += take;
            at += take;
            m_left -= take;
            if (m_left == 0)
                m_stage = m_stage == Stage::byLength ? Stage::done : Stage::chunkEnd;
            break;
        }
        case Stage::toClose:
            body += bytes.sliced(at);
            at = bytes.size();
            break;
        case Stage::done:
        case Stage::failed:
            // Bytes past the end of the answer are not ours to read.
            done();
            return std::nullopt;
        }
    }
    done();
    return std::nullopt;
}

// m_status also tells which line is due: while it is empty, the next line must be a status line,
// so a blank line before it is refused.
std::optional<HttpError> HttpAnswerFraming::readHeadLine()
{
    const QByteArray line = std::exchange(m_line, {});
    if (!m_status) {
        // "HTTP/1.1 200 OK"; a reason phrase may be missing.
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ')
            return fail(malformed("no status line"));
        bool ok = false;
        const int status = line.mid(9, 3).toInt(&ok);
        if (!ok || status < 100 || status > 999 || (line.size() > 12 && line[12] != ' '))
            return fail(malformed("no status"));
        m_status = status;
        return std::nullopt;
    }
    if (!line.isEmpty()) {
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // A folded line goes on the value before it.
            if (m_headers.isEmpty())
                return fail(malformed("a folded first header"));
            m_headers.back().second += ' ' + line.trimmed();
            return std::nullopt;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return fail(malformed("a header without a name"));
        m_headers.emplaceBack(line.left(colon), line.mid(colon + 1).trimmed());
        return std::nullopt;
    }
    // The head is whole. An interim answer ("100 Continue") is skipped; the
    // final one follows it.
    if (*m_status < 200) {
        if (*m_status == 101)
            return fail(malformed("a switch of protocols nobody asked for"));
        // The next line must be a status line again. m_framingBytes is not reset, so interim heads
        // and the final one share one bound.
        m_status.reset();
        m_headers.clear();
        return std::nullopt;
    }
    return startBody();
}

// The order of the tests matters: a status without a body beats the headers, and Transfer-Encoding
// beats Content-Length. "gzip, chunked" is read in chunks, "gzip" alone up to the close.
std::optional<HttpError> HttpAnswerFraming::startBody()
{
    m_newHead = true;
    const int status = *m_status;
    if (m_bodiless || status == 204 || status == 304) {
        m_stage = Stage::done;
        return std::nullopt;
    }
    const QByteArray coding = httpHeaderValue(m_headers, "Transfer-Encoding").trimmed().toLower();
    if (!coding.isEmpty()) {
        // Chunked must be the last coding; without it the body runs to the close.
        m_stage = coding.endsWith("chunked") ? Stage::chunkSize : Stage::toClose;
        m_framingBytes = 0;
        return std::nullopt;
    }
    std::optional<qint64> length;
    for (const auto& [name, value] : std::as_const(m_headers)) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const QByteArray digits = value.trimmed();
        const qint64 declared = digits.toLongLong(&ok);
        // A repeated length passes if it is the same: 5 and 5 are accepted, 5 and 6 are not, nor
        // is "5, 5" in one header, which does not parse as a number.
        if (!ok || declared < 0 || digits.startsWith('+') || (length && *length != declared))
            return fail(malformed("a length that is not one number"));
        length = declared;
    }
    if (!length) {
        m_stage = Stage::toClose;
    } else {
        m_left = *length;
        m_stage = m_left == 0 ? Stage::done : Stage::byLength;
    }
    return std::nullopt;
}

// Closing completes a body in toClose, where nothing else marks its end. With a length of 10 and 4
// bytes read the stage is still byLength, and the result is cutShort().
std::optional<HttpError> HttpAnswerFraming::closed()
{
    switch (m_stage) {
    case Stage::toClose:
        m_stage = Stage::done;
        return std::nullopt;
    case Stage::done:
    case Stage::failed:
        return std::nullopt;
    case Stage::head:
        m_stage = Stage::failed;
        return HttpError { HttpErrorKind::networkConnectionLost, int(QNetworkReply::RemoteHostClosedError),
            QStringLiteral("Connection closed") };
    default:
        m_stage = Stage::failed;
        return cutShort();
    }
}

// Meant for one call after feed() has stopped at a head: the headers are moved out, so a second
// call returns the status with no headers.
HttpResponseHead HttpAnswerFraming::takeHead()
{
    m_newHead = false;
    HttpResponseHead head;
    head.status = m_status.value_or(0);
    head.headers = std::exchange(m_headers, {});
    return head;
}

} // namespace velmora
