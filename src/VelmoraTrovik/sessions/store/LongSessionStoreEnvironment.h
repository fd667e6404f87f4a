#pragma once

#include "VelmoraBase/files/AtomicFaultHook.h"

#include <QString>

#include <functional>

namespace velmora {

class Clock;
class GateFileManager;
class LongSessionRecordPresentationSource;

// What every store value needs besides its folder. Built once by the
// composition root; the referenced objects must outlive every store that
// uses them and be safe to use from any thread.
struct LongSessionStoreEnvironment {
    // Stamps changes with its wall time.
    Clock& clock;
    // Every removal goes through the deletion gate with this file system.
    GateFileManager& files;
    // What a session's Markdown record shows.
    const LongSessionRecordPresentationSource& recordPresentation;
    // Tests only: asked at every step of every file write, rename and
    // removal the store makes; a non-zero errno fails it there.
    AtomicFaultHook faultHook {};
    // Whether typed text of the session in this folder waits outside its
    // files (the records submission's journal keeps the editor's draft until
    // the session takes it): such a manual note is not an empty one, to list
    // or to discard, and is listed with that text. The text, none when
    // there is none (or it is blank). Empty: none ever does.
    std::function<std::optional<QString>(const QString& sessionDirectory)> journaledDraft {};
};

} // namespace velmora
