#pragma once

#include "VelmoraTrovik/values/ContextualASRCorrectionRule.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// What a record folder carries besides its records: icon, hotwords,
// correction rules and the summary purpose its sessions start with.
struct LongSessionFolderProfile {
    // One hotword term; disabled terms stay listed but are not applied.
    struct Keyword {
        QUuid id {};
        QString text {};
        bool isEnabled = true;

        bool operator==(const Keyword&) const = default;
    };

    QString iconName {};
    QList<Keyword> keywords {};
    QList<ContextualASRCorrectionRule> contextualCorrectionRules {};
    std::optional<LongSessionPromptPurpose> defaultPromptPurpose {};

    bool operator==(const LongSessionFolderProfile&) const = default;
};

} // namespace velmora
