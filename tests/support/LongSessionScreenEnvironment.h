#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionRoadOwners.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSessionOwners.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/LongSessionOwnersFixture.h"

#include <gtest/gtest.h>

#include <memory>

#include <QTimeZone>

#include <utility>

namespace velmora::test {

// The long-session screen's environment over `settings` and `clock`: texts
// in the interface language of `settings`, dates read in a fixed zone so
// they do not depend on the machine; the history reads its sessions through
// `store` when given.
inline LongSessionViewModel::Environment longSessionScreenEnvironment(
    AppSettings& settings, Clock& clock, const LongSessionStoreEnvironment* store = nullptr)
{
    LongSessionViewModel::Environment environment { settings.defaults(), settings,
        [appSettings = &settings] { return appSettings->appLanguage(); }, clock,
        QTimeZone(QByteArrayLiteral("Asia/Shanghai")), QStringLiteral("en_US_POSIX") };
    environment.store = store;
    // A road that takes a step its session's phase refuses fails the case.
    environment.phaseStepRefused = [](LongSessionPhase shown, LongSessionPhaseEvent refused) {
        ADD_FAILURE() << "the phase " << toString(shown).toStdString() << " refuses the step \""
                      << toString(refused).toStdString() << "\"";
    };
    return environment;
}

// The session model with the screen projected over it, as the composition
// root builds them: a test standing in for the roads writes the model through
// the owners of its slices (owners(), built by the tests' fixture; the
// clean-up's, the file import's, the insights' and the history's also
// through structure(), fileImport(), insightsState() and historyPaging())
// and hands the screen (screen(), or the model where a view is asked for) to
// the views it checks.
class ProjectedLongSessionModel : public LongSessionSessionModel {
public:
    ProjectedLongSessionModel(QString historyBaseDirectory, LongSessionSessionModel::Environment environment)
        : LongSessionSessionModel(std::move(historyBaseDirectory), std::move(environment))
        , m_screen(*this)
        , m_owners(LongSessionOwnersTestFixture::heldOwnersOf(*this))
    {
    }

    // The owners of the model's slices, as the roads that stand in would
    // tell them what happened.
    LongSessionSessionOwners& owners() { return *m_owners; }
    // The owners a road under test is given, as the composition root gives
    // them.
    LongSessionLiveRecordingOwners liveRecordingOwners()
    {
        LongSessionSessionOwners& o = *m_owners;
        return { o, o.binding(), o.transcript(), o.insights(), o.history() };
    }
    LongSessionFileImportOwners fileImportOwners()
    {
        LongSessionSessionOwners& o = *m_owners;
        return { o, o.binding(), o.transcript(), o.insights(), o.history(), o.fileImport() };
    }
    LongSessionStoredSessionsOwners storedSessionsOwners()
    {
        LongSessionSessionOwners& o = *m_owners;
        return { o, o.binding(), o.transcript(), o.insights(), o.history(), o.structure(), o.fileImport() };
    }
    // The clean-up's one writer.
    LongSessionStructureState& structure() { return m_owners->structure(); }
    // The file import's one writer.
    LongSessionFileImportState& fileImport() { return m_owners->fileImport(); }
    // The insights' one writer.
    LongSessionInsights& insightsState() { return m_owners->insights(); }
    // The history browser's one writer.
    LongSessionHistoryPaging& historyPaging() { return m_owners->history(); }

    LongSessionViewModel& screen() { return m_screen; }
    const LongSessionViewModel& screen() const { return m_screen; }
    operator const LongSessionViewModel&() const { return m_screen; }
    // What the screen shows and copies, read through it.
    const QString& formattedRawText() const { return m_screen.formattedRawText(); }
    QList<float> inputLevels() const { return m_screen.inputLevels(); }
    void copyTranscriptToPasteboard() const { m_screen.copyTranscriptToPasteboard(); }
    void copyStructuredToPasteboard() const { m_screen.copyStructuredToPasteboard(); }
    void copyPrimaryToPasteboard() const { m_screen.copyPrimaryToPasteboard(); }

private:
    LongSessionViewModel m_screen;
    const std::unique_ptr<LongSessionSessionOwners> m_owners;
};

} // namespace velmora::test
