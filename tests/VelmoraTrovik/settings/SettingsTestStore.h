#pragma once

#include "FakeCredentialStore.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace velmora::test {

// Preferences over a throwaway file, a fake keyring, and a fixed set of
// preferred languages and environment variables.
struct SettingsTestStore {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("defaults.json"));
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path, Clock::system());
    // The application's folders, inside the same throwaway folder.
    AppFolders folders { AppFolderRoots { dir.filePath("run"), dir.filePath("tmp"), dir.filePath("data"),
        dir.filePath("config"), dir.filePath("cache"), dir.filePath("run"), dir.filePath("home") } };
    FakeCredentialStore keyring;
    CloudApiKeyStore apiKeys{&keyring};
    QStringList preferredLanguages{QStringLiteral("en-US")};
    std::map<QString, QString> environment;

    // The other services' operations; a test sets the ones it needs.
    AppSettingsEnvironment services;

    AppSettingsEnvironment settingsEnvironment()
    {
        AppSettingsEnvironment result = services;
        result.preferredLanguages = [this] { return preferredLanguages; };
        result.variable = [this](const QString& name) -> std::optional<QString> {
            const auto it = environment.find(name);
            if (it == environment.end())
                return std::nullopt;
            return it->second;
        };
        return result;
    }

    std::unique_ptr<AppSettings> makeSettings()
    {
        return std::make_unique<AppSettings>(*defaults, apiKeys, settingsEnvironment());
    }

    // A second store over the same file, as the next launch would see it.
    std::unique_ptr<UserDefaults> reopen() const { return std::make_unique<UserDefaults>(path, Clock::system()); }

    QByteArray fileBytes() const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
};

} // namespace velmora::test
