#pragma once

#include <QString>

namespace velmora {

// What the start-failure sheet says and offers: one headline, one short
// explanation and one way out.
struct IntentPrompt {
    enum class Kind {
        micPermission,
        speechPermission,
        languagePack,
        speechUnavailable,
        micUnavailable,
        generic
    };

    Kind kind = Kind::generic;
    QString title;
    QString body;
    // The badge's symbol, by its symbol name ("mic.slash.fill", "waveform", ...).
    QString symbolName;
    QString primaryTitle;
    // The primary button opens the desktop's settings for the kind.
    bool primaryOpensSettings = false;

    bool operator==(const IntentPrompt&) const = default;
};

} // namespace velmora
