#pragma once

#include "VelmoraTrovik/values/StructureMode.h"

#include <QList>
#include <QString>

namespace velmora {

// The built-in structure modes: the two a user can pick for short dictation
// and the long-session clean-up. Each is built once, on first use (safe from
// several threads), and never changes.
class StructureModeCatalog {
public:
    static const StructureMode& cleanTranscript();
    static const StructureMode& formal();
    // Not pickable: the long-session clean-up reaches it only by name.
    static const StructureMode& longSessionCleanTranscript();

    // The pickable modes, in menu order: clean transcript, then formal.
    static const QList<StructureMode>& all();

    // "clean_transcript".
    static QString defaultModeId();

    // The pickable mode with exactly that identifier; the legacy "one_liner"
    // is the formal mode; anything else is the clean-transcript mode.
    static StructureMode mode(const QString& id);

    // The tag stored beside structured text and part of cache identities.
    static QString promptVersion(const StructureMode& mode);
};

} // namespace velmora
