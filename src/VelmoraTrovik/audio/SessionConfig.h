#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

struct SessionConfig {
    double rebuildInterval = 300; // seconds between silence-gated periodic rebuilds
    double cooldownSeconds = 2; // pause between teardown and restart of a rebuild
    double forcedSilenceThreshold = 8; // detector silence that forces a rebuild
    QString recognitionLanguage = QStringLiteral("zh-CN");
    bool shouldReportPartialResults = true;
    QStringList contextualStrings;
    double finalResultGraceSeconds = 0; // longest wait for a final result at stop

    bool operator==(const SessionConfig&) const = default;

    static SessionConfig defaultConfig() { return {}; }
};

} // namespace velmora
