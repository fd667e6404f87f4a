/*
 * Settles which terms and correction rules a session's transcript is revised with, and keeps that
 * choice fixed in the session's manifest. The inputs become a candidate snapshot, the candidate is
 * written to the manifest if none is stored there, and the binding is then told whether to revise
 * with it. configureGlossary() runs these steps in one go on the calling thread, while
 * prepareTranscriptRevisionGlossary() awaits the resources and the writer's job in between and
 * checks after each wait that its result is still wanted. The adopting step needs the manifest as
 * it was before the freeze, because its stored terms decide which branch is taken.
 */
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionPronunciationPreparation.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>

namespace velmora {

namespace {

using Pipeline = LongSessionTranscriptRevisionPipeline;
using Store = LongSessionTranscriptStore;

class BundledPronunciation final : public LongSessionPronunciationPreparation {
public:
    // The first load reads and checks the whole dictionary: a worker thread
    // does it while the start waits; later starts return at once.
    QCoro::Task<> prepare() override { co_await ASRPronunciationResources::prepare(); }
};

} // namespace

// The constructor falls back to this when it is handed a null preparation, so prepareResources()
// can use the pointer unchecked.
std::shared_ptr<LongSessionPronunciationPreparation> LongSessionPronunciationPreparation::bundled()
{
    return std::make_shared<BundledPronunciation>();
}

LongSessionLiveRevision::LongSessionLiveRevision(LongSessionSessionBinding& binding, const AppSettings& settings,
    LearnedCorrectionStore& learnedCorrections, const Clock& clock,
    const LongSessionHistoryFolderName& historyFolderName,
    std::shared_ptr<LongSessionPronunciationPreparation> pronunciation,
    std::function<CancellationToken()> fileTranscriptionToken, LongSessionStoreWriter& storeWriter)
    : m_settings(settings)
    , m_learnedCorrections(learnedCorrections)
    , m_clock(clock)
    , m_historyFolderName(historyFolderName)
    , m_pronunciation(
          pronunciation ? std::move(pronunciation) : LongSessionPronunciationPreparation::bundled())
    , m_binding(binding)
    , m_fileTranscriptionToken(std::move(fileTranscriptionToken))
    , m_storeWriter(storeWriter)
{
}

LongSessionLiveRevision::~LongSessionLiveRevision() = default;

QCoro::Task<> LongSessionLiveRevision::prepareResources()
{
    co_await m_pronunciation->prepare();
}

// Store and manifest are taken by value because the coroutine suspends: references to a caller's
// objects could dangle after the first wait.
QCoro::Task<bool> LongSessionLiveRevision::prepareTranscriptRevisionGlossary(Store store, Store::Manifest manifest)
{
    // Generation, token and liveness are captured before the first wait, so that the later checks
    // compare against the state this call began with.
    const QUuid generation = m_binding.boundSessionGeneration();
    const CancellationToken token = m_fileTranscriptionToken();
    const std::weak_ptr<bool> alive = m_alive;
    const Input resolved = input(store, manifest);
    // Empty terms or a legacy policy skip the load, so a session with correction rules but no
    // terms goes on without waiting for it.
    if (!resolved.terms.isEmpty() && !resolved.legacy) {
        co_await prepareResources();
        // Must come before stillCurrent(), which reads members through this.
        if (alive.expired())
            co_return false;
    }
    const auto stillCurrent = [&] {
        // Both paths are cleaned before comparing, so "a/x/../b" and "a/b" count as the same
        // store. Symbolic links are not resolved.
        const bool sameStore = m_binding.transcriptStore()
            && QDir::cleanPath(m_binding.transcriptStore()->directory()) == QDir::cleanPath(store.directory());
        return !token.isCancelled() && m_binding.boundSessionGeneration() == generation && sameStore;
    };
    if (!stillCurrent())
        co_return false;
    const Pipeline::GlossarySnapshot candidate = glossaryOf(resolved);
    if (manifest.recognitionGlossaryTerms) {
        // Frozen before: nothing is written.
        adoptGlossary(manifest, candidate, std::nullopt);
        co_return true;
    }
    // The job holds copies and touches no member, so it can run on the writer's thread even if
    // this object goes meanwhile. The clock is read here, before the job is handed over.
    auto freeze = [store, manifest, candidate, now = m_clock.wallNow()] {
        return freezeGlossary(store, manifest, candidate, now);
    };
    const std::optional<Result<Store::Manifest>> frozen = co_await m_storeWriter.run(std::move(freeze));
    // A false from here does not undo the write: the manifest may already hold the frozen set, and
    // only the binding is left untold. A later call given the updated manifest takes the branch
    // for a set frozen before.
    if (alive.expired() || !stillCurrent())
        co_return false;
    adoptGlossary(manifest, candidate, frozen);
    co_return true;
}

// An input passed by the caller wins over the one derived from the manifest. Nothing is awaited,
// so the manifest write happens on the calling thread.
void LongSessionLiveRevision::configureGlossary(
    const Store& store, const Store::Manifest& manifest, std::optional<Input> input)
{
    const Input resolved = input ? std::move(*input) : this->input(store, manifest);
    const Pipeline::GlossarySnapshot candidate = glossaryOf(resolved);
    adoptGlossary(manifest, candidate, freezeGlossary(store, manifest, candidate, m_clock.wallNow()));
}

Pipeline::GlossarySnapshot LongSessionLiveRevision::glossaryOf(const Input& input)
{
    return Pipeline::GlossarySnapshot(input.terms, input.correctionRules, input.legacy);
}

std::optional<Result<Store::Manifest>> LongSessionLiveRevision::freezeGlossary(const Store& store,
    const Store::Manifest& manifest, const Pipeline::GlossarySnapshot& candidate, const QDateTime& now)
{
    // No value means that no write was tried, which is distinct from a Result holding an error.
    if (manifest.recognitionGlossaryTerms)
        return std::nullopt;
    // The first recording freezes the set, even an empty one, so later
    // continuations never pick up terms or rules added afterwards. The
    // manifest is read again under the store's lock right before the write,
    // so a freeze made meanwhile by another path is adopted, not overwritten.
    return store.updateManifest([&](Store::Manifest& onDisk) -> Result<Store::ManifestChange> {
        if (onDisk.recognitionGlossaryTerms)
            return Store::ManifestChange::keep;
        // Terms, rules, policy and digest belong together: adoptGlossary() rebuilds the digest
        // from the stored terms and rules, and a mismatch turns revision off.
        onDisk.recognitionGlossaryTerms = candidate.terms;
        onDisk.recognitionGlossaryDigest = candidate.digest;
        onDisk.transcriptRevisionPolicyID = Pipeline::policyID();
        onDisk.recognitionCorrectionRules = candidate.frozenCorrectionRules;
        onDisk.frozenContextualCorrection.reset();
        onDisk.updatedAt = now;
        return Store::ManifestChange::write;
    });
}

// Every path makes exactly one report to the binding: glossary frozen, glossary not frozen, or
// revision turned off.
void LongSessionLiveRevision::adoptGlossary(const Store::Manifest& manifest,
    const Pipeline::GlossarySnapshot& candidate, const std::optional<Result<Store::Manifest>>& frozen)
{
    if (manifest.recognitionGlossaryTerms) {
        // Frozen before: revise with the frozen set only while it is the one
        // the current policy would build.
        const bool compatible = manifest.transcriptRevisionPolicyID == candidate.frozenPolicyID
            && manifest.recognitionGlossaryDigest == candidate.digest;
        if (compatible) {
            m_binding.glossaryFrozen(candidate);
        } else {
            m_binding.revisionTurnedOff();
            TROVLOG_ERROR(Trovlog::session(),
                "LongSession: transcript revision disabled for incompatible frozen policy");
        }
        return;
    }

    // Covers both a freeze that returned nothing although the manifest had no terms, and a write
    // that failed.
    if (!frozen || !*frozen) {
        m_binding.glossaryNotFrozen();
        TROVLOG_ERROR(Trovlog::session(), "LongSession: unable to persist recognition glossary terms=%ld",
            qint64(candidate.terms.size()));
        return;
    }
    const Store::Manifest& stored = **frozen;

    if (!stored.recognitionGlossaryTerms) {
        m_binding.glossaryNotFrozen();
        TROVLOG_ERROR(
            Trovlog::session(), "LongSession: persisted recognition glossary is missing after freeze");
        return;
    }
    // The snapshot is rebuilt from what is stored, not taken from the candidate, since another
    // path may have frozen first. If the candidate has 5 terms but 3 were already on disk, the 3
    // are checked and adopted. Missing rules count as an empty list.
    if (const std::optional<QString>& policy = stored.transcriptRevisionPolicyID) {
        const Pipeline::GlossarySnapshot verified(*stored.recognitionGlossaryTerms,
            stored.recognitionCorrectionRules.value_or(QList<UserLearnedCorrectionReviser::Rule>()),
            *policy == Pipeline::legacyPolicyID());
        if (*policy == verified.frozenPolicyID && stored.recognitionGlossaryDigest == verified.digest) {
            m_binding.glossaryFrozen(verified);
            return;
        }
    }
    m_binding.revisionTurnedOff();
    TROVLOG_ERROR(
        Trovlog::session(), "LongSession: transcript revision disabled after incompatible glossary freeze");
}

LongSessionLiveRevision::Input LongSessionLiveRevision::input(
    const Store& store, const Store::Manifest& manifest) const
{
    // A session that already holds segments but never stored its inputs is
    // revised with nothing: its earlier text was not revised either.
    const bool unrecorded = manifest.segments.isEmpty();
    Input input;
    // Terms and rules are resolved separately: the stored value first, then the current one if the
    // session has no segments, else nothing. A manifest with stored terms, no stored rules and 4
    // segments yields those terms and no rules.
    if (manifest.recognitionGlossaryTerms)
        input.terms = *manifest.recognitionGlossaryTerms;
    else if (unrecorded)
        input.terms = longSessionHotwords(m_settings, store.directory(), m_historyFolderName);
    if (manifest.recognitionCorrectionRules)
        input.correctionRules = *manifest.recognitionCorrectionRules;
    else if (unrecorded)
        input.correctionRules = currentLearnedCorrectionRules(store.directory());
    // A manifest without a policy compares unequal here and so is not legacy.
    input.legacy = manifest.transcriptRevisionPolicyID == Pipeline::legacyPolicyID();
    return input;
}

} // namespace velmora
