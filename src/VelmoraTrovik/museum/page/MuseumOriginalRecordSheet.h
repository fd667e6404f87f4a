#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmora {

class Clock;
class MuseumReadingDates;
class VLSpinner;

// The whole original text of one museum record in a window-modal sheet,
// with its title, folder and date, "Open file" for a record file that may be
// handed to its default application, and "Extract" for an unorganized raw
// transcript. The text is plain and selectable; a multi-megabyte record
// stays responsive. "Done" and Escape close the sheet; closing does not stop
// an extraction. Main thread only.
class MuseumOriginalRecordSheet final : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        // Absent: no extraction control.
        std::function<void()> onExtract;
        // Absent: no "Open file" button.
        std::function<void()> onOpenFile;
    };

    MuseumOriginalRecordSheet(const MuseumSource& source, bool isExtracting, Actions actions,
        const MuseumViewContext& context, MuseumReadingDates& dates, Clock& clock, QWidget* parent = nullptr);

    const MuseumSource& source() const { return m_source; }
    // Swaps the "Extract" button for a spinner while the record is extracted.
    void setExtracting(bool extracting);

    // The title shown: "Recording" in the sheet's language for a default title.
    static QString displayTitle(const MuseumSource& source, AppLanguage language);
    // The folder and "·" before the date; the date alone without a folder.
    static QString metaLine(const MuseumSource& source, AppLanguage language, MuseumReadingDates& dates);

    QLabel* titleLabel() const { return m_title; }
    QLabel* metaLabel() const { return m_meta; }
    QPushButton* extractButton() const { return m_extract; }
    VLSpinner* extractSpinner() const { return m_spinner; }
    QPushButton* openFileButton() const { return m_openFile; }
    QPushButton* doneButton() const { return m_done; }
    QPlainTextEdit* textView() const { return m_text; }

    QSize sizeHint() const override { return { 660, 580 }; }

private:
    MuseumSource m_source;
    MuseumViewContext m_context;
    QLabel* m_title;
    QLabel* m_meta;
    QPushButton* m_extract = nullptr;
    VLSpinner* m_spinner = nullptr;
    QPushButton* m_openFile = nullptr;
    QPushButton* m_done;
    QPlainTextEdit* m_text;
};

} // namespace velmora
