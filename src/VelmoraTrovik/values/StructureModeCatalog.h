#pragma once

#include "VelmoraTrovik/values/StructureMode.h"

#include <QString>

namespace velmora {

// The structure modes a dictation can be rewritten under.
class StructureModeCatalog {
public:
    // The clean-transcript mode, used when nothing else was chosen.
    static QString defaultModeId() { return QStringLiteral("clean_transcript"); }

    static StructureMode cleanTranscript()
    {
        StructureMode mode;
        mode.id = QStringLiteral("clean_transcript");
        return mode;
    }

    // The built-in mode with that identifier; "one_liner" is the formal mode
    // and an unknown identifier gives the clean-transcript mode.
    static StructureMode mode(const QString& id);

    // The prompt version journalled with each request of the mode.
    static QString promptVersion(const StructureMode& mode);
};

} // namespace velmora
