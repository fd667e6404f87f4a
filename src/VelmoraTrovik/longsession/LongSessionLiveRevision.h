#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class LearnedCorrectionStore;
class LongSessionSessionBinding;
class LongSessionPronunciationPreparation;
class LongSessionStoreWriter;
struct LongSessionTranscriptStore;
struct LongSessionManifest;
struct LongSessionRevisionGlossarySnapshot;

// What a live start prepares for the deterministic revision of its segments:
// the pronunciation lexicon, and the session's frozen glossary and correction
// rules, which it tells the binding (which holds how the bound session is
// revised). A file transcription and a recovery of a session's segments ask
// it for the glossary of their store too; it reads the binding and the file
// run's token to know whether that store is still the one to revise when the
// set-up ends.
//
// Thread rule: main thread only.
class LongSessionLiveRevision final {
public:
    using Input = LongSessionTranscriptRevisionInput;

    // `fileTranscriptionToken` reads the token of the file run going on, from
    // the file road; `storeWriter`, which outlives this, is the thread a
    // file run's glossary is frozen on.
    LongSessionLiveRevision(LongSessionSessionBinding& binding, const AppSettings& settings,
        LearnedCorrectionStore& learnedCorrections, const Clock& clock,
        const LongSessionHistoryFolderName& historyFolderName,
        std::shared_ptr<LongSessionPronunciationPreparation> pronunciation,
        std::function<CancellationToken()> fileTranscriptionToken, LongSessionStoreWriter& storeWriter);
    LongSessionLiveRevision(LongSessionSessionBinding& binding, const AppSettings& settings,
        LearnedCorrectionStore& learnedCorrections, const Clock& clock,
        const LongSessionHistoryFolderName&& historyFolderName,
        std::shared_ptr<LongSessionPronunciationPreparation> pronunciation,
        std::function<CancellationToken()> fileTranscriptionToken, LongSessionStoreWriter& storeWriter)
        = delete;
    ~LongSessionLiveRevision();

    QCoro::Task<> prepareResources();
    // Prepares the resources the glossary of `store` needs and configures it,
    // its first freeze written as a job on the store's writer, unless before
    // or after that write the file run was cancelled, another session was
    // bound or the bound store is another one: then false, and nothing is set.
    QCoro::Task<bool> prepareTranscriptRevisionGlossary(
        LongSessionTranscriptStore store, LongSessionManifest manifest);
    // Freezes the glossary of `store` in its manifest on its first recording
    // and revises with it while it is the one the current policy builds;
    // otherwise revision stays off.
    void configureGlossary(const LongSessionTranscriptStore& store, const LongSessionManifest& manifest,
        std::optional<Input> input);
    // configureGlossary in its three steps, for a caller whose file work runs
    // on the store's writer: the glossary `input` builds (main thread), its
    // freeze in the manifest of `store` as `manifest` shows it (any thread;
    // none when it was frozen before and nothing is written), and the
    // binding told what the freeze left (main thread).
    static LongSessionRevisionGlossarySnapshot glossaryOf(const Input& input);
    static std::optional<Result<LongSessionManifest>> freezeGlossary(const LongSessionTranscriptStore& store,
        const LongSessionManifest& manifest, const LongSessionRevisionGlossarySnapshot& candidate,
        const QDateTime& now);
    void adoptGlossary(const LongSessionManifest& manifest, const LongSessionRevisionGlossarySnapshot& candidate,
        const std::optional<Result<LongSessionManifest>>& frozen);
    // What the glossary of a stored session is built from.
    Input input(const LongSessionTranscriptStore& store, const LongSessionManifest& manifest) const;
    // What the glossary of a new session in `folderName` is built from.
    Input newInput(const QString& folderName) const;

private:
    QList<UserLearnedCorrectionReviser::Rule> currentLearnedCorrectionRules(
        const QString& sessionDirectory) const;

    const AppSettings& m_settings;
    LearnedCorrectionStore& m_learnedCorrections;
    const Clock& m_clock;
    // The coordinator's operations' own, which outlive this.
    const LongSessionHistoryFolderName& m_historyFolderName;
    const std::shared_ptr<LongSessionPronunciationPreparation> m_pronunciation;
    LongSessionSessionBinding& m_binding;
    const std::function<CancellationToken()> m_fileTranscriptionToken;
    LongSessionStoreWriter& m_storeWriter;
    // Gone with this, so that a set-up still awaiting its resources ends
    // without touching it.
    const std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmora
