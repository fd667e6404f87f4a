#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperCandidateAttemptOutcome.h"
#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"
#include "VelmoraTrovik/engines/whisper/WhisperTimestamps.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace velmora {

class HttpClient;

// What passes between the persistent session and whisper-server: its command
// line, its loopback addresses, the multipart request and the JSON answer.
class WhisperServerWire {
public:
    static constexpr quint16 kMinimumPort = 20000;
    static constexpr quint16 kMaximumPort = 55000;
    static constexpr int kMaximumPromptLength = 400;

    struct Address {
        quint16 port = 0;
        QString requestPath; // "/velmora-<uuid>"

        QUrl inferenceUrl() const;
        QUrl healthUrl() const;
        bool operator==(const Address&) const = default;
    };

    // A random port that nothing holds right now (bound once to be sure) and
    // an unguessable path, so another local program cannot talk to the server
    // by chance.
    static Address randomAddress();
    // How many random ports randomAddress tries before it takes the last one anyway.
    static constexpr int kPortDraws = 32;
    // Whether nothing holds the loopback port right now.
    static bool portIsFree(quint16 port);

    // whisper.cpp's own bound on its decoder's threads
    // (WhisperProcessRunner::decoderThreads).
    static constexpr int kMostThreads = 4;

    static QStringList serverArguments(const QString& modelPath, WhisperExecutionBackend backend,
                                       bool disableFlashAttention, quint16 port, const QString& requestPath,
                                       int threads);

    // "Velmora-" and an upper-case UUID.
    static QString newBoundary();
    static QByteArray multipartBody(const QByteArray& audioData, const QString& language,
                                    const std::optional<QString>& initialPrompt, const QString& boundary,
                                    WhisperTimestamps timestamps);

    // None when the answer is unusable: not a JSON object, empty, "error", no "text".
    static std::optional<WhisperCandidateAttemptOutcome> parseResponse(const QByteArray& data,
                                                                       const QString& requestedLanguage,
                                                                       std::optional<double> audioDurationMs);

    static bool actualMetalUse(const QString& text);

    static constexpr std::chrono::milliseconds kHealthTimeout{500};
    // A probe ends by this long after it was sent however its answer moves:
    // whisper-server sends its 15 bytes at once, and an answer that trickles
    // in under the idle limit would otherwise hold the launch for good.
    static constexpr std::chrono::milliseconds kHealthDeadline{2000};
    // The most bytes of a health answer's body that are read: whisper-server
    // answers {"status":"ok"}, so anything near this is another program.
    static constexpr qint64 kHealthAnswerLimit = 64 * 1024;
    // What one health probe tells: ready; not (yet) ready; or `foreign`, a 404
    // on our own unguessable route, which only another program on the port can
    // answer (whisper-server loads its model before it binds, and lets other
    // servers of the same user share the port).
    enum class Health { ready, notReady, foreign };
    // One GET of the health route through `http`, straight to loopback (no
    // proxy, no redirect): ready only for status 200 with {"status":"ok"}. An
    // answer that is no HTTP, whose framing passes the client's line bound or
    // whose body passes kHealthAnswerLimit is not ready, as soon as it does;
    // so is one not whole by kHealthDeadline (on the client's clock).
    // Runs on the calling thread's event loop.
    static QCoro::Task<Health> probeHealth(HttpClient& http, QUrl url);
    static QCoro::Task<bool> healthIsReady(HttpClient& http, QUrl url);
};

} // namespace velmora
