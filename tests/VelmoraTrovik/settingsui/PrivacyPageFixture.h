#pragma once

#include "SettingsViewFixture.h"

#include "VelmoraTrovik/settings/CloudApiKeyStore.h"
#include "VelmoraTrovik/settings/FakeCredentialStore.h"
#include "VelmoraTrovik/updater/UpdateControllerRig.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace velmora::test {

// The Contact & Privacy page over settings whose API keys live in a keyring
// in memory, with preferred languages the test chooses, and (when asked) the
// real update controller over scripted feed and download operations.
class PrivacyPageTest : public SettingsViewFixture {
public:
    PrivacyPageTest()
    {
        AppSettingsEnvironment environment;
        environment.preferredLanguages = [this] { return preferredLanguages; };
        environment.variable = [](const QString&) { return std::optional<QString>(); };
        settings = std::make_unique<AppSettings>(*defaults, apiKeys, environment);
        settings->setAppLanguageRaw(QStringLiteral("en"));
    }

    ~PrivacyPageTest() override
    {
        if (view) {
            view->hide();
            waitUntil([this] { return view->runningStructureKeyWork() == 0; });
        }
        view.reset();
        settle();
    }

    SettingsView& makePage(bool withUpdates, VLCompositing compositing = {})
    {
        SettingsViewServices s = services();
        s.compositing = std::move(compositing);
        if (withUpdates) {
            s.updates = &rig->c();
            // As the application binds it: the sidebar's dot reads the offer.
            s.hasAvailableRelease = [c = &rig->c()] { return c->availableRelease().has_value(); };
            s.downloadPage = QUrl(QStringLiteral("https://releases.example/velmora/"));
        }
        view = std::make_unique<SettingsView>(*settings, std::move(s), true, std::nullopt, false);
        view->resize(900, 900);
        view->selectSection(SettingsSection::privacy);
        show();
        return *view;
    }

    // The control beside the version: its object name and its text.
    std::pair<QString, QString> control() const
    {
        settle();
        for (const char* name :
            { "settings.update.check", "settings.update.install", "settings.update.restart" }) {
            if (auto* button = find<QAbstractButton>(QString::fromLatin1(name)))
                return { button->objectName(), button->text() };
        }
        for (const char* name : { "settings.update.downloading", "settings.update.checking" }) {
            if (auto* label = find<QLabel>(QString::fromLatin1(name) + QStringLiteral(".text")))
                return { QString::fromLatin1(name), label->text() };
        }
        return {};
    }

    QStringList preferredLanguages { QStringLiteral("en-US") };
    FakeCredentialStore keyring;
    CloudApiKeyStore apiKeys { &keyring };
    std::unique_ptr<UpdateControllerRig> rig = std::make_unique<UpdateControllerRig>();
};

} // namespace velmora::test
