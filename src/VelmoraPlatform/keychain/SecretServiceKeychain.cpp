#include "VelmoraPlatform/keychain/SecretServiceKeychain.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include <qt6keychain/keychain.h>

#include <QElapsedTimer>
#include <QEventLoop>

namespace velmora {

namespace {

// The one thread every keyring job runs on. It lives as long as the
// process: the library's queue stays on it.
SerialExecutor& keychainThread()
{
    static SerialExecutor* const executor = new SerialExecutor(QStringLiteral("Velmora.Keychain"));
    return *executor;
}

// A bus call with no reply ends after 25 s; a keyring that refuses or fails
// answers long before that.
constexpr qint64 kNoAnswerMs = 20000;

// Runs the job to its end on the keychain thread; the caller owns it. Gives
// how long the keyring took.
qint64 runToEnd(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QElapsedTimer took;
    took.start();
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return took.elapsed();
}

Error failure(QKeychain::Error error, qint64 tookMs)
{
    switch (error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return KeychainError::noBackend;
    case QKeychain::AccessDeniedByUser:
        return KeychainError::failed;
    default:
        // The library tells a call that timed out only by its text.
        return tookMs >= kNoAnswerMs ? Error(KeychainError::noAnswer) : Error(KeychainError::failed);
    }
}

} // namespace

QString errorDomain(KeychainError)
{
    return QStringLiteral("Velmora.Keychain");
}

int errorCode(KeychainError error)
{
    return static_cast<int>(error);
}

QString errorMessage(KeychainError error, AppLanguage language)
{
    switch (error) {
    case KeychainError::noBackend:
        return localizedLiteral(
            language, "没有可用的系统密钥环。", "沒有可用的系統鑰匙圈。", "No system keyring is available.");
    case KeychainError::failed:
        return localizedLiteral(language, "系统密钥环拒绝了请求。", "系統鑰匙圈拒絕了請求。",
            "The system keyring refused the request.");
    case KeychainError::noAnswer:
        return localizedLiteral(
            language, "系统密钥环没有应答。", "系統鑰匙圈沒有回應。", "The system keyring did not answer.");
    }
    return {};
}

SecretServiceKeychain::SecretServiceKeychain(QString service) : m_service(std::move(service)) { }

Result<std::optional<QString>> SecretServiceKeychain::read(const QString& name) const
{
    return keychainThread().sync([this, &name] { return readHere(name); });
}

Result<void> SecretServiceKeychain::write(const QString& name, const QString& secret) const
{
    return keychainThread().sync([this, &name, &secret] { return writeHere(name, secret); });
}

Result<void> SecretServiceKeychain::remove(const QString& name) const
{
    return keychainThread().sync([this, &name] { return removeHere(name); });
}

Result<std::optional<QString>> SecretServiceKeychain::readHere(const QString& name) const
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(name);
    const qint64 took = runToEnd(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::optional<QString>();
    if (job.error() != QKeychain::NoError)
        return std::unexpected(failure(job.error(), took));
    return std::optional<QString>(job.textData());
}

Result<void> SecretServiceKeychain::writeHere(const QString& name, const QString& secret) const
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(name);
    job.setTextData(secret);
    const qint64 took = runToEnd(job);
    if (job.error() != QKeychain::NoError)
        return std::unexpected(failure(job.error(), took));
    return {};
}

Result<void> SecretServiceKeychain::removeHere(const QString& name) const
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(name);
    const qint64 took = runToEnd(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        return std::unexpected(failure(job.error(), took));
    return {};
}

} // namespace velmora
