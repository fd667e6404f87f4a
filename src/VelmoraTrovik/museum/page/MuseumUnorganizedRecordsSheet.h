#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/core/Clock.h"

#include <QDialog>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class MuseumReadingDates;
class VLLazyColumn;

// The sheet of the long records in scope that wait for viewpoint
// extraction: each can be read or extracted, all can be extracted at once,
// and a running extraction shows its counts, stage and a Stop button. It
// holds no state: the page hands it fresh inputs as the backfill moves.
// "Done" and Escape close it. Only the rows near the visible area have
// widgets, bound again to other records as the list scrolls.
// Window-modal. Main thread only.
class MuseumUnorganizedRecordsSheet final : public QDialog {
    Q_OBJECT

public:
    struct Inputs {
        QList<MuseumSource> sources;
        bool isExtracting = false;
        MuseumStringSet extractingIDs;
        int completedCount = 0;
        int totalCount = 0;
        std::optional<MuseumMessage> activeStageMessage;
        std::map<QString, MuseumMessage, CodePointOrder> stageBySourceID;
        std::optional<MuseumMessage> statusMessage;
    };

    struct Actions {
        std::function<void(const MuseumSource&)> onOpen;
        std::function<void(const MuseumSource&)> onExtractSingle;
        std::function<void()> onExtractAll;
        std::function<void()> onStop;
    };

    MuseumUnorganizedRecordsSheet(const MuseumViewContext& context, Clock& clock, MuseumReadingDates& dates,
        Actions actions, QWidget* parent = nullptr);
    ~MuseumUnorganizedRecordsSheet() override;

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    // The approximate length of `characters` user-perceived characters, as
    // the argument of the length text: grouped digits, or "1.2 万" from ten
    // thousand on in Chinese.
    static QString formattedLength(qsizetype characters, AppLanguage language);
    // The whole length text of a record ("~12,345 chars", "约 1.2 万 字").
    static QString lengthText(const QString& text, AppLanguage language);
    // The stage a row's badge shows: its own, else the active one.
    static std::optional<MuseumMessage> badgeStage(const Inputs& inputs, const QString& sourceID);

    QLabel* statusLine() const { return m_status; }
    QLabel* runningText() const { return m_running; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* extractAllButton() const { return m_extractAll; }
    QPushButton* doneButton() const { return m_done; }
    QLabel* emptyText() const { return m_empty; }
    // The row of a record; null while it is away from the visible area.
    QWidget* row(const QString& sourceID) const;
    // The records listed, in order, with or without a row widget.
    QStringList rowIDs() const;
    VLLazyColumn* rowColumn() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void rebuild();
    // Binds `spare` (or a new row) to the record of row `index`.
    QWidget* bindRow(int index, QWidget* spare);

    MuseumViewContext m_context;
    Clock& m_clock;
    MuseumReadingDates& m_dates;
    Actions m_actions;
    Inputs m_inputs;
    QLabel* m_running = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_extractAll = nullptr;
    QPushButton* m_done = nullptr;
    QLabel* m_status = nullptr;
    QScrollArea* m_scroll = nullptr;
    VLLazyColumn* m_column = nullptr;
    // The rows were made for these inputs: a progress update that changes
    // nothing a row shows keeps them.
    bool m_rowsMade = false;
    QLabel* m_empty = nullptr;
};

} // namespace velmora
