#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

#include <sys/types.h>

namespace velmora::test {

// llama-cpp-python's OpenAI-compatible server (python -m llama_cpp.server)
// with one of the small instruction models tests/support/peers/language-model/
// prepare.sh made, on a loopback port of its own, for the cases that talk to
// a real language model. Sampling is seeded; the application's requests
// carry their own temperature. The server is killed when this object goes,
// and with the test process if that dies first.
//
// Main thread only, except `killNow`.
class RealLanguageModelServer {
public:
    // The models the peer holds. The smallest one serves most cases; the
    // larger one is for those the smallest cannot follow at all (it answers
    // a long structured prompt by repeating its input).
    enum class Model { smolLM2_135M, smolLM2_360M };
    // The name the server answers to with the default model.
    static inline const QString kModelId = QStringLiteral("SmolLM2-135M-Instruct");
    // What a failed start asks the reader to run.
    static inline const QString kPrepareScript
        = QStringLiteral("tests/support/peers/language-model/prepare.sh");

    explicit RealLanguageModelServer(Model model = Model::smolLM2_135M);
    ~RealLanguageModelServer();
    RealLanguageModelServer(const RealLanguageModelServer&) = delete;
    RealLanguageModelServer& operator=(const RealLanguageModelServer&) = delete;

    // Starts the server and waits until its model list names the model.
    // False, with `failure()` saying why, when the peer is not prepared or
    // the server does not come up.
    bool start();
    QString failure() const { return m_failure; }
    // The one model the server has, by the name it answers to.
    QString modelId() const;

    // The server's root (http://127.0.0.1:<port>) and the base URL the
    // settings name for a local OpenAI-compatible endpoint (the root + /v1).
    QUrl rootURL() const;
    QUrl baseURL() const;
    quint16 port() const { return m_port; }
    bool isRunning() const;

    // SIGKILL to the server at once; safe from any thread (a streamed
    // answer's callback runs on the network's). `waitUntilGone` then reaps it.
    void killNow();
    bool waitUntilGone();

    // What the server printed so far, for a failure's message.
    QString output() const { return QString::fromUtf8(m_output); }
    QString outputTail(qsizetype characters = 4000) const;

private:
    bool modelListNamesTheModel(QString& answer);

    Model m_model;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    QString m_failure;
    quint16 m_port = 0;
    std::atomic<pid_t> m_pid { 0 };
};

} // namespace velmora::test
