#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <optional>

namespace velmora {

// Header name and value pairs, in the order they were given or received.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// First value of a header, compared without regard to case; empty when absent.
QByteArray httpHeaderValue(const HttpHeaders& headers, QByteArrayView name);

enum class HttpRedirects {
    // A 3xx comes back as the answer.
    none,
    // Followed only to the same scheme, host and port; any other target stops
    // the request and its 3xx comes back as the answer. For requests that
    // carry a credential, which must never reach another origin.
    sameOrigin,
    // Followed anywhere except from https to http.
    noLessSafe,
};

enum class HttpProxy {
    system, // the application's proxy configuration
    none, // straight to the host (loopback servers of our own, last-resort downloads)
};

struct HttpRequest {
    QByteArray method = "GET"; // any verb; a body is sent with every verb but GET and HEAD without one
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Ends the request when nothing moves for this long (connecting
    // included): the request's bytes going out, the final head and body bytes
    // coming in; bytes of the answer's framing alone are no progress.
    // Zero: no idle limit.
    std::chrono::milliseconds idleTimeout { 0 };
    // Ends the request this long after it was opened, whatever moves, on the
    // client's clock.
    std::optional<Clock::Duration> totalDeadline;
    HttpRedirects redirects = HttpRedirects::none;
    std::optional<int> maximumRedirects; // Qt's limit when absent
    HttpProxy proxy = HttpProxy::system;

    bool operator==(const HttpRequest&) const = default;
};

// Status line and headers of the answer.
struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
    QUrl url; // where the answer came from, after the redirects that were followed

    QByteArray header(QByteArrayView name) const { return httpHeaderValue(headers, name); }
    bool isSuccess() const { return status >= 200 && status <= 299; }

    bool operator==(const HttpResponseHead&) const = default;
};

struct HttpResponse {
    HttpResponseHead head;
    QByteArray body;

    int status() const { return head.status; }
    bool operator==(const HttpResponse&) const = default;
};

// True when both URLs have the same scheme, host and (default-filled) port.
bool httpSameOrigin(const QUrl& a, const QUrl& b);

} // namespace velmora
