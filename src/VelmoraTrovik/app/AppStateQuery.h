#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

class QLocalServer;

namespace velmora {

// Tells a desktop test what the running application shows, so the test
// waits for that instead of reading the log. Built only when the
// environment variable VELMORA_TEST_STATE_QUERY is "1": a normal run has no
// such socket. Each connection to the socket (in the user's private runtime
// folder, mode 0600, peers of other users refused) gets one line, the state
// as a compact JSON object, and is closed. Main thread only.
class AppStateQuery final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kEnvironmentVariable = "VELMORA_TEST_STATE_QUERY";
    static QString socketName() { return QStringLiteral("velmora-state.socket"); }
    static bool isEnabled(const QProcessEnvironment& environment)
    {
        return environment.value(QString::fromLatin1(kEnvironmentVariable)) == QLatin1String("1");
    }

    // Listens at `socketPath`; `snapshot` is read for every connection.
    AppStateQuery(
        const QString& socketPath, std::function<QJsonObject()> snapshot, QObject* parent = nullptr);
    ~AppStateQuery() override;

    bool isListening() const { return m_server != nullptr; }

private:
    void answerConnections();

    std::function<QJsonObject()> m_snapshot;
    QLocalServer* m_server = nullptr;
};

} // namespace velmora
