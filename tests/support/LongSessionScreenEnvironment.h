#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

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
    return environment;
}

// The session model with the screen projected over it, as the composition
// root builds them: a test standing in for the roads writes the model (the
// items with an owner of their own through that owner: structure(), fileImport(), insightsState(),
// historyPaging()) and hands the screen (screen(), or the model where a view is asked for) to the views it
// checks.
class ProjectedLongSessionModel : public LongSessionSessionModel {
public:
    ProjectedLongSessionModel(QString historyBaseDirectory, LongSessionSessionModel::Environment environment)
        : LongSessionSessionModel(std::move(historyBaseDirectory), std::move(environment))
        , m_screen(*this)
        , m_structure(*this)
        , m_fileImport(*this)
        , m_insightsState(*this)
        , m_historyPaging(*this)
    {
    }

    // The clean-up's one writer, as the road that stands in would call it.
    LongSessionStructureState& structure() { return m_structure; }
    // The file import's one writer.
    LongSessionFileImportState& fileImport() { return m_fileImport; }
    // The insights' one writer.
    LongSessionInsights& insightsState() { return m_insightsState; }
    // The history browser's one writer.
    LongSessionHistoryPaging& historyPaging() { return m_historyPaging; }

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
    LongSessionStructureState m_structure;
    LongSessionFileImportState m_fileImport;
    LongSessionInsights m_insightsState;
    LongSessionHistoryPaging m_historyPaging;
};

} // namespace velmora::test
