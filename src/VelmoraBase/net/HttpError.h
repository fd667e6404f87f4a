#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// Why a request ended without an answer. The four connection failures and
// the TLS failures are told apart because callers react differently to them
// (a stopped local daemon is worth waking, an untrusted certificate is not).
enum class HttpErrorKind {
    timedOut, // no progress within the idle time-out, or the total deadline passed
    cancelled, // the caller gave the request up
    cannotConnectToHost,
    cannotFindHost,
    networkConnectionLost,
    notConnectedToInternet,
    secureConnectionFailed,
    serverCertificateUntrusted,
    other,
};

// A transport failure. An HTTP status, whatever its value, is an answer and
// never one of these.
struct HttpError {
    HttpErrorKind kind = HttpErrorKind::other;
    int networkError = 0; // QNetworkReply::NetworkError, 0 when the failure is our own
    QString description; // Qt's text, English

    bool isConnectionFailure() const;

    bool operator==(const HttpError&) const = default;
};

// The one table from QNetworkReply::NetworkError to the kinds above. The
// cancel and time-out of our own are decided by the client, not here: Qt
// reports both, and its own transfer time-out, as OperationCanceledError.
HttpErrorKind httpErrorKindOf(int networkError);

QString errorDomain(const HttpError& error);
int errorCode(const HttpError& error);
QString errorMessage(const HttpError& error, AppLanguage language);
bool errorIsCancellation(const HttpError& error);

} // namespace velmora
