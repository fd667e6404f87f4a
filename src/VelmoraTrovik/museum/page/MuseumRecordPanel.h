#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include "VelmoraBase/core/Clock.h"

#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class MuseumReadingDates;
class VLSpinner;

// One record of the museum beside the network: its title, date and folder,
// a picker of its keywords with the annotation of the picked one, and its
// viewpoints, the picked keyword's passages or its text (the full text on
// request); for an unorganized raw transcript, extraction instead. It keeps
// no state: the page hands it fresh inputs. Main thread only.
class MuseumRecordPanel final : public QWidget {
    Q_OBJECT

public:
    enum class Form { viewpoints, passages, text, extraction };
    static constexpr int kTextPreviewLength = 4000;
    static constexpr int kPassageLimit = 5;

    struct Inputs {
        MuseumSource source;
        // The scope's topics (not in review) with an excerpt from the record.
        QList<MuseumTopic> topics;
        std::optional<MuseumTopic> selectedTopic;
        std::optional<MuseumExcerpt> excerpt;
        std::optional<QString> selectedTerm;
        bool fullText = false;
        bool canEdit = false;
        bool extracting = false;
    };

    struct Actions {
        std::function<void()> close;
        std::function<void(std::optional<QString> keywordID)> selectTerm;
        std::function<void()> toggleAnnotation;
        std::function<void()> open;
        std::function<void()> extract;
        std::function<void()> toggleFullText;
    };

    MuseumRecordPanel(const MuseumViewContext& context, Clock& clock, MuseumReadingDates& dates, Actions actions,
        QWidget* parent = nullptr);
    ~MuseumRecordPanel() override;

    void setInputs(Inputs inputs);
    void setContext(const MuseumViewContext& context);
    const Inputs& inputs() const { return m_inputs; }

    // What the body shows for these inputs.
    static Form form(const Inputs& inputs);
    static QString title(const MuseumSource& source, AppLanguage language);
    // The detail as shown: trimmed, without reporting phrases, trimmed again.
    static QString cleanDetail(const QString& detail);
    // The accent runs over the keyword's name and aliases in `text`.
    static QList<QTextLayout::FormatRange> highlight(
        const QString& text, const MuseumKeyword& keyword, const MuseumViewContext& context);

    Form shownForm() const { return m_form; }
    QLabel* titleLabel() const { return m_title; }
    QToolButton* closeButton() const { return m_close; }
    QComboBox* keywordPicker() const { return m_picker; }
    QWidget* annotationRow() const { return m_annotationRow; }
    QLabel* occurrenceLabel() const { return m_occurrences; }
    QPushButton* annotationButton() const { return m_annotation; }
    QPushButton* fullTextButton() const { return m_fullTextButton; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* extractButton() const { return m_extract; }
    QPushButton* readSourceButton() const { return m_readSource; }
    VLSpinner* extractSpinner() const { return m_extractSpinner; }
    QPlainTextEdit* textView() const { return m_text; }
    // The reading content's pieces: the overview, points, details, passages.
    QList<QWidget*> contentItems() const { return m_items; }

private:
    void build();
    void rebuild();
    void rebuildBody();

    MuseumViewContext m_context;
    Clock& m_clock;
    MuseumReadingDates& m_dates;
    Actions m_actions;
    Inputs m_inputs;
    Form m_form = Form::text;
    bool m_applying = false;

    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_meta = nullptr;
    QWidget* m_divider = nullptr;
    QComboBox* m_picker = nullptr;
    QWidget* m_annotationRow = nullptr;
    QLabel* m_occurrences = nullptr;
    QPushButton* m_annotation = nullptr;
    QWidget* m_extraction = nullptr;
    QPushButton* m_extract = nullptr;
    VLSpinner* m_extractSpinner = nullptr;
    QPushButton* m_readSource = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QList<QWidget*> m_items;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_bottom = nullptr;
    QPushButton* m_fullTextButton = nullptr;
    QPushButton* m_open = nullptr;
};

} // namespace velmora
