#pragma once

#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace velmora::test {

// The state of the running application of this user, as its test query
// answers it (started with VELMORA_TEST_STATE_QUERY=1): its process id, the
// launch, the tray, the shortcut, the dictation, the workbench's page, the
// long session and its record, the tour, the usage guide, the museum page
// and the records sync.
class AppState {
public:
    AppState() = default;
    explicit AppState(QJsonObject object) : m_object(std::move(object)) { }

    // The value at a dotted path ("tray.visible"); undefined when missing.
    QJsonValue at(const QString& path) const;
    QJsonValue at(const char* path) const { return at(QString::fromLatin1(path)); }
    bool is(const char* path, const QJsonValue& value) const { return at(path) == value; }
    const QJsonObject& object() const { return m_object; }
    // The compact JSON, for a failure message.
    std::string text() const;

private:
    QJsonObject m_object;
};

// What the live runs wait for, as predicates over the state.
namespace states {

// Launched, from the login item or by hand.
inline auto launched(bool atLogin)
{
    return [atLogin](const AppState& s) {
        return s.is("launch.finished", true) && s.is("launch.atLogin", atLogin);
    };
}
inline bool trayItemShown(const AppState& s)
{
    return s.is("tray.visible", true);
}
// A window of the application shows (the workbench, a dialog, a menu).
inline bool windowShown(const AppState& s)
{
    return !s.at("windows").toArray().isEmpty();
}
inline auto forwardedLaunches(int count)
{
    return [count](const AppState& s) { return s.at("launch.forwarded").toInt() >= count; };
}
// The recording shortcut is grabbed.
inline bool shortcutRegistered(const AppState& s)
{
    return s.is("shortcut.registered", true);
}
// A short dictation captures.
inline bool dictationCaptures(const AppState& s)
{
    return s.is("dictation.session", QStringLiteral("active")) && s.is("dictation.captureReady", true);
}
// The tour's card of `step` shows ("shortDictation", "recordStart", ...).
inline auto coachmarkShown(const QString& step)
{
    return [step](const AppState& s) { return s.is("coachmarks.active.step", step); };
}
// No card of the tour, or none of `flow`, shows.
inline bool noCoachmark(const AppState& s)
{
    return !s.at("coachmarks.active").isObject();
}
inline auto noCoachmarkOf(const QString& flow)
{
    return [flow](const AppState& s) { return !s.is("coachmarks.active.flow", flow); };
}
inline auto flowCompleted(const QString& flow)
{
    return [flow](const AppState& s) { return s.at("coachmarks.completed").toArray().contains(flow); };
}
inline bool usageGuideShown(const AppState& s)
{
    return s.is("usageGuide.shown", true);
}
inline bool noUsageGuide(const AppState& s)
{
    return s.is("usageGuide.shown", false);
}
inline auto usageGuideAt(qint64 step)
{
    return [step](const AppState& s) {
        return usageGuideShown(s) && s.at("usageGuide.step").toInteger() == step;
    };
}
// Put off or finished: the card went and is remembered as seen.
inline bool usageGuideClosed(const AppState& s)
{
    return noUsageGuide(s) && s.is("usageGuide.seen", true);
}
inline bool settingsShown(const AppState& s)
{
    return s.is("workbench.settings", true);
}
inline bool noSettings(const AppState& s)
{
    return !settingsShown(s);
}
// The record-start dialog shows the sound server's answer about computer
// audio: its layout is final.
inline bool recordStartAnswered(const AppState& s)
{
    return s.is("workbench.recordStart.systemAudioAnswered", true);
}
// A past record has been opened in the workbench since `before` (a state
// read before the click that opens it).
inline auto recordOpenedAfter(const AppState& before)
{
    return [opened = before.at("longSession.record.opened").toInt()](const AppState& s) {
        return s.is("longSession.record.bound", true) && s.at("longSession.record.opened").toInt() > opened;
    };
}
inline bool recordsSyncEnabled(const AppState& s)
{
    return s.is("recordsSync.enabled", true);
}
// Sync is off and a cloud drive already holds a library: home offers it.
inline bool cloudLibraryOffered(const AppState& s)
{
    return s.is("recordsSync.offersCloudLibrary", true);
}
// The long session has finished stopping: its last segments are in and its
// record is written.
inline bool longSessionCompleted(const AppState& s)
{
    return s.is("longSession.phase", QStringLiteral("completed"));
}
// The home page's list has read at least `count` records.
inline auto homeLists(qint64 count)
{
    return [count](const AppState& s) {
        return s.is("workbench.page", QStringLiteral("home")) && s.is("longSession.history.loading", false)
            && s.at("longSession.history.count").toInteger() >= count;
    };
}
inline bool museumOpen(const AppState& s)
{
    return s.is("museum.open", true);
}
inline bool museumClosed(const AppState& s)
{
    return s.is("museum.open", false);
}
// The museum page shows what its first scan read.
inline bool museumLoaded(const AppState& s)
{
    return museumOpen(s) && s.is("museum.loaded", true);
}
inline auto keywordLibraryShown(bool shown)
{
    return [shown](const AppState& s) { return museumOpen(s) && s.is("museum.keywordLibrary", shown); };
}
// The museum's search panel lists at least one node.
inline bool searchListsNodes(const AppState& s)
{
    return s.at("museum.searchListed").toInt() > 0;
}

} // namespace states

// What the application answers now; nothing while none answers (not
// started yet, or gone).
std::optional<AppState> queryAppState();

// Waits until an answer satisfies `holds`; the last answer, when one came,
// is kept in `last` for the failure message.
bool waitForAppState(const std::function<bool(const AppState&)>& holds, int timeoutMs = kWaitTimeoutMs,
    AppState* last = nullptr);

} // namespace velmora::test
