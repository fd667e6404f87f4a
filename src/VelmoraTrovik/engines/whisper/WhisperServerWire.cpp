/*
 * Draws a loopback address, builds the server's arguments for it, and turns audio into a multipart
 * request and the JSON answer into an attempt outcome. The functions keep no state between calls:
 * the port and path from randomAddress have to go both to serverArguments and into the URLs, or
 * the requests miss the server. The boundary given to multipartBody likewise has to be the one
 * named in the request's content type. Only the health probe sends anything itself, as a coroutine
 * over the HTTP client it is given.
 */
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"

#include "VelmoraBase/net/HttpClient.h"

#include "VelmoraTrovik/engines/whisper/WhisperLanguageCode.h"
#include "VelmoraTrovik/engines/whisper/WhisperTimelineEvidence.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUuid>

namespace velmora {

namespace {
const QString kHost = QStringLiteral("127.0.0.1");

QUrl serverUrl(const WhisperServerWire::Address& address, const char* route)
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(address.port) + address.requestPath
                + QLatin1String(route));
}
} // namespace

QUrl WhisperServerWire::Address::inferenceUrl() const
{
    return serverUrl(*this, "/inference");
}

QUrl WhisperServerWire::Address::healthUrl() const
{
    return serverUrl(*this, "/health");
}

// The answer holds for the moment of the call only: the probe socket closes on return, and another
// program can take the port before the server binds it.
bool WhisperServerWire::portIsFree(quint16 port)
{
    // Without SO_REUSEPORT: a port that any socket listens on, a sharing
    // whisper-server's included, refuses this bind.
    QTcpServer probe;
    return probe.listen(QHostAddress(kHost), port);
}

WhisperServerWire::Address WhisperServerWire::randomAddress()
{
    quint16 port = 0;
    for (int draw = 0; draw < kPortDraws; ++draw) {
        // bounded() excludes its upper end, so the + 1 makes 55000 itself a possible draw. The sum
        // is computed as int and fits quint16 again after the draw.
        port = quint16(QRandomGenerator::system()->bounded(int(kMinimumPort), int(kMaximumPort) + 1));
        if (portIsFree(port))
            break;
    }
    // Reached with a free port or, after 32 busy draws, with the last one drawn. The fresh UUID in
    // the path still tells our server from whatever else answers on that port.
    return {port, QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()};
}

// The port and request path must be those of the Address used for the URLs. The model path is
// passed as one list element, so spaces in it need no quoting.
QStringList WhisperServerWire::serverArguments(const QString& modelPath, WhisperExecutionBackend backend,
                                               bool disableFlashAttention, quint16 port,
                                               const QString& requestPath, int threads)
{
    QStringList arguments{QStringLiteral("-m"),   modelPath,
                          QStringLiteral("--host"), kHost,
                          QStringLiteral("--port"), QString::number(port),
                          QStringLiteral("--request-path"), requestPath,
                          QStringLiteral("-t"),   QString::number(threads),
                          QStringLiteral("-l"),   QStringLiteral("auto"),
                          QStringLiteral("-bo"),  QStringLiteral("5"),
                          QStringLiteral("-bs"),  QStringLiteral("5"),
                          QStringLiteral("-nt"),
                          // Progress lines while it decodes: the sign of work
                          // the request's time-out waits on.
                          QStringLiteral("-pp")};
    // The GPU is switched off for the CPU backend alone; any other value leaves the choice of
    // device to the server.
    if (backend == WhisperExecutionBackend::cpu)
        arguments.append(QStringLiteral("-ng"));
    if (disableFlashAttention)
        arguments.append(QStringLiteral("-nfa"));
    return arguments;
}

QString WhisperServerWire::newBoundary()
{
    return QStringLiteral("Velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Audio goes in as raw bytes and is not searched for the boundary, so each request needs a fresh
// one from newBoundary. Every line ends in CRLF, and an empty line parts a part's headers from its
// content, as multipart/form-data requires.
QByteArray WhisperServerWire::multipartBody(const QByteArray& audioData, const QString& language,
                                            const std::optional<QString>& initialPrompt, const QString& boundary,
                                            WhisperTimestamps timestamps)
{
    const QByteArray crlf("\r\n");
    const QByteArray dashBoundary = "--" + boundary.toUtf8();
    QByteArray body;
    body += dashBoundary + crlf;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"" + crlf;
    body += "Content-Type: audio/wav" + crlf + crlf;
    body += audioData + crlf;
    const auto field = [&](const char* name, const QString& value) {
        body += dashBoundary + crlf;
        body += QByteArray("Content-Disposition: form-data; name=\"") + name + "\"" + crlf + crlf;
        body += value.toUtf8() + crlf;
    };
    field("language", language);
    field("response_format", QStringLiteral("verbose_json"));
    field("best_of", QStringLiteral("5"));
    field("beam_size", QStringLiteral("5"));
    field("temperature", QStringLiteral("0"));
    field("temperature_inc", QStringLiteral("0.2"));
    // Both flags come from one setting: none sends no_timestamps=true and token_timestamps=false,
    // segmentsAndTokens sends false and true, and any other value sends false for both.
    const bool timed = timestamps != WhisperTimestamps::none;
    field("no_timestamps", timed ? QStringLiteral("false") : QStringLiteral("true"));
    field("token_timestamps",
        timestamps == WhisperTimestamps::segmentsAndTokens ? QStringLiteral("true") : QStringLiteral("false"));
    field("max_len", QStringLiteral("-1"));
    field("no_language_probabilities", QStringLiteral("true"));
    // A missing or blank prompt sends no field at all. The cut to 400 comes after trimming, so
    // leading blanks use up none of it; left() counts UTF-16 units, not visible characters.
    if (initialPrompt) {
        const QString trimmed = initialPrompt->trimmed();
        if (!trimmed.isEmpty())
            field("prompt", trimmed.left(kMaximumPromptLength));
    }
    // The two dashes after the boundary mark the end of the whole body; without them a reader
    // would go on waiting for another part.
    body += dashBoundary + "--" + crlf;
    return body;
}

// Tells an unusable answer (none) from a valid one without speech (the empty outcome), so a caller
// can treat silence as a result and not as a failure.
std::optional<WhisperCandidateAttemptOutcome> WhisperServerWire::parseResponse(const QByteArray& data,
                                                                               const QString& requestedLanguage,
                                                                               std::optional<double> audioDurationMs)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (root.isEmpty() || root.contains(QLatin1String("error")) || !root.value(QLatin1String("text")).isString())
        return std::nullopt;
    // The whole answer goes along with its text, because the check against the audio's length
    // needs more than the bare transcript. Normalizing comes second, so text that is left blank by
    // the cut counts as empty too.
    const QString bounded = WhisperTimelineEvidence::transcriptWithinAudioTimeline(
                                root.value(QLatin1String("text")).toString(), data, audioDurationMs)
                                .text;
    const QString text = WhisperTimelineEvidence::normalizedTranscript(bounded);
    if (text.isEmpty())
        return WhisperCandidateAttemptOutcome::empty();

    std::optional<QString> language;
    // The order matters: the language the server detected wins over the one it merely reports, and
    // the first string that is not blank ends the search.
    for (const char* key : {"detected_language", "language"}) {
        const QJsonValue value = root.value(QLatin1String(key));
        if (value.isString() && !value.toString().trimmed().isEmpty()) {
            // whisper-server names the language in full ("english"); the rest of
            // the system, like whisper-cli, speaks in codes.
            language = whisperLanguageCodeOfName(value.toString());
            break;
        }
    }
    // "auto" is a request to detect and not a language, so it is never reported as the result; the
    // language then stays unknown.
    if (!language && requestedLanguage != QLatin1String("auto"))
        language = requestedLanguage;
    return WhisperCandidateAttemptOutcome::candidate(RecognitionCandidate{text, language, {}, true});
}

bool WhisperServerWire::actualMetalUse(const QString& text)
{
    return text.contains(QLatin1String("using MTL0 backend")) || text.contains(QLatin1String("using Metal backend"));
}

// Reports transport errors as notReady instead of passing them on, so a caller can simply probe
// again while the server starts.
QCoro::Task<WhisperServerWire::Health> WhisperServerWire::probeHealth(HttpClient& http, QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    request.idleTimeout = kHealthTimeout;
    request.totalDeadline = kHealthDeadline;
    request.redirects = HttpRedirects::none;
    // The server is ours on 127.0.0.1; a configured proxy must never see it.
    request.proxy = HttpProxy::none;
    const std::unique_ptr<HttpStream> stream = http.open(std::move(request));
    QCoro::Task<std::expected<HttpResponseHead, HttpError>> heading = stream->head();
    const std::expected<HttpResponseHead, HttpError> head = co_await std::move(heading);
    if (!head)
        co_return Health::notReady;
    // Has to come before the general status check, which would turn a foreign program's 404 into
    // notReady and keep the caller waiting on that port.
    if (head->status == 404)
        co_return Health::foreign;
    if (head->status != 200)
        co_return Health::notReady;
    bool declared = false;
    // An early way out only: with the header missing or not a number, declared stays false and the
    // loop below does the counting.
    const qint64 length = head->header("Content-Length").trimmed().toLongLong(&declared);
    if (declared && length > kHealthAnswerLimit)
        co_return Health::notReady;
    QByteArray body;
    for (;;) {
        QCoro::Task<std::expected<HttpBodyPart, HttpError>> reading = stream->read();
        const std::expected<HttpBodyPart, HttpError> part = co_await std::move(reading);
        if (!part)
            co_return Health::notReady;
        if (part->isEnd())
            break;
        // The stream is aborted as it goes, with what is left unread.
        if (body.size() + part->bytes.size() > kHealthAnswerLimit)
            co_return Health::notReady;
        body += part->bytes;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue value = document.object().value(QLatin1String("status"));
    // Bytes that are no JSON give a null document, whose object() is empty, so the lookup above is
    // harmless and the answer counts as notReady.
    co_return document.isObject() && value.isString() && value.toString() == QLatin1String("ok") ? Health::ready
                                                                                                 : Health::notReady;
}

// Folds notReady and foreign into false; a caller that should leave a port held by another program
// needs probeHealth.
QCoro::Task<bool> WhisperServerWire::healthIsReady(HttpClient& http, QUrl url)
{
    auto probing = probeHealth(http, std::move(url));
    co_return co_await std::move(probing) == Health::ready;
}

} // namespace velmora
