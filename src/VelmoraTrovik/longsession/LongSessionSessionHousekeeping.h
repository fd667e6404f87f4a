#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
enum class LongSessionDisplayTitleSource;
enum class LongSessionSessionOrigin;
class AppSettings;
class Clock;
class LongSessionSessionBinding;
class LongSessionSessionModel;
class LongSessionTranscript;
class LongSessionStoreWriter;
struct LongSessionTranscriptStore;

// Keeping a bound session consistent: its title as the user edits it, with
// its origin's default when the title is cleared, and the record folder
// chosen while a session without a record yet records. The coordinator
// makes and owns it and forwards those commands here.
//
// Thread rule: main thread only.
class LongSessionSessionHousekeeping final : public QObject {
public:
    // The record folder a session directory's record is in, as
    // LongSessionHistoryFolderName gives it.
    using HistoryFolderName = std::function<QString(const QString& sessionDirectory)>;

    // `historyFolderName` is the coordinator's operations' own, which
    // outlives this, as `storeWriter` does, which writes the session's files.
    LongSessionSessionHousekeeping(LongSessionSessionBinding& session, LongSessionStoreWriter& storeWriter,
        LongSessionSessionModel& screen, LongSessionHistoryPaging& historyPaging,
        LongSessionTranscript& transcript, const AppSettings& settings, Clock& clock,
        const HistoryFolderName& historyFolderName);
    LongSessionSessionHousekeeping(LongSessionSessionBinding& session, LongSessionStoreWriter& storeWriter,
        LongSessionSessionModel& screen, LongSessionHistoryPaging& historyPaging,
        LongSessionTranscript& transcript, const AppSettings& settings, Clock& clock,
        const HistoryFolderName&& historyFolderName)
        = delete;
    ~LongSessionSessionHousekeeping() override;

    // Sets the bound session's title; a blank title goes back to the
    // default one of the session's origin.
    void renameSession(const QString& title);
    // The same, with the store written off the main thread.
    QCoro::Task<> renameSessionAsync(QString title);
    // Stores the record folder chosen while a live session of a session
    // without a record yet records, as a job on the store's writer; never
    // reports, only logs, and only while the same session is still bound.
    QCoro::Task<> updatePendingRecordFolder(QString name);

private:
    static constexpr qsizetype kMaximumTitleCharacters = 120;

    // A title the store did not save: logged and said on the screen.
    void reportFailedRename();
    // The title a session shows without one of its own: its origin's default.
    void showDefaultTitle(const QDateTime& date, LongSessionSessionOrigin origin);
    // Clears the stored title of `store` as `source` and reads the session's
    // start; none when the title was not cleared. Run by the store writer.
    static std::optional<std::optional<QDateTime>> clearStoredTitle(
        const LongSessionTranscriptStore& store, LongSessionDisplayTitleSource source);

    // The bound session, and the owner of the error line a failed rename
    // writes.
    LongSessionSessionBinding& m_session;
    LongSessionStoreWriter& m_storeWriter;
    LongSessionSessionModel& m_screen;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionTranscript& m_transcript;
    const AppSettings& m_settings;
    Clock& m_clock;
    const HistoryFolderName& m_historyFolderName;
};

} // namespace velmora
