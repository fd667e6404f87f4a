#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sys/stat.h>

namespace velmora {
namespace {

using Identity = WhisperModelIntegrity::Identity;

// The hub the tests reach keeps main branches only and holds no copy of the
// whisper.cpp model repository (403 "Container policy allows only some
// Hugging Face models" at the pinned revision and at main alike), so the
// download runs against a file it does serve from its main branch and keeps
// in its large file store, as it keeps the model files: a quantized sentence
// encoder of 23 MB. The identity is the file's at the revision the hub served when it
// was recorded (the store's ETag is the same digest).
const QUrl kServedFile(
    QStringLiteral("https://huggingface.co/Xenova/all-MiniLM-L6-v2/resolve/main/onnx/model_quantized.onnx"));
const Identity kServedIdentity{22972370,
                               QStringLiteral("afdb6f1a0e45b715d0bb9b11772f032c399babd23bfc31fed1c170afc848bdb1")};

GateFileManager& gateFiles()
{
    static GateFileManager files([] { return AppLanguage::en; });
    return files;
}

// One request the transfer made and how its answer began.
struct SentRequest {
    QUrl url;
    QByteArray range;
    QByteArray acceptEncoding;
    std::optional<HttpError> error; // the failure that came before any answer
    std::optional<int> status; // none when no HTTP answer came
    QUrl finalUrl; // after the redirects the client followed
};

// The client the download is given, and every request it was asked for.
struct RecordingSession {
    HttpClient http { Clock::system() };
    std::vector<SentRequest> sent;

    void note(const HttpRequest& request, const std::expected<HttpResponseHead, HttpError>& head)
    {
        SentRequest entry;
        entry.url = request.url;
        entry.range = httpHeaderValue(request.headers, "Range");
        entry.acceptEncoding = httpHeaderValue(request.headers, "Accept-Encoding");
        if (head) {
            entry.status = head->status;
            entry.finalUrl = head->url;
        } else {
            entry.error = head.error();
        }
        sent.push_back(std::move(entry));
    }
};

QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

bool exists(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::string describe(const Result<void>& result)
{
    if (result)
        return "ok";
    return result.error().domain().toStdString() + " " + std::to_string(result.error().code()) + ": "
        + result.error().message(AppLanguage::en).toStdString();
}

class HubModelDownloadTest : public ::testing::Test {
protected:
    HubModelDownloadTest()
        : model(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                    .filePath(QStringLiteral("models/") + fileName(WhisperModelTier::small))),
          partial(WhisperModelManager::partialPath(model))
    {
    }

    ~HubModelDownloadTest() override { QDir(QFileInfo(model).absolutePath()).removeRecursively(); }

    // The tier's download as the manager runs it, with the product's mirror
    // address and the served file's main-branch address as the primary.
    Result<void> run(RecordingSession& session)
    {
        WhisperModelManager::TransferControl control;
        control.clock = &Clock::system();
        control.fileManager = &gateFiles();
        control.freeSpace = &WhisperModelManager::freeSpaceOf;
        control.sent
            = [&session](const HttpRequest& request, const auto& head) { session.note(request, head); };
        // A wait between attempts is noted, not slept.
        control.pause = [this](std::chrono::milliseconds delay, CancellationToken) -> QCoro::Task<Result<void>> {
            pauses.push_back(delay);
            co_return Result<void>{};
        };
        auto progress = [this](double fraction) { progressReports.push_back(fraction); };
        return QCoro::waitFor(WhisperModelManager::downloadWithResume(kServedFile,
            mirrorUrl(WhisperModelTier::small), model, partial, kServedIdentity, session.http,
            WhisperModelManager::kMaximumAttempts, progress, control));
    }

    QString model;
    QString partial;
    std::vector<double> progressReports;
    std::vector<std::chrono::milliseconds> pauses;
};

// The mirror cannot be reached from here: the first attempt meets a transport
// error, the second fetches the whole file from the hub, and the verified file
// becomes the model. A second download finds it in place and asks no one.
TEST_F(HubModelDownloadTest, FallsOverFromTheUnreachableMirrorAndKeepsTheVerifiedFile)
{
    RecordingSession session;
    const Result<void> first = run(session);
    ASSERT_TRUE(first.has_value()) << describe(first);

    ASSERT_EQ(session.sent.size(), 2u);
    const SentRequest& mirror = session.sent[0];
    EXPECT_EQ(mirror.url, mirrorUrl(WhisperModelTier::small));
    ASSERT_TRUE(mirror.error.has_value()) << "the mirror answered HTTP " << mirror.status.value_or(0);
    EXPECT_NE(mirror.error->networkError, 0);
    std::cout << "mirror: " << mirror.error->description.toStdString() << " (" << mirror.error->networkError
              << ")\n";

    const SentRequest& hub = session.sent[1];
    EXPECT_EQ(hub.url, kServedFile);
    EXPECT_TRUE(hub.range.isEmpty());
    EXPECT_EQ(hub.acceptEncoding, "identity");
    EXPECT_FALSE(hub.error.has_value()) << hub.error->description.toStdString();
    EXPECT_EQ(hub.status, 200);
    std::cout << "hub: HTTP " << hub.status.value_or(0) << " from " << hub.finalUrl.toString().toStdString()
              << "\n";

    EXPECT_EQ(QFileInfo(model).size(), kServedIdentity.byteCount);
    EXPECT_EQ(sha256Of(model), *kServedIdentity.sha256);
    EXPECT_FALSE(exists(partial));
    EXPECT_FALSE(exists(WhisperModelManager::sidecarPath(partial)));
    ASSERT_FALSE(progressReports.empty());
    EXPECT_EQ(progressReports.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progressReports.begin(), progressReports.end()));

    const auto installed = WhisperModelIntegrity::fingerprint(model);
    ASSERT_TRUE(installed.has_value());
    progressReports.clear();
    RecordingSession again;
    const Result<void> second = run(again);
    ASSERT_TRUE(second.has_value()) << describe(second);
    EXPECT_TRUE(again.sent.empty());
    EXPECT_EQ(progressReports, std::vector<double>{1.0});
    EXPECT_EQ(WhisperModelIntegrity::fingerprint(model), installed);
}

} // namespace
} // namespace velmora
