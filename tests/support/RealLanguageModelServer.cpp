#include "support/RealLanguageModelServer.h"

#include "support/LoopbackPorts.h"
#include "support/RealPeers.h"
#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>

#include <csignal>

#include <sys/prctl.h>

namespace velmora::test {

namespace {

// Starting Python, FastAPI and the model takes a few seconds on an idle
// machine; on two loaded cores it may take many times that. The wait ends as
// soon as the server answers, so the limit only bounds a broken start.
constexpr int kStartLimitMs = 240000;
constexpr int kModelListLimitMs = 60000;
// uvicorn's line once it listens.
constexpr char kListening[] = "Uvicorn running on";

const QString kVenvPython = QStringLiteral("language-model/venv/bin/python");
const QString kStamp = QStringLiteral("language-model/complete");

} // namespace

RealLanguageModelServer::RealLanguageModelServer(Model model) : m_model(model) { }

QString RealLanguageModelServer::modelId() const
{
    switch (m_model) {
    case Model::smolLM2_135M:
        return kModelId;
    case Model::smolLM2_360M:
        return QStringLiteral("SmolLM2-360M-Instruct");
    }
    return kModelId;
}

RealLanguageModelServer::~RealLanguageModelServer()
{
    if (isRunning()) {
        killNow();
        waitUntilGone();
    }
}

QUrl RealLanguageModelServer::rootURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

QUrl RealLanguageModelServer::baseURL() const
{
    QUrl url = rootURL();
    url.setPath(QStringLiteral("/v1"));
    return url;
}

bool RealLanguageModelServer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void RealLanguageModelServer::killNow()
{
    if (const pid_t pid = m_pid.load(); pid > 0)
        ::kill(pid, SIGKILL);
}

bool RealLanguageModelServer::waitUntilGone()
{
    if (!m_process)
        return true;
    const bool gone = waitUntil([this] { return m_process->state() == QProcess::NotRunning; });
    if (gone)
        m_pid = 0;
    return gone;
}

QString RealLanguageModelServer::outputTail(qsizetype characters) const
{
    const QString text = output();
    return text.size() <= characters ? text : text.right(characters);
}

bool RealLanguageModelServer::start()
{
    const QString python = realPeerFile(kVenvPython);
    const QString model = realPeerFile(QStringLiteral("language-model/%1-q8_0.gguf").arg(modelId()));
    if (python.isEmpty() || model.isEmpty() || realPeerFile(kStamp).isEmpty()) {
        m_failure = QStringLiteral("the language-model peer is not prepared in %1: run %2 (or "
                                   "tests/support/peers/prepare.sh)")
                        .arg(realPeersDirectory(), kPrepareScript);
        return false;
    }
    m_port = reservedLoopbackPort();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(python);
    // One thread for prompts and for generation alike: two cases run at once
    // on the two cores of the machines that run them, and threads beyond the
    // cores spin at llama.cpp's barriers waiting for one another (the five
    // cases beside two busy loops on two cores took 50 s with one thread a
    // server, 187 s with two). A fixed seed makes sampling repeat.
    m_process->setArguments({ QStringLiteral("-m"), QStringLiteral("llama_cpp.server"),
        QStringLiteral("--model"), model, QStringLiteral("--model_alias"), modelId(),
        QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
        QString::number(m_port), QStringLiteral("--n_ctx"), QStringLiteral("8192"),
        QStringLiteral("--n_threads"), QStringLiteral("1"), QStringLiteral("--n_threads_batch"),
        QStringLiteral("1"), QStringLiteral("--seed"), QStringLiteral("1234") });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Gone with this process too, should a case crash or be killed at its
    // time limit.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QObject::connect(m_process.get(), &QProcess::readyRead, [this] { m_output += m_process->readAll(); });
    m_process->start();
    if (!m_process->waitForStarted(30000)) {
        m_failure = QStringLiteral("%1 did not start: %2").arg(python, m_process->errorString());
        return false;
    }
    m_pid = pid_t(m_process->processId());

    const bool listening = waitUntil(
        [this] { return m_output.contains(kListening) || m_process->state() == QProcess::NotRunning; },
        kStartLimitMs);
    if (!listening || m_process->state() == QProcess::NotRunning) {
        m_failure = QStringLiteral("the language-model server %1 within %2 s; its output:\n%3")
                        .arg(listening ? QStringLiteral("exited") : QStringLiteral("was not listening"))
                        .arg(kStartLimitMs / 1000)
                        .arg(outputTail());
        return false;
    }
    QString answer;
    if (!modelListNamesTheModel(answer)) {
        m_failure = QStringLiteral("the server's model list did not name %1: %2; its output:\n%3")
                        .arg(modelId(), answer, outputTail());
        return false;
    }
    return true;
}

bool RealLanguageModelServer::modelListNamesTheModel(QString& answer)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseURL().toString() + QStringLiteral("/models")));
    request.setTransferTimeout(kModelListLimitMs);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!waitUntil([&] { return reply->isFinished(); }, kModelListLimitMs + 5000)) {
        answer = QStringLiteral("no answer");
        return false;
    }
    const QByteArray body = reply->readAll();
    answer = QStringLiteral("HTTP %1 %2")
                 .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                 .arg(QString::fromUtf8(body.left(500)));
    if (reply->error() != QNetworkReply::NoError)
        return false;
    for (const QJsonValue model :
        QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toArray()) {
        if (model.toObject().value(QStringLiteral("id")).toString() == modelId())
            return true;
    }
    return false;
}

} // namespace velmora::test
