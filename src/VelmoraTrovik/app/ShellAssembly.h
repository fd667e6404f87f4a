#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

namespace velmora {

class AppSettings;
struct AppServices;
struct AssemblyLinks;
class CloudApiKeyStore;
class CredentialStore;
class DeliveryCommitLedger;
class OllamaModelCatalog;
class VLSystemAppearance;
class VelmoraAppDelegate;

// The application's shell: its delegate, secrets, appearance and settings,
// and the commit ledger every delivery path shares. Main thread only.
namespace ShellAssembly {

// Destroyed in the reverse order of the members.
struct Shell {
    Shell();
    ~Shell();
    Shell(Shell&&) noexcept;
    Shell& operator=(Shell&&) noexcept;

    // The application's appearance; outlives the windows that follow it.
    std::unique_ptr<VLSystemAppearance> systemAppearance;
    std::unique_ptr<VelmoraAppDelegate> appDelegate;
    // Shared with the keyring calls still running when the shell goes.
    std::shared_ptr<CredentialStore> credentialStore;
    std::unique_ptr<CloudApiKeyStore> apiKeys;
    // Outlives every delivery path that commits through it.
    std::unique_ptr<DeliveryCommitLedger> commitLedger;
    std::unique_ptr<AppSettings> appSettings;
    // The settings window's own Ollama model list, pulls and removals.
    std::unique_ptr<OllamaModelCatalog> settingsOllamaCatalog;
};

struct Options {
    QStringList arguments;
    QProcessEnvironment environment;
    // The user's keyring when null.
    std::unique_ptr<CredentialStore> credentialStore;
};

// The delegate over `app`'s quit controller, which must exist; `app`
// outlives the shell.
Shell assemble(AppServices& app, Options options, const AssemblyLinks& links);

} // namespace ShellAssembly

} // namespace velmora
