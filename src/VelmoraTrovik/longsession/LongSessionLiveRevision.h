#pragma once

#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class LearnedCorrectionStore;
class LongSessionPronunciationPreparation;
struct LongSessionTranscriptStore;
class LongSessionRevisionState;
struct LongSessionManifest;

// What a live start prepares for the deterministic revision of its segments:
// the pronunciation lexicon, and the session's frozen glossary and correction
// rules, which it sets in the revision state.
//
// Thread rule: main thread only.
class LongSessionLiveRevision final {
public:
    using Input = LongSessionTranscriptRevisionInput;

    LongSessionLiveRevision(LongSessionRevisionState& state, const AppSettings& settings,
        LearnedCorrectionStore& learnedCorrections, const Clock& clock,
        const LongSessionHistoryFolderName& historyFolderName,
        std::shared_ptr<LongSessionPronunciationPreparation> pronunciation);
    ~LongSessionLiveRevision();

    QCoro::Task<> prepareResources();
    // Freezes the glossary of `store` in its manifest on its first recording
    // and revises with it while it is the one the current policy builds;
    // otherwise revision stays off.
    void configureGlossary(const LongSessionTranscriptStore& store, const LongSessionManifest& manifest,
        std::optional<Input> input);
    // What the glossary of a stored session is built from.
    Input input(const LongSessionTranscriptStore& store, const LongSessionManifest& manifest) const;
    // What the glossary of a new session in `folderName` is built from.
    Input newInput(const QString& folderName) const;

private:
    QList<UserLearnedCorrectionReviser::Rule> currentLearnedCorrectionRules(
        const QString& sessionDirectory) const;

    LongSessionRevisionState& m_state;
    const AppSettings& m_settings;
    LearnedCorrectionStore& m_learnedCorrections;
    const Clock& m_clock;
    // The coordinator's operations' own, which outlive this.
    const LongSessionHistoryFolderName& m_historyFolderName;
    const std::shared_ptr<LongSessionPronunciationPreparation> m_pronunciation;
};

} // namespace velmora
