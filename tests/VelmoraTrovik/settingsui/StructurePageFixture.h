#pragma once

#include "FakeOllama.h"
#include "SettingsViewFixture.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/settings/CloudApiKeyStore.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"

#include "VelmoraTrovik/settings/FakeCredentialStore.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::test {

// The text cleanup page over settings whose API keys live in a keyring in
// memory, an Ollama catalog that talks to a loopback daemon, and an alert
// that records what it was asked and answers as the test says.
class StructurePageTest : public SettingsViewFixture {
public:
    StructurePageTest()
    {
        settings = std::make_unique<AppSettings>(*defaults, apiKeys);
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureLocalHTTPBaseURL(ollama.base());
        catalog = std::make_unique<OllamaModelCatalog>(catalogOperations());
    }

    ~StructurePageTest() override
    {
        // Keyring work a test left running ends before the settings go.
        if (view) {
            view->hide();
            waitUntil([this] { return view->runningStructureKeyWork() == 0; });
        }
        view.reset();
        settle();
    }

    OllamaModelCatalog::Operations catalogOperations()
    {
        OllamaModelCatalog::Operations ops { .interfaceLanguage = &SettingsL10n::currentAppLanguage };
        ops.daemonReachable = [](const std::optional<QString>&) -> QCoro::Task<bool> { co_return true; };
        ops.prepareRuntime = [](const std::optional<QString>&, std::function<void(const QString&)>,
                                 CancellationToken) -> QCoro::Task<std::expected<void, QString>> {
            co_return std::expected<void, QString> {};
        };
        ops.wakeInstalledDaemon = [](const std::optional<QString>&) -> QCoro::Task<bool> { co_return false; };
        ops.resolveCLI = [] { return std::optional<QString>(); };
        ops.http = &http;
        ops.clock = &Clock::system();
        return ops;
    }

    SettingsView& makePage()
    {
        SettingsViewServices s = services();
        s.models.ollamaCatalog = catalog.get();
        QPointer<OllamaModelCatalog> weakCatalog(catalog.get());
        s.refreshOllamaCatalog = [weakCatalog](const QString& baseURL) {
            if (weakCatalog)
                (void)weakCatalog->refresh(baseURL);
        };
        s.confirmWindowModal
            = [this](QWidget*, SettingsViewServices::ConfirmationAlert alert) -> QCoro::Task<bool> {
            alerts.push_back(alert);
            const bool answer = confirmAnswer;
            co_return answer;
        };
        view = std::make_unique<SettingsView>(
            *settings, std::move(s), true, SettingsNavigationDestination::structure, false);
        view->resize(900, 900);
        return *view;
    }

    // Shows the page and waits for the key drafts to be read.
    void showPage()
    {
        if (!view)
            makePage();
        show();
        ASSERT_TRUE(waitUntil([this] { return view->runningStructureKeyWork() == 0; }));
        settle();
    }

    void refreshCatalog() { QCoro::waitFor(catalog->refresh(ollama.base())); }

    // Waits for the keyring work and the rebuild that follows.
    void finishKeyWork()
    {
        ASSERT_TRUE(waitUntil([this] { return view->runningStructureKeyWork() == 0; }));
        settle();
    }

    SettingsSelectPicker* picker(const QString& name) const { return find<SettingsSelectPicker>(name); }

    // Chooses `value` in the menu as the user would.
    void choose(const QString& name, const QString& value)
    {
        SettingsSelectPicker* menu = picker(name);
        ASSERT_NE(menu, nullptr) << qPrintable(name);
        Q_EMIT menu->valueChosen(value);
        finishKeyWork();
    }

    QStringList namesPresent(const QStringList& names) const
    {
        QStringList present;
        for (const QString& name : names) {
            if (find<QWidget>(name))
                present << name;
        }
        return present;
    }

    FakeCredentialStore keyring;
    CloudApiKeyStore apiKeys { &keyring };
    FakeOllama ollama;
    HttpClient http { Clock::system() };
    std::unique_ptr<OllamaModelCatalog> catalog;
    std::vector<SettingsViewServices::ConfirmationAlert> alerts;
    bool confirmAnswer = false;
};

} // namespace velmora::test
