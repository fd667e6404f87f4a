#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QUuid>

namespace velmora {

class GateFileManager;

// A stable session identity for a text that is no UUID: the first 16 bytes
// of the SHA-256 of its UTF-8, marked as a version-5 UUID of the standard
// variant.
QUuid deterministicUUID(const QString& text);

// The isolated workspace of a museum record without a usable long-session
// folder: a synthetic session folder ("raw.txt" and "manifest.json") in the
// museum's "DerivedSessions" folder, where the post-meeting analysis runs
// and keeps its runs. It is reused while the record's text stays the same,
// so an interrupted analysis can resume there, and removed (only through the
// deletion gate) once the record's insights are saved. Blocks on file I/O;
// any thread.
struct MuseumBackfillWorkspace {
    // The folder named by the hex digest of the record id inside
    // `derivedSessionsRoot`.
    static QString path(const QString& derivedSessionsRoot, const QString& sourceID);

    // The manifest a fresh workspace gets.
    static LongSessionTranscriptStore::Manifest seededManifest(
        const MuseumSource& source, LongSessionPromptPurpose purpose);

    // Reuses the workspace when its "raw.txt" equals the record's text and
    // its manifest exists; otherwise removes a stale one (a refusal or
    // failure gives NSFileWriteNoPermissionError and leaves it) and writes
    // both files afresh. The folder is 0700, the files 0600.
    static Result<void> prepare(const QString& workspace, const MuseumSource& source,
        LongSessionPromptPurpose purpose, GateFileManager& files);

    // Permanent removal through the deletion gate, with the workspace's
    // parent as the derived-workspace root; never throws, the receipt says
    // what happened.
    static ExecuteSafetyGate::Receipt remove(const QString& workspace, GateFileManager& files);
};

} // namespace velmora
