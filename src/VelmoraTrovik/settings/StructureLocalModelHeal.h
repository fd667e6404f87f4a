#pragma once

#include <QString>

#include <functional>

namespace velmora {

// Clears a local structure model selection whose model is no longer
// installed. An empty name means no local model is selected. Pure.
struct StructureLocalModelHeal {
    struct Report {
        QString shortModel; // trimmed, or empty when cleared
        QString longModel;
        bool shortChanged = false;
        bool longChanged = false;

        bool operator==(const Report&) const = default;
    };

    // Asks `isInstalled` only about non-empty trimmed names, each selection
    // on its own, the short one first.
    static Report resolve(const QString& shortModel, const QString& longModel,
        const std::function<bool(const QString&)>& isInstalled);
};

} // namespace velmora
