#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/GenerationCounter.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/OllamaModelListing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <expected>
#include <functional>
#include <map>
#include <optional>

namespace velmora {

class GateFileManager;
class HttpClient;

// Why a pull or an uninstall did not finish.
struct OllamaPullError {
    enum class Kind {
        http, // status; below 0 when no HTTP answer came
        server, // the daemon's or the tool's own words
        invalidModelName,
        cancelled,
        other, // a message made elsewhere (endpoint policy, runtime preparation, transport)
    };

    Kind kind = Kind::other;
    int status = 0;
    QString text;

    bool operator==(const OllamaPullError&) const = default;

    static OllamaPullError http(int status) { return { Kind::http, status, {} }; }
    static OllamaPullError server(QString text) { return { Kind::server, 0, std::move(text) }; }
    static OllamaPullError invalidModelName() { return { Kind::invalidModelName, 0, {} }; }
    static OllamaPullError cancelled() { return { Kind::cancelled, 0, {} }; }
    static OllamaPullError other(QString message) { return { Kind::other, 0, std::move(message) }; }

    QString localizedDescription(AppLanguage language) const;
};

// The newline-delimited JSON of a pull's answer, read as its bytes arrive.
// A line that is not a JSON object, or whose keys hold values of the wrong
// type, is skipped; each other line is an update.
class OllamaPullStream {
public:
    struct Update {
        std::optional<QString> status;
        std::optional<double> progress; // completed over total, within [0, 1]

        bool operator==(const Update&) const = default;
    };
    using UpdateCallback = std::function<void(const Update&)>;

    // Hands over the update of each line this block completed, in order. A
    // line with an error text ends the stream with the daemon's words, and
    // a line that grows past HttpClient::kStreamLineLimit without its end
    // ends it before it is held.
    std::optional<OllamaPullError> feed(QByteArrayView bytes, const UpdateCallback& onUpdate);
    // The last line, which never got its line feed.
    std::optional<OllamaPullError> finish(const UpdateCallback& onUpdate);
    // Whether a line said "success".
    bool succeeded() const { return m_succeeded; }

private:
    std::optional<OllamaPullError> readLine(QByteArrayView line, const UpdateCallback& onUpdate);

    QByteArray m_pending;
    bool m_succeeded = false;
};

// The installed models of the local Ollama daemon, their pulls and their
// removal, for the settings window and the start-up heal. Not shared: each
// user owns one. Main thread; every public state change emits changed().
class OllamaModelCatalog : public QObject {
    Q_OBJECT
public:
    struct Operations {
        std::function<QCoro::Task<bool>(const std::optional<QString>& baseURL)> daemonReachable {};
        // Prepares the runtime (finds or installs the tool, starts and waits
        // for the daemon), reporting status texts; the message on failure.
        std::function<QCoro::Task<std::expected<void, QString>>(const std::optional<QString>& baseURL,
            std::function<void(const QString&)> onStatus, CancellationToken)>
            prepareRuntime {};
        // After a failed listing request: whether the daemon was woken.
        std::function<QCoro::Task<bool>(const std::optional<QString>& baseURL)> wakeInstalledDaemon {};
        // The command-line tool for removals.
        std::function<std::optional<QString>()> resolveCLI {};
        HttpClient* http = nullptr;
        // How long a pull's answer may make no progress: a pull may run for
        // hours, but not stall for two minutes.
        std::chrono::milliseconds pullIdleLimit = std::chrono::minutes(2);
        // The supervisor of the tool's removals times out on it.
        Clock* clock = nullptr;
        // The language of the errors the catalog publishes, asked each time
        // one is made.
        LanguageProvider interfaceLanguage;
    };

    // The daemon, the tools and the managed runtime of the running system,
    // on the clock of `http`; `extract` unpacks the runtime archive and
    // `files` removes its leftovers (see OllamaManagedRuntime).
    static Operations systemOperations(HttpClient& http, QString dataFolder,
        std::function<std::expected<void, QString>(const QString& archive, const QString& destination)>
            extract,
        GateFileManager& files, LanguageProvider interfaceLanguage);

    // Stops the process when `operations` lack their clock or interface language.
    explicit OllamaModelCatalog(Operations operations, QObject* parent = nullptr);
    ~OllamaModelCatalog() override;

    const OllamaModelListing& listing() const { return m_listing; }
    std::optional<QString> pullingModel() const { return m_pullingModel; }
    std::optional<QString> queuedModel() const { return m_queuedModel; }
    std::optional<double> pullProgress() const { return m_pullProgress; }
    QString pullStatus() const { return m_pullStatus; }
    std::optional<QString> pullError() const { return m_pullError; }
    std::optional<QString> deletingModel() const { return m_deletingModel; }
    std::optional<QString> deleteError() const { return m_deleteError; }
    std::optional<QString> bootstrapStatus() const { return m_bootstrapStatus; }
    bool isBootstrapping() const { return m_isBootstrapping; }

    // Lists the models (api/tags, 5 s); after a failed request one wake and
    // one retry. The outcome is published; never fails. A call while a
    // refresh of the same address runs shares it, and an outcome that
    // arrives after that of a refresh started later is dropped.
    QCoro::Task<> refresh(std::optional<QString> baseURL);
    // The first call starts one refresh; later calls do nothing.
    void refreshIfNeeded(const std::optional<QString>& baseURL);
    // Prepares the runtime once for every caller that asks meanwhile, then refreshes.
    QCoro::Task<std::expected<void, QString>> ensureOllamaReady(std::optional<QString> baseURL);

    // Pulls a model; one runs, one more waits (a newer request replaces
    // it), a request for the running model is ignored.
    QCoro::Task<std::expected<void, OllamaPullError>> pull(QString model, std::optional<QString> baseURL);
    void cancelPull();
    void cancelQueuedPull(const QString& model);
    // Removes the installed model and its ":latest" twin, by the tool on the
    // default endpoint and by the delete call; a model already gone counts
    // as removed.
    QCoro::Task<std::expected<void, OllamaPullError>> uninstall(
        QString model, std::optional<QString> baseURL);

    // Drops the model and its ":latest" twin from the listing, for a removal
    // that succeeded before the next refresh; selections checked meanwhile
    // must not find it there.
    void forgetInstalledModel(const QString& model);

    // The tool's removal of one name ("ollama rm -- <name>", 30 s on
    // `clock`); a failure to start it is described in `language`. Blocking.
    static std::expected<void, OllamaPullError> runDeleteCLI(const QString& cliPath, const QString& model,
        const CancellationToken& token, Clock& clock, AppLanguage language);

Q_SIGNALS:
    void changed();

private:
    struct PullAttempt;
    QCoro::Task<std::expected<void, OllamaPullError>> streamPull(
        QUrl url, QString model, QUuid token, CancellationToken cancel);
    QCoro::Task<std::expected<void, OllamaPullError>> deleteViaHTTP(
        QString model, std::optional<QString> baseURL);
    void startQueuedPullIfNeeded(const std::optional<QString>& baseURL);
    void publish();
    // One refresh's request and, unless a later one already published, its outcome.
    QCoro::Task<> fetchListing(std::optional<QString> baseURL, quint64 generation);

    Operations m_operations;
    OllamaModelListing m_listing;
    std::optional<QString> m_pullingModel;
    std::optional<QString> m_queuedModel;
    std::optional<double> m_pullProgress;
    QString m_pullStatus;
    std::optional<QString> m_pullError;
    std::optional<QString> m_deletingModel;
    std::optional<QString> m_deleteError;
    std::optional<QString> m_bootstrapStatus;
    bool m_isBootstrapping = false;
    bool m_didFetch = false;
    // The refreshes running, by address; each is done when its shot fires.
    std::map<QString, OneShot<bool>> m_refreshesRunning;
    // Counts refreshes as they start; the newest published so far.
    GenerationCounter m_refreshGeneration;
    quint64 m_publishedRefresh = 0;
    std::optional<QUuid> m_activePullID;
    CancellationToken m_pullCancel;
    // The runtime preparation in flight, shared by every caller.
    struct Preparation {
        QUuid id;
        OneShot<std::expected<void, QString>> result;
        CancellationToken cancel;
    };
    std::optional<Preparation> m_preparation;
};

} // namespace velmora
