/*
 * Gives the coordinator ownership of six roads it knows only by name, through factory functions
 * and a shared deleter. The parameters fix the build order: the stored-sessions and live roads
 * take the segments road by reference, the insights road takes the stored-sessions road, and the
 * file import takes the insights road. Only the segments and structure roads need no other road.
 */
#pragma once

#include "VelmoraTrovik/longsession/LongSessionLiveRecordingContext.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegmentsContext.h"
#include "VelmoraTrovik/longsession/LongSessionRoadOwners.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessionsContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <functional>
#include <memory>

namespace velmora {

class AppSettings;
class Clock;
class LongSessionAnalysisRunTable;
class LongSessionArchiveHooks;
class LongSessionBoundSessionView;
class LongSessionEngines;
class LongSessionFileImport;
class LongSessionFileImportState;
class LongSessionFileTransition;
class LongSessionGenerationProvenanceSource;
class LongSessionHistoryPaging;
class LongSessionInsightsRoad;
class LongSessionLiveRecording;
class LongSessionLiveRevision;
class LongSessionLiveSegmentRecognition;
class LongSessionLiveSegments;
class LongSessionNewSessionStore;
class LongSessionSessionBinding;
class LongSessionPostMeetingAnalysis;
class LongSessionSessionModel;
class LongSessionStoredSessions;
class LongSessionStoreWriter;
class LongSessionStructureRoad;
class LongSessionTranscript;
class LongSessionInsights;
class LongSessionStructureState;
class StructurePipeline;
class SystemMemoryPressureGuard;
struct LongSessionCoordinatorDependencies;
// The two file import structs and the live seams below are passed by value to factories although
// only declared here. A function declaration allows that, but a unit that calls or defines such a
// factory must include their full definitions.
struct LongSessionFileImportContext;
struct LongSessionFileImportSeams;
struct LongSessionLiveRecordingSeams;
struct LongSessionStoreEnvironment;

// The coordinator's roads, built and destroyed each in a unit of its own, so
// that the coordinator holds and builds them without their declarations and
// its own units include only the roads they call.

// Destroys a road where its declaration is at hand.
struct LongSessionRoadDeleter {
    // One overload for each road: unique_ptr calls the deleter with its own pointer type, and that
    // type selects the function. A new road needs an overload here too, or destroying its pointer
    // does not compile.
    void operator()(LongSessionStoredSessions* road) const;
    void operator()(LongSessionStructureRoad* road) const;
    void operator()(LongSessionInsightsRoad* road) const;
    void operator()(LongSessionLiveRecording* road) const;
    void operator()(LongSessionFileImport* road) const;
    void operator()(LongSessionLiveSegments* road) const;
};

// A pointer from std::make_unique carries the default deleter and does not convert to this type,
// so a factory has to wrap the new road in this alias itself.
template <typename Road>
using LongSessionRoadPointer = std::unique_ptr<Road, LongSessionRoadDeleter>;

// Each takes what the road's constructor takes.
LongSessionRoadPointer<LongSessionStoredSessions> makeLongSessionStoredSessions(
    LongSessionCoordinatorDependencies& services, LongSessionStoredSessionsOwners owners,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionStoredSessionsContext context, LongSessionArchiveHooks& archiveHooks,
    std::shared_ptr<LongSessionNewSessionStore> newSessionStore);

// Takes its collaborators one by one instead of the whole dependencies record. The bound session
// and the provenance come as const references, so this road reads them but cannot rebind the
// session through what it is given. The pipeline comes as a function, not as a finished object.
LongSessionRoadPointer<LongSessionStructureRoad> makeLongSessionStructureRoad(
    LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
    LongSessionStructureState& state, AppSettings& settings, Clock& clock,
    const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
    std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
    LongSessionHistoryFolderName historyFolderName, const LongSessionBoundSessionView& session,
    const LongSessionGenerationProvenanceSource& provenance);

// `host` is the stored-sessions road the insights ask of.
LongSessionRoadPointer<LongSessionInsightsRoad> makeLongSessionInsightsRoad(
    LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
    LongSessionTranscript& transcript, LongSessionInsights& insightsState, AppSettings& settings,
    Clock& clock, const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
    SystemMemoryPressureGuard& memoryGuard, std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
    LongSessionHistoryFolderName historyFolderName, LongSessionPostMeetingAnalysis* postMeetingAnalysis,
    LongSessionAnalysisRunTable* analysisRuns, const LongSessionBoundSessionView& session,
    const LongSessionGenerationProvenanceSource& provenance, LongSessionStoredSessions& host);

// The segments road passed here has to outlive the live road. The coordinator ensures this by
// declaring its segments pointer first, since members are destroyed in reverse order.
LongSessionRoadPointer<LongSessionLiveRecording> makeLongSessionLiveRecording(
    LongSessionCoordinatorDependencies& services, LongSessionLiveRecordingOwners owners,
    LongSessionLiveSegments& segments, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionLiveRevision& revision, LongSessionLiveRecordingContext context, LongSessionLiveRecordingSeams seams);

// `insights` is the insights road the file runs report to.
LongSessionRoadPointer<LongSessionFileImport> makeLongSessionFileImport(LongSessionCoordinatorDependencies& services,
    LongSessionFileImportOwners owners, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    LongSessionFileImportContext context, LongSessionInsightsRoad& insights,
    const LongSessionFileTransition& fileTransition, LongSessionFileImportSeams seams);

// Receives the session binding without const, unlike the structure and insights roads, which get a
// read-only view of the session.
LongSessionRoadPointer<LongSessionLiveSegments> makeLongSessionLiveSegments(
    LongSessionCoordinatorDependencies& services, LongSessionTranscript& transcript,
    LongSessionSessionBinding& binding, LongSessionLiveSegmentsContext context, LongSessionEngines& engines,
    LongSessionStoreWriter& storeWriter, std::shared_ptr<LongSessionLiveSegmentRecognition> recognition);

} // namespace velmora
