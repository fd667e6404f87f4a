/*
 * Sorts Qt's network error codes into the kinds callers act on, and answers the general questions
 * about an error (domain, code, message, cancellation) from the fields the failure already
 * carries.
 */
#include "VelmoraBase/net/HttpError.h"

#include <QNetworkReply>

namespace velmora {

bool HttpError::isConnectionFailure() const
{
    // Time-outs and both TLS kinds give false, as does `other`: only failures to reach or keep the
    // host count.
    switch (kind) {
    case HttpErrorKind::cannotConnectToHost:
    case HttpErrorKind::cannotFindHost:
    case HttpErrorKind::networkConnectionLost:
    case HttpErrorKind::notConnectedToInternet:
        return true;
    default:
        return false;
    }
}

HttpErrorKind httpErrorKindOf(int networkError)
{
    // Codes without a case, proxy and protocol errors among them, become `other`.
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::TimeoutError:
        return HttpErrorKind::timedOut;
    case QNetworkReply::OperationCanceledError:
        return HttpErrorKind::cancelled;
    case QNetworkReply::ConnectionRefusedError:
        return HttpErrorKind::cannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return HttpErrorKind::cannotFindHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return HttpErrorKind::networkConnectionLost;
    case QNetworkReply::NetworkSessionFailedError:
        return HttpErrorKind::notConnectedToInternet;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpErrorKind::secureConnectionFailed;
    default:
        return HttpErrorKind::other;
    }
}

QString errorDomain(const HttpError&)
{
    return QStringLiteral("Velmora.HttpError");
}

int errorCode(const HttpError& error)
{
    // The code is the enumerator's position (timedOut 0, cancelled 1), so reordering HttpErrorKind
    // changes the codes reported.
    return static_cast<int>(error.kind);
}

QString errorMessage(const HttpError& error, AppLanguage)
{
    return error.description;
}

bool errorIsCancellation(const HttpError& error)
{
    return error.kind == HttpErrorKind::cancelled;
}

} // namespace velmora
