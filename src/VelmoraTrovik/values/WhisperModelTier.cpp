/*
 * Turns a model tier into its stored text, label, file name, size and download address. Addresses
 * all go through whisperModelUrl, which checks the host and owner first and then joins them with
 * the pinned revision and the tier's file name. The two default addresses use the same path and
 * differ only in host.
 */
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include "VelmoraTrovik/values/ValueTexts.h"

namespace velmora {

QString toString(WhisperModelTier tier)
{
    switch (tier) {
    case WhisperModelTier::small:
        return QStringLiteral("small");
    case WhisperModelTier::medium:
        return QStringLiteral("medium");
    case WhisperModelTier::largeV3Turbo:
        return QStringLiteral("largeV3Turbo");
    case WhisperModelTier::largeV3:
        return QStringLiteral("largeV3");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("small");
}

std::optional<WhisperModelTier> whisperModelTierFromString(const QString& raw)
{
    // Searching through toString keeps both directions in step; a tier left out of
    // kAllWhisperModelTiers would be written but never read back.
    for (WhisperModelTier tier : kAllWhisperModelTiers) {
        if (toString(tier) == raw)
            return tier;
    }
    return std::nullopt;
}

} // namespace velmora

namespace velmora {

namespace {
// Every tier comes from this one revision, so both hosts serve the same bytes.
constexpr auto kModelRevision = "5359861c739e955e79d9a303bcbc70fb988958b1";

bool isPlainHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (QChar c : host) {
        // isLetterOrNumber also accepts non-ASCII letters, so the 0x80 bound is what limits the
        // host to ASCII. A slash, "@" or underscore is refused.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-')
            return false;
    }
    QUrl probe;
    probe.setHost(host, QUrl::StrictMode);
    return probe.isValid() && !probe.host().isEmpty();
}

// "host" or "host:port"; the port is 1 to 65535 in decimal digits.
struct HostAndPort {
    QString host;
    // QUrl's own value for "no port", so it can go to setPort unchanged.
    int port = -1;
};

std::optional<HostAndPort> hostAndPort(const QString& value)
{
    // Splitting at the first colon leaves any later one among the digits, where it is refused:
    // "a:80:90" gives "80:90". "::1" fails on its empty host.
    const qsizetype colon = value.indexOf(u':');
    if (colon < 0)
        return isPlainHost(value) ? std::optional(HostAndPort{value, -1}) : std::nullopt;
    const QString host = value.left(colon);
    const QString digits = value.mid(colon + 1);
    if (!isPlainHost(host) || digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    // Checked by hand because toInt would also take a sign or surrounding spaces, as in "+80".
    // With at most five digits the number cannot overflow.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int port = digits.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return HostAndPort{host, port};
}

bool isPlainSegment(const QString& owner)
{
    // Both names pass the character check below, but in a path they mean the current or parent
    // level.
    if (owner.isEmpty() || owner == u"." || owner == u"..")
        return false;
    for (QChar c : owner) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-' && c != u'_')
            return false;
    }
    return true;
}
} // namespace

QString defaultWhisperModelHubHost()
{
    return QStringLiteral("huggingface.co");
}

QString defaultWhisperModelMirrorHost()
{
    return QStringLiteral("hf-mirror.com");
}

QString defaultWhisperModelRepositoryOwner()
{
    return QStringLiteral("ggerganov");
}

std::optional<QUrl> whisperModelUrl(WhisperModelTier tier, const QString& host, const QString& owner)
{
    const std::optional<HostAndPort> where = hostAndPort(host);
    const QString& account = owner;
    if (!where || !isPlainSegment(account))
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(where->host);
    url.setPort(where->port);
    // For the small tier and default owner the path starts "/ggerganov/whisper.cpp/resolve/" and
    // ends "/ggml-small.bin".
    url.setPath(QLatin1Char('/') + account + QStringLiteral("/whisper.cpp/resolve/")
                + QString::fromLatin1(kModelRevision) + QLatin1Char('/') + fileName(tier));
    return url;
}

QString displayName(WhisperModelTier tier, AppLanguage language)
{
    switch (tier) {
    case WhisperModelTier::small:
        return ValueTexts::whisperSmall(language);
    case WhisperModelTier::medium:
        return ValueTexts::whisperMedium(language);
    case WhisperModelTier::largeV3Turbo:
        return ValueTexts::whisperLargeV3Turbo(language);
    case WhisperModelTier::largeV3:
        return ValueTexts::whisperLargeV3(language);
    }
    return {};
}

QString fileName(WhisperModelTier tier)
{
    switch (tier) {
    case WhisperModelTier::small:
        return QStringLiteral("ggml-small.bin");
    case WhisperModelTier::medium:
        return QStringLiteral("ggml-medium.bin");
    case WhisperModelTier::largeV3Turbo:
        return QStringLiteral("ggml-large-v3-turbo.bin");
    case WhisperModelTier::largeV3:
        return QStringLiteral("ggml-large-v3.bin");
    }
    return QStringLiteral("ggml-small.bin");
}

QString downloadSizeText(WhisperModelTier tier)
{
    switch (tier) {
    case WhisperModelTier::small:
        return QStringLiteral("~465 MB");
    case WhisperModelTier::medium:
        return QStringLiteral("~1.5 GB");
    case WhisperModelTier::largeV3Turbo:
        return QStringLiteral("~1.6 GB");
    case WhisperModelTier::largeV3:
        // Shares the final return, so an out-of-range value gets the largest size here, while
        // fileName falls back to the small model.
        break;
    }
    return QStringLiteral("~2.9 GB");
}

QUrl huggingFaceUrl(WhisperModelTier tier)
{
    // Dereferenced unchecked, which relies on the default host and owner passing the checks; a new
    // default must pass them too.
    return *whisperModelUrl(tier, defaultWhisperModelHubHost(), defaultWhisperModelRepositoryOwner());
}

QUrl mirrorUrl(WhisperModelTier tier)
{
    return *whisperModelUrl(tier, defaultWhisperModelMirrorHost(), defaultWhisperModelRepositoryOwner());
}

} // namespace velmora
