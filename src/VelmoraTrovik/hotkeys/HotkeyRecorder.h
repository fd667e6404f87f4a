#pragma once

#include "VelmoraTrovik/values/HotkeyBinding.h"

#include <QString>
#include <QWidget>

#include <optional>

class QToolButton;

namespace velmora {

class HotkeyRecorderField;

// The settings window's control for recording the recording shortcut: the
// current shortcut in a small rounded field with a clear button beside it. A
// click on the field starts recording; the next accepted input ends it. A key
// with at least one of Super, Shift, Alt and Control, or F1 to F19 alone,
// becomes a binding; Right Ctrl pressed and released alone becomes "Fn"; a
// middle click becomes "MouseMiddle". Escape or a second click cancels. The
// control only reports; storing, messages and texts are the caller's.
//
// While recording it sees every key and click sent to this application and
// swallows the ones it takes. Main thread only.
class HotkeyRecorder final : public QWidget {
    Q_OBJECT

public:
    // One input in the stored key model.
    struct Input {
        enum class Type { keyDown, flagsChanged, otherMouseDown };
        Type type = Type::keyDown;
        // Stored key code; nothing for a key the key model does not know.
        std::optional<quint16> keyCode;
        quint64 flags = 0;
        // 2 is the middle button.
        int button = 0;
    };

    explicit HotkeyRecorder(QWidget* parent = nullptr);
    ~HotkeyRecorder() override;

    // The texts it shows and is named by, in the caller's language; the
    // clear button is named and tipped by `clearLabel`.
    void configure(const QString& accessibilityLabel, const QString& emptyDisplay, const QString& recordingDisplay,
        const QString& clearLabel);
    // Ignored while recording. The binding as the user reads it
    // ("Ctrl+Alt+K") when there is one, else `legacyDisplay`; the empty
    // display when that is empty.
    void updateDisplay(const std::optional<HotkeyBinding>& binding, const QString& legacyDisplay);

    bool isRecording() const { return m_isRecording; }
    // The caller's side: starts recording, or stops it without notice.
    void setRecording(bool recording);
    void startRecording();
    void cancelRecording(bool notify);
    // The clear button: stops recording without notice, then reports.
    void clearShortcut();

    // Whether the input was taken (and must not reach anyone else).
    bool handle(const Input& input);

    QString displayedText() const;
    QToolButton* clearButton() const { return m_clearButton; }
    QWidget* field() const;

Q_SIGNALS:
    void bindingCaptured(const velmora::HotkeyBinding& binding);
    // "Fn" or "MouseMiddle".
    void legacyShortcutCaptured(const QString& shortcut);
    void cleared();
    // A key that a binding cannot have; recording goes on.
    void rejected();
    // Escape or a second click.
    void cancelled();
    void recordingStateChanged(bool recording);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int kFieldPointSize = 13;
    static constexpr int kFieldMinimumPointSize = 9;
    // Clear space left and right of the text inside the field.
    static constexpr int kFieldTextInset = 6;

    void applyAppearance();
    void showText(const QString& text);
    bool isDark() const;
    void installMonitor();
    void removeMonitor();

    HotkeyRecorderField* m_field = nullptr;
    QToolButton* m_clearButton = nullptr;
    bool m_monitorInstalled = false;
    bool m_isRecording = false;
    bool m_isFnDown = false;
    QString m_accessibilityLabel;
    QString m_emptyDisplay;
    QString m_recordingDisplay;
};

} // namespace velmora
