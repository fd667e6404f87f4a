#pragma once

#include "VelmoraTrovik/llm/StructureError.h"

#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

namespace velmora {

// Which local model endpoints text may be sent to: only the loopback
// interface. Pure; any thread.
//
// QUrl normalises hosts as it parses ("127.1" becomes "127.0.0.1", capitals
// are lowered, IPv6 brackets dropped); the operations that take a string
// therefore judge the host as it is written there.
class LocalHTTPEndpointPolicy {
public:
    static QString defaultBaseURLString() { return QStringLiteral("http://127.0.0.1:11434"); }
    // Why a non-loopback URL is refused; shown unchanged in every language.
    static QString loopbackRequiredMessage();

    // The trimmed string (the default URL when blank) when it is an http(s)
    // URL on a loopback host; otherwise providerUnavailable.
    static std::expected<QUrl, StructureError> requireLoopbackBaseURLString(
        const std::optional<QString>& text);

    // "localhost", "::1" (bracketed or not, also written in full) or a dotted
    // 127.x.y.z with three parts of 0 to 255. Names resolving to loopback,
    // "127.1" and other IPv6 spellings are not.
    static bool isLoopbackHost(const QString& host);

    static bool isAllowedLoopbackBaseURL(const QUrl& url);

    // An http(s) URL with a host that is certainly not loopback.
    static bool isClearNonLoopbackBaseURLString(const QString& text);

    // A remote address the settings window must refuse: one that reads as an
    // IP address or a dotted name, not a single label still being typed.
    static bool shouldRejectSettingsBaseURLEdit(const QString& text);
};

// providerUnavailable with the https message unless the URL is https with a host.
std::expected<void, StructureError> requireHTTPSBaseURL(const QUrl& url);

} // namespace velmora
