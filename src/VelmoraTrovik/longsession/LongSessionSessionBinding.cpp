/*
 * Turns named events into writes on one slice of session state, which the screen and the running
 * work both read. Store, generation, continuation, revision and new-folder state is written
 * directly and announces nothing, while the values with a screen property go through the
 * announcer, which is told which property is meant. The status line is derived from the model's
 * phase and the slice's error, so statusChanged() has to run after either has been written.
 * Several events are supersets or near twins of each other and differ only in which fields they
 * leave alone, so check the siblings before changing one.
 */
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionBindingSlice.h"
#include "VelmoraTrovik/longsession/LongSessionLiveTranscriptPolicy.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDir>

#include <algorithm>

namespace velmora {

namespace {

using Property = LongSessionScreenProperty;

} // namespace

// The key is not stored: being able to pass one is the whole permission. The slice is held by
// reference and must outlive this object.
LongSessionSessionBinding::LongSessionSessionBinding(
    const LongSessionOwnerKey&, LongSessionBindingSlice& slice, Announcer changes)
    : m_slice(slice), m_changes(changes)
{
}

const std::optional<LongSessionTranscriptStore>& LongSessionSessionBinding::transcriptStore() const
{
    return m_slice.store;
}

QUuid LongSessionSessionBinding::boundSessionGeneration() const
{
    return m_slice.generation;
}

bool LongSessionSessionBinding::isContinuationRecording() const
{
    return m_slice.continuation.has_value();
}

const std::optional<LongSessionContinuationContext>& LongSessionSessionBinding::continuation() const
{
    return m_slice.continuation;
}

// The reference is to the live text, which later pieces extend and the start or end of a
// continuation empties; copy it to keep a state of it.
const QString& LongSessionSessionBinding::continuationAppendedText() const
{
    return m_slice.continuationAppendedText;
}

// A fresh UUID makes a generation value kept from earlier differ from boundSessionGeneration(),
// which is how older work can be told apart.
QUuid LongSessionSessionBinding::earlierWorkSuperseded()
{
    m_slice.generation = QUuid::createUuid();
    return m_slice.generation;
}

// Leaves the generation as it is; choosing a store does not by itself make earlier work stale.
void LongSessionSessionBinding::sessionStoreChosen(LongSessionTranscriptStore store)
{
    m_slice.store = std::move(store);
}

void LongSessionSessionBinding::sessionStoreLetGo()
{
    m_slice.store.reset();
}

void LongSessionSessionBinding::continuationBegan(LongSessionContinuationContext context)
{
    m_slice.continuation = std::move(context);
    // Without this, the new continuation would start with the pieces of the former one.
    m_slice.continuationAppendedText.clear();
}

void LongSessionSessionBinding::continuationEnded()
{
    m_slice.continuation.reset();
    m_slice.continuationAppendedText.clear();
}

const QString& LongSessionSessionBinding::continuationPieceHeard(const QString& piece)
{
    // Joins in place, so the slice holds the full text before the reference is returned.
    PublishedTranscriptAssembler::appendPublishedPiece(piece, m_slice.continuationAppendedText);
    return m_slice.continuationAppendedText;
}

const LongSessionRevisionState& LongSessionSessionBinding::revision() const
{
    return m_slice.revision;
}

void LongSessionSessionBinding::glossaryFrozen(const LongSessionRevisionGlossarySnapshot& glossary)
{
    m_slice.revision.glossary = glossary;
    m_slice.revision.enabled = true;
}

// Flag and glossary change together, so a disabled revision holds no leftover glossary. The live
// text and the seam stay.
void LongSessionSessionBinding::revisionTurnedOff()
{
    m_slice.revision.glossary = LongSessionRevisionGlossarySnapshot::empty();
    m_slice.revision.enabled = false;
}

// Drops the live text as well, but keeps the seam, which revisionStartedOver() also drops.
void LongSessionSessionBinding::glossaryNotFrozen()
{
    revisionTurnedOff();
    m_slice.revision.preContextualText.clear();
}

void LongSessionSessionBinding::revisionStartedOver()
{
    revisionTurnedOff();
    m_slice.revision.preContextualText.clear();
    m_slice.revision.seam.reset();
}

void LongSessionSessionBinding::livePiecePublished(
    const QString& piece, std::optional<LongSessionLiveRevisionSeam> seam)
{
    // Assigned even when none, so the seam of an earlier piece cannot be used for the next
    // segment.
    m_slice.revision.seam = std::move(seam);
    QString& text = m_slice.revision.preContextualText;
    PublishedTranscriptAssembler::appendPublishedPiece(piece, text);
    // Cut after joining, so the tail may span old and new text, and it stays bounded however long
    // the session runs.
    text = LongSessionLiveTranscriptPolicy::lastCharacters(text);
}

void LongSessionSessionBinding::seamClosed()
{
    m_slice.revision.seam.reset();
}

// Glossary and enabled flag are left alone: revision goes on as before, only without earlier
// context.
void LongSessionSessionBinding::liveTextCutOff()
{
    m_slice.revision.seam.reset();
    m_slice.revision.preContextualText.clear();
}

const LongSessionNewLiveDirectory& LongSessionSessionBinding::newLiveDirectory() const
{
    return m_slice.newLiveDirectory;
}

bool LongSessionSessionBinding::madeNewLiveDirectory(const QString& directory) const
{
    const std::optional<QString>& made = m_slice.newLiveDirectory.directory;
    // Compares text, not the disk: "/a/b/" and "/a/./b" both become "/a/b" and match, but a
    // symbolic link to the folder does not. With no folder recorded the answer is false.
    return made && QDir::cleanPath(directory) == QDir::cleanPath(*made);
}

void LongSessionSessionBinding::newLiveDirectoryMade(const QString& directory)
{
    m_slice.newLiveDirectory.directory = directory;
}

void LongSessionSessionBinding::newLiveDirectoryClaimed(ExecuteSafetyGate::WorkDirectory cleanup)
{
    m_slice.newLiveDirectory.cleanup = std::move(cleanup);
}

// Path and claim go together, so no claim outlasts the folder it belongs to.
void LongSessionSessionBinding::newLiveDirectoryForgotten()
{
    m_slice.newLiveDirectory.directory.reset();
    m_slice.newLiveDirectory.cleanup.reset();
}

void LongSessionSessionBinding::sessionShownBound(
    const QString& directory, std::optional<SessionOrigin> origin)
{
    // Folder and origin are written before the bound flag turns true, so whoever reacts to the
    // flag finds both in place.
    m_changes.assign(m_slice.activeSessionDirectory, directory, Property::activeSessionDirectory);
    if (origin)
        m_changes.assign(m_slice.sessionOrigin, *origin, Property::sessionOrigin);
    m_changes.assign(m_slice.sessionBound, true, Property::sessionBound);
}

void LongSessionSessionBinding::sessionLetGo()
{
    // The reverse of binding: the flag falls first, while folder and origin still hold their old
    // values.
    m_changes.assign(m_slice.sessionBound, false, Property::sessionBound);
    m_changes.assign(m_slice.activeSessionDirectory, std::nullopt, Property::activeSessionDirectory);
    m_changes.assign(m_slice.sessionOrigin, SessionOrigin::unknown, Property::sessionOrigin);
}

void LongSessionSessionBinding::storedSessionShown(SessionOrigin origin)
{
    m_changes.assign(m_slice.sessionOrigin, origin, Property::sessionOrigin);
    // Every origin other than file, unknown included, shows the live mode.
    m_changes.assign(m_slice.mode, origin == SessionOrigin::file ? LongSessionMode::file : LongSessionMode::live,
        Property::mode);
}

void LongSessionSessionBinding::fileSessionLetGo()
{
    m_changes.assign(m_slice.activeSessionDirectory, std::nullopt, Property::activeSessionDirectory);
    m_changes.assign(m_slice.sessionBound, false, Property::sessionBound);
}

void LongSessionSessionBinding::modeSwitched(LongSessionMode mode)
{
    m_changes.assign(m_slice.mode, mode, Property::mode);
}

// Does not touch the status line; follow it with statusChanged() when the line should show the new
// error, as engineChosen() does.
void LongSessionSessionBinding::errorReported(std::optional<LongSessionMessage> message)
{
    m_changes.assign(m_slice.errorMessage, std::move(message), Property::errorMessage);
}

// Only the incomplete, failed and cancelled phases let the error replace their own text; in the
// other phases an error leaves the status line unaffected.
void LongSessionSessionBinding::statusChanged()
{
    // Kept as a message: it follows the interface language when read.
    namespace L10n = LongSessionL10n;
    const std::optional<LongSessionMessage>& error = m_slice.errorMessage;
    const LongSessionSessionModel& model = m_changes.model();
    LongSessionMessage detail;
    // There is no default label: a phase added without its own case would leave `detail`
    // default-constructed.
    switch (model.phase()) {
    case LongSessionPhase::idle:
        detail = LongSessionMessage::of<&L10n::statusIdle>();
        break;
    case LongSessionPhase::recording:
        detail = LongSessionMessage::of<&L10n::statusRecording>();
        break;
    case LongSessionPhase::paused:
        detail = LongSessionMessage::of<&L10n::statusPaused>();
        break;
    case LongSessionPhase::draining:
        detail = LongSessionMessage::of<&L10n::statusDraining>();
        break;
    case LongSessionPhase::completed:
        detail = LongSessionMessage::of<&L10n::statusSessionEnded>();
        break;
    case LongSessionPhase::incomplete: {
        const qint64 segments = model.completedSegmentCount();
        // The error is copied, so it stays in its own line too. Without one, the second number is
        // kept at 1 or more: 0 completed segments give 0 and 1, 7 give 7 and 7.
        detail = error
            ? *error
            : LongSessionMessage::of<&L10n::fileIncomplete>(segments, std::max<qint64>(segments, 1));
        break;
    }
    case LongSessionPhase::failed:
        detail = error ? *error : LongSessionMessage::of<&L10n::statusSessionEnded>();
        break;
    case LongSessionPhase::cancelled:
        detail = error ? *error : LongSessionMessage::of<&L10n::fileTranscriptionCancelled>();
        break;
    }
    m_changes.assign(m_slice.statusDetail, std::move(detail), Property::statusDetail);
}

void LongSessionSessionBinding::recognitionLanguageChosen(QString raw)
{
    // `raw` is moved from here, so the setting below is written from the slice's value.
    m_changes.assign(m_slice.recognitionLanguageRaw, std::move(raw), Property::recognitionLanguageRaw);
    // Stored as the long-session recognition language.
    LongSessionSettings(m_changes.model().environment().defaults)
        .setRecognitionLanguageStorage(m_slice.recognitionLanguageRaw);
}

void LongSessionSessionBinding::engineChosen(std::optional<LongSessionEngine> engine)
{
    // Stored as the long-session engine of the application's settings, which
    // later recordings read, and announced on both; none leaves everything
    // as it is.
    if (engine) {
        AppSettings& settings = m_changes.model().environment().settings;
        m_slice.selectedEngine = engine;
        // The direct write above announces nothing by itself. This call is unconditional, so
        // picking the same engine again is announced too.
        m_changes.changed(Property::selectedEngine);
        settings.setLongSessionDeliveryEngineStorage(toString(*engine));
        Q_EMIT settings.objectWillChange();
    }
    // Runs for none as well. The error is cleared first because statusChanged() reads it.
    errorReported(std::nullopt);
    statusChanged();
}

void LongSessionSessionBinding::elapsedMeasured(double seconds)
{
    m_changes.assign(m_slice.elapsedSeconds, seconds, Property::elapsedSeconds);
}

// With a base of 90 s both values become 90: the shown time starts there instead of at zero, until
// elapsedMeasured() replaces it.
void LongSessionSessionBinding::continuationTimeBegan(double baseSeconds)
{
    m_changes.assign(m_slice.elapsedSeconds, baseSeconds, Property::elapsedSeconds);
    m_changes.assign(m_slice.continuationBaseSeconds, baseSeconds, Property::continuationBaseSeconds);
}

// Only the base goes; the shown seconds keep their last number until they are written again.
void LongSessionSessionBinding::continuationTimeDropped()
{
    m_changes.assign(m_slice.continuationBaseSeconds, std::nullopt, Property::continuationBaseSeconds);
}

// A base of 90 s saved at a total of 150 s leaves base 0 and shown time 150. The base is zero
// here, not absent as after continuationTimeDropped().
void LongSessionSessionBinding::continuationTimeSaved(double totalSeconds)
{
    m_changes.assign(m_slice.continuationBaseSeconds, 0.0, Property::continuationBaseSeconds);
    m_changes.assign(m_slice.elapsedSeconds, totalSeconds, Property::elapsedSeconds);
}

// A plain flag, not a counter: the first openEnded() clears it however many opens began, and every
// way out of an open, failure included, has to reach that call.
void LongSessionSessionBinding::openBegan()
{
    m_changes.assign(m_slice.isOpeningHistoricalSession, true, Property::openingHistoricalSession);
}

void LongSessionSessionBinding::openEnded()
{
    m_changes.assign(m_slice.isOpeningHistoricalSession, false, Property::openingHistoricalSession);
}

// Raises the count without announcing a property, so a reader is not notified by this call.
void LongSessionSessionBinding::storedSessionOpened()
{
    ++m_slice.historicalSessionOpenCount;
}

// Like the opening flag, it does not nest and stays set until deletionEnded().
void LongSessionSessionBinding::deletionBegan()
{
    m_changes.assign(m_slice.isDeletingSession, true, Property::deletingSession);
}

void LongSessionSessionBinding::deletionEnded()
{
    m_changes.assign(m_slice.isDeletingSession, false, Property::deletingSession);
}

void LongSessionSessionBinding::resumableSessionFound(std::optional<QString> directory)
{
    // Every assignment, also of the same directory, looks for its source
    // audio again; a change of either is announced once.
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    // Must come before the lookup, which reads the folder from the slice. The batch above has to
    // live to the end of the function to cover both writes.
    m_changes.assign(m_slice.resumableSessionDirectory, std::move(directory), Property::resumableSessionDirectory);
    sourceAudioLookedForAgain();
}

void LongSessionSessionBinding::sourceAudioLookedForAgain()
{
    // With no folder the lookup is skipped and the answer is false. The result is a snapshot:
    // audio added or removed later shows only after another call.
    const bool available = m_slice.resumableSessionDirectory
        && LongSessionTranscriptStore::findSourceAudioURL(*m_slice.resumableSessionDirectory).has_value();
    m_changes.assign(m_slice.hasSourceAudioFile, available, Property::hasSourceAudioFile);
}

void LongSessionSessionBinding::recordsRootChecked(bool unavailable)
{
    m_changes.assign(m_slice.recordArchiveRootUnavailable, unavailable, Property::recordArchiveRootUnavailable);
}

// Kept apart from errorMessage, so a history failure does not reach the status line.
void LongSessionSessionBinding::historyErrorReported(std::optional<LongSessionMessage> message)
{
    m_changes.assign(m_slice.historyError, std::move(message), Property::historyError);
}

// This and the two calls below pass straight to the announcer and leave nothing in the slice.
void LongSessionSessionBinding::askHistoryList(bool shown)
{
    m_changes.askHistoryList(shown);
}

void LongSessionSessionBinding::askNavigation(Destination destination)
{
    m_changes.askNavigation(destination);
}

void LongSessionSessionBinding::announceSessionLeftScreen()
{
    m_changes.announceSessionLeftScreen();
}

} // namespace velmora
