/*
 * Builds the application's shell services: the delegate, the secret and key stores, the
 * appearance, the commit ledger, the settings and the Ollama catalog. assemble() makes the
 * credential store before the key store and the key store before the settings, since each is built
 * over the one before it, and returns the set as one movable Shell. What it builds refers to
 * objects owned by app, which must outlive the result.
 */
#include "VelmoraTrovik/app/ShellAssembly.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/adapters/designkit/DesktopAppearanceFeed.h"
#include "VelmoraTrovik/adapters/keyring/KeyringCredentialStore.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/AssemblyLinks.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/dictation/ShortDictationJournal.h"
#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/CloudApiKeyStore.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QApplication>
#include <QLocale>

#include <functional>

namespace velmora::ShellAssembly {

// Defaulted here, below the includes, because destroying a unique_ptr member needs the full type
// it points to.
Shell::Shell() = default;
Shell::~Shell() = default;
Shell::Shell(Shell&&) noexcept = default;
Shell& Shell::operator=(Shell&&) noexcept = default;

Shell assemble(AppServices& app, Options options, const AssemblyLinks& links)
{
    // The services are heap objects held by pointer, so references taken to them below stay valid
    // when the Shell is moved.
    Shell shell;
    VelmoraAppDelegate::Environment delegateEnvironment;
    delegateEnvironment.quitController = app.quitController.get();
    delegateEnvironment.arguments = std::move(options.arguments);
    delegateEnvironment.environment = std::move(options.environment);
    delegateEnvironment.isLoginItemLaunch = &LaunchAtLoginController::isLoginItemLaunch;
    shell.appDelegate = std::make_unique<VelmoraAppDelegate>(std::move(delegateEnvironment));

    // Secrets live in the user's keyring; deletions of dictation recordings
    // know where the sample journal keeps its files.
    shell.credentialStore = options.credentialStore ? std::move(options.credentialStore)
                                                    : std::make_unique<KeyringCredentialStore>();
    // What start-up finds that the user must hear of is said once, on the
    // main thread, in the application's notice.
    const auto noticeLater = [notice = links.notice, language = app.interfaceLanguage](
                                 std::function<QString(AppLanguage)> text) {
        // Queued even when the caller is already on the main thread, so the notice waits for the
        // event loop. Language and presenter are looked up at delivery; with no presenter by then,
        // the notice is dropped.
        QMetaObject::invokeMethod(
            qApp,
            [notice, language, text = std::move(text)] {
                if (HotkeyToastPresenter* toasts = notice())
                    toasts->present(text(language()), 12.0);
            },
            Qt::QueuedConnection);
    };
    // A key found in clear text while no keyring takes it.
    shell.apiKeys = std::make_unique<CloudApiKeyStore>(
        shell.credentialStore, [noticeLater](const QString& name, const QString& settingsFile) {
            // Both strings are captured by value because the text is made later, after this
            // callback has returned.
            noticeLater([name, settingsFile](AppLanguage language) {
                return SettingsL10n::cloudKeyInClearText(language, settingsFile, name);
            });
        });
    // Comes before AppSettings is built further down, so the launch defaults are registered by
    // then.
    AppSettings::registerLaunchDefaults(QLocale::system().uiLanguages());
    shell.systemAppearance = std::make_unique<VLSystemAppearance>();
    VLAppKitTheme::setApplicationAppearance(shell.systemAppearance.get());
    followDesktopSettingsPortal(*shell.systemAppearance);

    // One commit ledger for every delivery path, recording into the journal.
    shell.commitLedger
        = std::make_unique<DeliveryCommitLedger>(ShortDictationJournal::ledgerJournal(*app.sampleRecorder));
    shell.appSettings = std::make_unique<AppSettings>(UserDefaults::standard(), *shell.apiKeys);
    shell.settingsOllamaCatalog = std::make_unique<OllamaModelCatalog>(OllamaModelCatalog::systemOperations(
        *app.http, ExecuteSafetyGate::productVelmoraSupportRoot(),
        [&clock = app.clock](
            const QString& archive, const QString& destination) -> std::expected<void, QString> {
            // The catalog's callback reports failure as plain text, so the extraction error is
            // reduced to its detail.
            const auto extracted = RuntimeArchiveListing::extractTarGz(archive, destination, clock);
            if (!extracted)
                return std::unexpected(extracted.error().detail);
            return {};
        },
        *app.files, app.interfaceLanguage));
    return shell;
}

} // namespace velmora::ShellAssembly
