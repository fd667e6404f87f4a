#pragma once

#include "ModelBytes.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QUrl>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::test {

// How the model server answers one request.
enum class Fault {
    none, // a static file with Range support
    ignoreRange, // 200 with the whole file whatever was asked
    wrongRangeStart, // 206 starting one byte after the asked offset
    wrongRangeTotal, // 206 naming a total one byte too large
    wrongContentLength, // 206 whose body is shorter than its Content-Range
    rangeNotSatisfiable, // 416 "bytes */<size>"
    rangeNotSatisfiableShorter, // 416 "bytes */50": a file shorter than the partial
    truncated, // 200 without a length, ending after kTruncatedBytes
    dropped, // the asked range, but the connection closes after kDroppedBytes
    notFound, // 404
    tooLong, // 200 chunked, with kExtraBytes more than the file
    wrongBytes, // the asked range of a file with other bytes
    slow, // the whole file in 64 KiB pieces, 20 ms apart
    stalled, // the first 64 KiB of the file, then nothing for an hour: a download only a cancel ends
    forbidden, // 403
    serverError, // 500
    unavailableForAWhile, // 503 with "Retry-After: 7"
    tooManyRequestsForLong, // 429 with "Retry-After: 100000"
    redirectToItself, // 302 back to the same address
};

// Serves one generated model under "/mirror/<name>" and "/primary/<name>" on
// loopback. Each request takes the next fault of the script; once the script
// is used up every request is served normally.
class ModelServer {
public:
    static constexpr qsizetype kTruncatedBytes = 300000;
    static constexpr qsizetype kDroppedBytes = 200000;
    static constexpr qsizetype kExtraBytes = 100000;

    explicit ModelServer(QByteArray bytes) : m_bytes(std::move(bytes)), m_otherBytes(modelBytes(m_bytes.size(), 99))
    {
        m_server.setHandler("GET", QStringLiteral("/"), [this](const RecordedRequest& request) { return answer(request); },
                            PathMatch::Prefix);
    }

    void script(std::vector<Fault> faults)
    {
        std::lock_guard lock(m_mutex);
        m_script.assign(faults.begin(), faults.end());
    }

    // Both addresses of a tier's model file.
    WhisperModelManager::DownloadSources sources(WhisperModelTier tier) const
    {
        return WhisperModelManager::DownloadSources { primary(fileName(tier)), mirror(fileName(tier)) };
    }

    QUrl mirror(const QString& name = QStringLiteral("ggml-small.bin")) const
    {
        return m_server.url(QStringLiteral("/mirror/") + name);
    }
    QUrl primary(const QString& name = QStringLiteral("ggml-small.bin")) const
    {
        return m_server.url(QStringLiteral("/primary/") + name);
    }

    LoopbackHttpServer& http() { return m_server; }
    const QByteArray& bytes() const { return m_bytes; }

    // "M" or "P" for each request, with its Range header ("" when none).
    // Adjacent equal entries are one: the network stack's own resends.
    // Attempts alternate sources, so two attempts are never adjacent and equal.
    // Only requests from index `from` on.
    std::vector<std::pair<QString, QByteArray>> requestLog(qsizetype from = 0) const
    {
        std::vector<std::pair<QString, QByteArray>> log;
        const std::vector<RecordedRequest> requests = m_server.requests();
        for (size_t i = size_t(from); i < requests.size(); ++i) {
            const RecordedRequest& request = requests[i];
            const QString source = request.path().startsWith(QStringLiteral("/mirror/")) ? QStringLiteral("M")
                                                                                         : QStringLiteral("P");
            std::pair<QString, QByteArray> entry{source, request.header("Range")};
            if (log.empty() || log.back() != entry)
                log.push_back(std::move(entry));
        }
        return log;
    }

private:
    ScriptedResponse answer(const RecordedRequest& request)
    {
        Fault fault = Fault::none;
        {
            std::lock_guard lock(m_mutex);
            // The network stack may resend a request whose connection
            // closed; the resend meets the same fault and uses no script entry.
            const QByteArray key = request.target.toUtf8() + ' ' + request.header("Range");
            if (key == m_droppedKey) {
                fault = Fault::dropped;
            } else if (!m_script.empty()) {
                fault = m_script.front();
                m_script.pop_front();
            }
            m_droppedKey = fault == Fault::dropped ? key : QByteArray();
        }
        const qsizetype size = m_bytes.size();
        qsizetype start = 0;
        if (request.hasHeader("Range"))
            start = request.header("Range").mid(6).chopped(1).toLongLong();
        const auto partial = [&](qsizetype from, qsizetype last, qsizetype total, QByteArray body) {
            ScriptedResponse response = ScriptedResponse::text(std::move(body), 206, "application/octet-stream");
            return response.withHeader("Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                            + QByteArray::number(last) + '/' + QByteArray::number(total));
        };
        switch (fault) {
        case Fault::none:
            return ScriptedResponse::ranged(m_bytes);
        case Fault::ignoreRange:
            return ScriptedResponse::text(m_bytes, 200, "application/octet-stream");
        case Fault::wrongRangeStart:
            return partial(start + 1, size - 1, size, m_bytes.mid(start + 1));
        case Fault::wrongRangeTotal:
            return partial(start, size - 1, size + 1, m_bytes.mid(start));
        case Fault::wrongContentLength:
            return partial(start, size - 1, size, m_bytes.mid(start, 50));
        case Fault::rangeNotSatisfiable:
            return ScriptedResponse::text({}, 416).withHeader("Content-Range", "bytes */" + QByteArray::number(size));
        case Fault::rangeNotSatisfiableShorter:
            return ScriptedResponse::text({}, 416).withHeader("Content-Range", "bytes */50");
        case Fault::truncated: {
            ScriptedResponse response = ScriptedResponse::text(m_bytes.left(kTruncatedBytes), 200, "application/octet-stream");
            response.framing = BodyFraming::CloseDelimited;
            return response;
        }
        case Fault::dropped:
            return ScriptedResponse::ranged(m_bytes).closingAfterBodyBytes(kDroppedBytes);
        case Fault::notFound:
            return ScriptedResponse::text("Entry not found", 404);
        case Fault::tooLong:
            return ScriptedResponse::stream({m_bytes + modelBytes(kExtraBytes, 7)}, std::chrono::milliseconds(0));
        case Fault::wrongBytes:
            return ScriptedResponse::ranged(m_otherBytes);
        case Fault::forbidden:
            return ScriptedResponse::text("Forbidden", 403);
        case Fault::serverError:
            return ScriptedResponse::text("Internal error", 500);
        case Fault::unavailableForAWhile:
            return ScriptedResponse::text("Busy", 503).withHeader("Retry-After", "7");
        case Fault::tooManyRequestsForLong:
            return ScriptedResponse::text("Slow down", 429).withHeader("Retry-After", "100000");
        case Fault::redirectToItself:
            return ScriptedResponse::text({}, 302).withHeader("Location", request.target.toUtf8());
        case Fault::slow: {
            std::vector<QByteArray> pieces;
            for (qsizetype at = 0; at < size; at += 65536)
                pieces.push_back(m_bytes.mid(at, 65536));
            ScriptedResponse response = ScriptedResponse::stream(pieces, std::chrono::milliseconds(20));
            return response;
        }
        case Fault::stalled:
            return ScriptedResponse::stream(
                { m_bytes.left(65536), m_bytes.mid(65536) }, std::chrono::hours(1));
        }
        return ScriptedResponse::ranged(m_bytes);
    }

    QByteArray m_bytes;
    QByteArray m_otherBytes;
    std::mutex m_mutex;
    std::deque<Fault> m_script;
    QByteArray m_droppedKey;
    // Last, so that it goes first: its thread may still be answering a
    // request when the test ends, and its handlers read the members above.
    LoopbackHttpServer m_server;
    // The client the managers over this server download with.
    mutable HttpClient m_http { Clock::system() };

public:
    HttpClient& client() const { return m_http; }
};

// A Whisper model manager in `modelsDirectory` whose every tier downloads the
// server's bytes and checks them against their identity.
inline std::unique_ptr<WhisperModelManager> loopbackWhisperModels(const ModelServer& server,
    const QString& modelsDirectory, const QString& qwenModelsRoot,
    int attempts = WhisperModelManager::kMaximumAttempts)
{
    static GateFileManager files([] { return AppLanguage::en; });
    WhisperModelManager::Environment environment = WhisperModelManager::Environment::standard(
        &SettingsL10n::currentAppLanguage, Clock::system(), files, &server.client());
    environment.sources = [&server](WhisperModelTier tier) { return server.sources(tier); };
    environment.qwenModelsRoot = qwenModelsRoot;
    environment.maximumAttempts = attempts;
    return std::make_unique<WhisperModelManager>(modelsDirectory,
        [identity = identityOf(server.bytes())](WhisperModelTier) { return identity; }, environment);
}

} // namespace velmora::test
