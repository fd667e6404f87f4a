#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/LongSessionStructureActions.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace velmora {

class LongSessionPanelMetaMenu;

class VLSegmentedPicker;

// What the clean-up controls read at each refresh.
struct LongSessionStructureControlInputs {
    LongSessionWorkbenchState::Fields state;
    LongSessionWorkbenchInputs in;
    QString modeId;
    std::optional<QString> blockedReason;
    int progressCurrent = 0;
    int progressTotal = 0;
};

// The structure control of the record's action capsule. In the title bar it
// is an icon ("sparkles", or "arrow.clockwise" once a draft exists or a run
// ended) that becomes the cancel icon "xmark.circle" while a run goes on;
// in the header it is a bordered button with the icon and the title, or
// "Cancel structure" while running. Hidden for a written note, during a
// live recording and for a blank transcript unless a run goes on. Main
// thread only; the actions outlive it.
class LongSessionStructureButton final : public QWidget {
    Q_OBJECT

public:
    enum class Look { titlebarIcon, bordered };

    LongSessionStructureButton(Look look, LongSessionStructureActions& actions, LanguageProvider language,
        QWidget* parent = nullptr);

    void refresh(const LongSessionStructureControlInputs& inputs);

    // The structure button and the cancel button; one of them shows.
    QAbstractButton* actionButton() const { return m_action; }
    QAbstractButton* cancelButton() const { return m_cancel; }

protected:
    void changeEvent(QEvent* event) override;

private:
    Look m_look;
    LongSessionStructureActions& m_actions;
    LanguageProvider m_language;
    QAbstractButton* m_action = nullptr;
    QAbstractButton* m_cancel = nullptr;
    std::optional<LongSessionStructureControlInputs> m_last;
};

// Replace Original: the symbol "arrow.left.arrow.right" and the title on a
// soft primary capsule.
class LongSessionReplaceOriginalButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit LongSessionReplaceOriginalButton(AppLanguage language, QWidget* parent = nullptr);
    void setLanguage(AppLanguage language);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    AppLanguage m_language;
};

// The Draft / Transcript picker of the record, then on the Draft pane while
// no run goes on the badge of the run's phase (the partial one beside
// Replace Original) or Replace Original alone once a run completed.
class LongSessionDocumentTabs final : public QWidget {
    Q_OBJECT

public:
    LongSessionDocumentTabs(
        LongSessionStructureActions& actions, LanguageProvider language, QWidget* parent = nullptr);

    void refresh(const LongSessionStructureControlInputs& inputs);

    VLSegmentedPicker* picker() const { return m_picker; }
    QLabel* badge() const { return m_badge; }
    LongSessionReplaceOriginalButton* replaceButton() const { return m_replace; }

protected:
    void changeEvent(QEvent* event) override;

private:
    LongSessionStructureActions& m_actions;
    LanguageProvider m_language;
    // The language of the picker's titles; none before the first picker.
    std::optional<AppLanguage> m_pickerLanguage {};
    VLSegmentedPicker* m_picker = nullptr;
    QLabel* m_badge = nullptr;
    LongSessionReplaceOriginalButton* m_replace = nullptr;
    std::optional<LongSessionStructureControlInputs> m_last;
};

// The structure mode menu: the pane's small meta menu titled with the
// chosen mode's name, one entry per mode in catalog order with no check
// mark. Disabled during a live recording unless a run goes on.
class LongSessionStructureModeMenu final : public QWidget {
    Q_OBJECT

public:
    LongSessionStructureModeMenu(
        LongSessionStructureActions& actions, LanguageProvider language, QWidget* parent = nullptr);

    void refresh(const LongSessionStructureControlInputs& inputs);
    LongSessionPanelMetaMenu* button() const { return m_button; }

private:
    LongSessionStructureActions& m_actions;
    LanguageProvider m_language;
    LongSessionPanelMetaMenu* m_button = nullptr;
};

} // namespace velmora
