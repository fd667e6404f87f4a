#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace velmora {

struct LongSessionManifest;
struct LongSessionTranscriptStore;

// What the file import and resume road reads of the state the other parts
// of the long session own, and the work of theirs a run waits for before it
// goes on, each given by its owner when the road is built. What the road
// tells the others goes out as its signals instead; the engines it asks
// itself.
//
// Thread rule: main thread only.
struct LongSessionFileImportContext {
    // The live road's: whether a live capture holds the devices; a file run
    // starts only without it.
    std::function<bool()> hasLiveCaptureResources;
    // Sets up the glossary that revises the transcript of `store`; false
    // when the run was cancelled or another session took over meanwhile.
    std::function<QCoro::Task<bool>(LongSessionTranscriptStore store, LongSessionManifest manifest)>
        prepareTranscriptRevisionGlossary;
    // The discard's: unbinds a file session in which nothing was recognised
    // and removes its new folder; `cancelled` when the user stopped the run.
    std::function<QCoro::Task<>(AppLanguage lang, bool cancelled)> discardEmptySession;
    // The records': the finished session's record is made from its store,
    // before the run's final insights start.
    std::function<QCoro::Task<>(QString sessionDirectory)> publishFinishedRecord;
    // The segments road's: a crashed live recording has no source to resume
    // from, so its cut-off segments are recognised instead.
    std::function<QCoro::Task<>(LongSessionTranscriptStore store)> recogniseInterruptedLiveSegments;
};

} // namespace velmora
