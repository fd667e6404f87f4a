#pragma once

#include <QString>

namespace velmora {

// The structure modes a dictation can be rewritten under.
class StructureModeCatalog {
public:
    // The clean-transcript mode, used when nothing else was chosen.
    static QString defaultModeId() { return QStringLiteral("clean_transcript"); }
};

} // namespace velmora
