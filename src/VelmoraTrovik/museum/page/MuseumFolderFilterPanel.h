#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include "VelmoraBase/core/Clock.h"

#include <QByteArray>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

// The folder, date-range and cross-project filter of the museum, shown in a
// popover under the top bar's filter button. It keeps no state: each switch
// writes its value through at once and "Done" only closes it. Folder names
// compare in the museum's folded form. Main thread only.
class MuseumFolderFilterPanel final : public QWidget {
    Q_OBJECT

public:
    using Selection = std::optional<MuseumStringSet>;

    struct Inputs {
        // The record folders offered, in order.
        QStringList folders;
        // Absent: all records; present, possibly empty: only those folders.
        Selection selectedFolders;
        int period = 0;
        bool onlyCrossProject = false;
        // While the museum loads nothing reacts.
        bool loading = false;
        // The stored folder profiles ("longSessionFolderLibraryV1"), for icons.
        QByteArray folderLibrary;
    };

    struct Actions {
        std::function<void(Selection)> setSelectedFolders;
        std::function<void(int)> setPeriod;
        std::function<void(bool)> setOnlyCrossProject;
        std::function<void()> onDone;
    };

    static constexpr int kRowHeight = 32;
    static constexpr int kMaximumListHeight = 220;
    static constexpr std::array<int, 4> kPeriods { 0, 7, 30, 90 };

    MuseumFolderFilterPanel(const MuseumViewContext& context, Clock& clock, Actions actions, QWidget* parent = nullptr);
    ~MuseumFolderFilterPanel() override;

    void setInputs(Inputs inputs);
    void setContext(const MuseumViewContext& context);
    const Inputs& inputs() const { return m_inputs; }

    // The folder list's height for `count` folders: 36 for none or one, 32
    // more a row, at most 220.
    static int listHeight(int count);
    static int panelWidth(AppLanguage language) { return language == AppLanguage::en ? 340 : 280; }
    // Whether the row of `folder` shows checked.
    static bool isChecked(const QString& folder, const Selection& selection);
    // The selection after the row of `folder` is switched on or off: names
    // brought to the listed spelling first, unlisted ones kept.
    static MuseumStringSet toggled(
        const QStringList& folders, const Selection& selection, const QString& folder, bool on);

    // The pieces, for the tests and the gallery.
    QCheckBox* allRecordsBox() const { return m_all; }
    QCheckBox* crossProjectBox() const { return m_crossProject; }
    QComboBox* periodPicker() const { return m_period; }
    QPushButton* doneButton() const { return m_done; }
    QScrollArea* folderList() const { return m_scroll; }
    QCheckBox* folderBox(const QString& folder) const;
    QLabel* statusLine() const { return m_status; }

private:
    void rebuildRows();
    void syncValues();
    void applyTexts();

    MuseumViewContext m_context;
    Clock& m_clock;
    Actions m_actions;
    Inputs m_inputs;
    bool m_rowsBuilt = false;
    QStringList m_rowFolders;
    QByteArray m_rowLibrary;
    bool m_applying = false;

    QLabel* m_title = nullptr;
    QPushButton* m_done = nullptr;
    QCheckBox* m_all = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    QList<QCheckBox*> m_folderBoxes;
    QLabel* m_periodTitle = nullptr;
    QComboBox* m_period = nullptr;
    QCheckBox* m_crossProject = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace velmora
