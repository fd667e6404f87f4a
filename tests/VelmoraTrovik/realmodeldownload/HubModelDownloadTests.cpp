#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

// One request the transfer made and how it ended.
struct SentRequest {
    QUrl url;
    QByteArray range;
    QByteArray acceptEncoding;
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QVariant status; // none when no HTTP answer came
    QUrl finalUrl; // after the redirects the session followed
};

// The session the download is given, noting every request it is asked for.
class RecordingSession final : public QNetworkAccessManager {
public:
    std::vector<SentRequest> sent;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* body) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, body);
        const std::size_t index = sent.size();
        SentRequest entry;
        entry.url = request.url();
        entry.range = request.rawHeader("Range");
        entry.acceptEncoding = request.rawHeader("Accept-Encoding");
        sent.push_back(std::move(entry));
        QPointer<QNetworkReply> watched(reply);
        connect(reply, &QNetworkReply::finished, this, [this, index, watched] {
            if (!watched)
                return;
            SentRequest& entry = sent[index];
            entry.finished = true;
            entry.error = watched->error();
            entry.errorText = watched->errorString();
            entry.status = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            entry.finalUrl = watched->url();
        });
        return reply;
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
        // A wait between attempts is noted, not slept.
        control.pause = [this](std::chrono::milliseconds delay, CancellationToken) -> QCoro::Task<Result<void>> {
            pauses.push_back(delay);
            co_return Result<void>{};
        };
        auto progress = [this](double fraction) { progressReports.push_back(fraction); };
        return QCoro::waitFor(WhisperModelManager::downloadWithResume(
            kServedFile, mirrorUrl(WhisperModelTier::small), model, partial, kServedIdentity, &session,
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
    EXPECT_TRUE(mirror.finished);
    EXPECT_NE(mirror.error, QNetworkReply::NoError);
    EXPECT_FALSE(mirror.status.isValid()) << "the mirror answered HTTP " << mirror.status.toInt();
    std::cout << "mirror: " << mirror.errorText.toStdString() << " (" << int(mirror.error) << ")\n";

    const SentRequest& hub = session.sent[1];
    EXPECT_EQ(hub.url, kServedFile);
    EXPECT_TRUE(hub.range.isEmpty());
    EXPECT_EQ(hub.acceptEncoding, "identity");
    EXPECT_EQ(hub.error, QNetworkReply::NoError) << hub.errorText.toStdString();
    EXPECT_EQ(hub.status.toInt(), 200);
    std::cout << "hub: HTTP " << hub.status.toInt() << " from " << hub.finalUrl.toString().toStdString() << "\n";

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
