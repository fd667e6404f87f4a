/*
 * Lets the user record a shortcut by pressing it, showing the result in a fixed-size field beside
 * a clear button. While recording, an application-wide event filter turns Qt key and mouse events
 * into stored key codes and flags and passes them to handle(), which emits a capture, a rejection
 * or a cancellation. The widget does not store the captured shortcut: the caller receives the
 * signals and sets the text through updateDisplay(). The m_isRecording flag ties it together,
 * since the filter is installed when recording starts and removed when it ends.
 */
#include "VelmoraTrovik/hotkeys/HotkeyRecorder.h"

#include "VelmoraTrovik/values/KeyCodeMap.h"
#include "VelmoraTrovik/hotkeys/X11KeyTable.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

#include <functional>

namespace velmora {

namespace {

constexpr quint16 kEscapeKeyCode = 53;
constexpr quint16 kFnKeyCode = 63;

// Modifier keys arrive as modifier changes, never as key presses.
bool isModifierKeyCode(quint16 keyCode)
{
    // The range takes in kFnKeyCode, 63, and stops just above kEscapeKeyCode, 53, which has to
    // stay an ordinary key press.
    return keyCode >= 54 && keyCode <= 63;
}

QColor calibratedWhite(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white), 1.0f);
}

} // namespace

// The shortcut's text. A press only toggles recording: the field never edits
// or selects text.
class HotkeyRecorderField final : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onPress;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Other buttons are left unaccepted so that the press can go on to the parent widget.
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        event->accept();
        if (onPress)
            onPress();
    }
};

HotkeyRecorder::HotkeyRecorder(QWidget* parent)
    : QWidget(parent)
{
    // Takes the keyboard when recording starts, but is not in the tab chain.
    setFocusPolicy(Qt::ClickFocus);

    m_field = new HotkeyRecorderField(this);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setTextInteractionFlags(Qt::NoTextInteraction);
    m_field->setFocusPolicy(Qt::NoFocus);
    m_field->setAutoFillBackground(true);
    m_field->setBackgroundRole(QPalette::Base);
    m_field->setFixedSize(164, 26);
    QFont font = m_field->font();
    font.setPointSize(kFieldPointSize);
    font.setWeight(QFont::Normal);
    m_field->setFont(font);
    // A click during recording counts as the user giving up, so this path also emits cancelled().
    m_field->onPress = [this] {
        if (m_isRecording)
            cancelRecording(true);
        else
            startRecording();
    };

    m_clearButton = new QToolButton(this);
    m_clearButton->setAutoRaise(true);
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_clearButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"),
                                            style()->standardIcon(QStyle::SP_LineEditClearButton)));
    m_clearButton->setIconSize(QSize(16, 16));
    m_clearButton->setFixedSize(16, 16);
    connect(m_clearButton, &QToolButton::clicked, this, &HotkeyRecorder::clearShortcut);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(m_field, 0, Qt::AlignVCenter);
    layout->addWidget(m_clearButton, 0, Qt::AlignVCenter);

    applyAppearance();
}

HotkeyRecorder::~HotkeyRecorder()
{
    // The caller learns that recording ended, so that it resumes the
    // shortcut it paused for it.
    cancelRecording(false);
    removeMonitor();
}

QWidget* HotkeyRecorder::field() const
{
    return m_field;
}

QString HotkeyRecorder::displayedText() const
{
    return m_field->text();
}

// Only stores and assigns texts; the field shows a new empty or recording text at the next
// updateDisplay() or startRecording().
void HotkeyRecorder::configure(const QString& accessibilityLabel, const QString& emptyDisplay,
                               const QString& recordingDisplay, const QString& clearLabel)
{
    m_clearButton->setAccessibleName(clearLabel);
    m_clearButton->setToolTip(clearLabel);
    m_accessibilityLabel = accessibilityLabel;
    m_emptyDisplay = emptyDisplay;
    m_recordingDisplay = recordingDisplay;
    setAccessibleName(accessibilityLabel);
    m_field->setAccessibleName(accessibilityLabel);
}

// Ignored while recording, so a caller's refresh cannot replace the recording prompt. A binding
// wins over the legacy text, and an empty result falls back to the configured empty display. The
// accessible description gets the full text even if the field shortens it.
void HotkeyRecorder::updateDisplay(const std::optional<HotkeyBinding>& binding, const QString& legacyDisplay)
{
    if (m_isRecording)
        return;
    QString text = binding ? KeyCodeMap::linuxChordText(binding->displayKeys()) : legacyDisplay;
    if (text.isEmpty())
        text = m_emptyDisplay;
    showText(text);
    applyAppearance();
    setAccessibleDescription(text);
}

void HotkeyRecorder::showText(const QString& text)
{
    // Key names are long ("Ctrl+Alt+Shift+Super+Space"): the type steps
    // down until the whole text fits the field; past the smallest size the
    // middle gives way to "…" and the tool tip holds the whole text.
    QFont font = m_field->font();
    const int room = m_field->width() - 2 * kFieldTextInset;
    int size = kFieldPointSize;
    // The loop does not measure the smallest size: if nothing larger fits it ends there, and
    // elidedText() decides whether the text must be cut.
    for (; size > kFieldMinimumPointSize; --size) {
        font.setPointSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= room)
            break;
    }
    font.setPointSize(size);
    m_field->setFont(font);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideMiddle, room);
    m_field->setText(shown);
    // The tool tip is emptied when the whole text is visible, which also clears one left from a
    // longer shortcut.
    m_field->setToolTip(shown == text ? QString() : text);
}

// Lets the caller drive the state. Stopping this way does not emit cancelled(), because the user
// did not abandon the recording.
void HotkeyRecorder::setRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    if (recording)
        startRecording();
    else
        cancelRecording(false);
}

void HotkeyRecorder::startRecording()
{
    if (m_isRecording)
        return;
    // The state is set before focus moves and the signal goes out, so a nested call to
    // startRecording() returns at once.
    m_isRecording = true;
    m_isFnDown = false;
    showText(m_recordingDisplay);
    applyAppearance();
    setAccessibleDescription(m_recordingDisplay);
    if (window())
        setFocus(Qt::OtherFocusReason);
    removeMonitor();
    installMonitor();
    Q_EMIT recordingStateChanged(true);
}

// Ends recording for each outcome, including a successful capture; notify is true only when the
// user backed out. The flag and filter are cleared before the signals, so a slot may call
// updateDisplay() and have it take effect.
void HotkeyRecorder::cancelRecording(bool notify)
{
    if (!m_isRecording)
        return;
    m_isRecording = false;
    m_isFnDown = false;
    removeMonitor();
    applyAppearance();
    setAccessibleDescription(m_field->text());
    // The field keeps the recording text until the caller's next update.
    Q_EMIT recordingStateChanged(false);
    if (notify)
        Q_EMIT cancelled();
}

void HotkeyRecorder::clearShortcut()
{
    // Recording ends first, so listeners get recordingStateChanged(false) before cleared(). When
    // no recording is running only cleared() is emitted.
    cancelRecording(false);
    Q_EMIT cleared();
}

// Returns true when the input was used, and the event filter then keeps it from its normal target.
// False lets the event through.
bool HotkeyRecorder::handle(const Input& input)
{
    if (!m_isRecording)
        return false;
    switch (input.type) {
    case Input::Type::otherMouseDown:
        if (input.button != 2)
            return false;
        // Captures are emitted while m_isRecording is still true. A slot that runs directly and
        // calls updateDisplay() has no effect yet; the call has to come after
        // recordingStateChanged(false).
        Q_EMIT legacyShortcutCaptured(QStringLiteral("MouseMiddle"));
        cancelRecording(false);
        return true;

    case Input::Type::flagsChanged:
        if (input.keyCode != kFnKeyCode)
            return false;
        // Fn alone is captured on release, not on press, because a key may still follow. Pressing
        // sets m_isFnDown, and letting go with it still set emits "Fn". If another key cleared it
        // in between, the release is swallowed without a capture.
        if (input.flags & KeyCodeMap::functionFlag) {
            m_isFnDown = true;
            return true;
        }
        if (m_isFnDown) {
            Q_EMIT legacyShortcutCaptured(QStringLiteral("Fn"));
            cancelRecording(false);
        }
        return true;

    case Input::Type::keyDown: {
        // Escape is tested before the Fn and modifier checks, so it cancels with any modifiers
        // held and cannot be recorded.
        if (input.keyCode == kEscapeKeyCode) {
            cancelRecording(true);
            return true;
        }
        // A key pressed with Fn held makes it a chord: the Fn capture is
        // spoilt and recording goes on.
        if (m_isFnDown) {
            m_isFnDown = false;
            return true;
        }
        const quint64 modifiers = input.flags & KeyCodeMap::bindingModifierMask;
        // An unknown key or a combination that HotkeyBinding does not allow is reported but keeps
        // recording on, so the user can try another.
        if (!input.keyCode || !HotkeyBinding::allows(*input.keyCode, modifiers)) {
            Q_EMIT rejected();
            return true;
        }
        Q_EMIT bindingCaptured(HotkeyBinding{*input.keyCode, modifiers});
        cancelRecording(false);
        return true;
    }
    }
    return false;
}

// The filter sits on the application, so keys are caught whichever of its widgets has the focus.
// The flag keeps installing and removing paired.
void HotkeyRecorder::installMonitor()
{
    if (m_monitorInstalled)
        return;
    qApp->installEventFilter(this);
    m_monitorInstalled = true;
}

void HotkeyRecorder::removeMonitor()
{
    if (!m_monitorInstalled)
        return;
    qApp->removeEventFilter(this);
    m_monitorInstalled = false;
}

bool HotkeyRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_isRecording)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claim every key while recording so that no menu or window
        // shortcut fires instead of the key press.
        event->accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The native key symbol is preferred. Events that carry none, with the value 0, fall back
        // to a lookup by Qt key.
        const quint32 keysym =
            key->nativeVirtualKey() != 0 ? key->nativeVirtualKey() : X11KeyTable::keysymForQtKey(key->key());
        const auto keyCode = X11KeyTable::keyCode(keysym);
        const bool press = event->type() == QEvent::KeyPress;
        if (keyCode && isModifierKeyCode(*keyCode)) {
            // A held modifier repeats its press without a change of state, so repeats are left
            // alone.
            if (key->isAutoRepeat())
                return false;
            quint64 flags = X11KeyTable::flagsForQtModifiers(key->modifiers());
            if (*keyCode == kFnKeyCode) {
                // Qt reports Right Ctrl as Control; here it is the Fn key.
                flags &= ~KeyCodeMap::controlFlag;
                // The function bit is added on press only, so handle() sees a press with the bit
                // and a release without it, as it needs to tell the two apart.
                if (press)
                    flags |= KeyCodeMap::functionFlag;
            }
            return handle(Input{Input::Type::flagsChanged, keyCode, flags, 0});
        }
        // Releases of ordinary keys are not needed, since a binding is captured on the press.
        if (!press)
            return false;
        return handle(Input{Input::Type::keyDown, keyCode, X11KeyTable::flagsForQtModifiers(key->modifiers()), 0});
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        int button = 0;
        if (mouse->button() == Qt::MiddleButton)
            button = 2;
        else if (mouse->button() == Qt::BackButton)
            button = 3;
        else if (mouse->button() == Qt::ForwardButton)
            button = 4;
        // Left and right clicks pass through, so the field and the clear button still work during
        // recording.
        if (button == 0)
            return false;
        return handle(Input{Input::Type::otherMouseDown, std::nullopt, 0, button});
    }
    default:
        return false;
    }
}

// Judged from the window colour of the palette: a lightness of 0.2 counts as dark, while exactly
// 0.5 counts as light.
bool HotkeyRecorder::isDark() const
{
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

// Rebuilds the colours from the palette and the recording state, so it must run after either
// changes. The text is red while recording.
void HotkeyRecorder::applyAppearance()
{
    const bool dark = isDark();
    const QColor border = calibratedWhite(dark ? 0.34 : 0.75);
    const QColor text = m_isRecording ? QColor(Qt::red) : calibratedWhite(dark ? 0.78 : 0.34);
    m_field->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 8px; color: %2; }")
                               .arg(border.name(), text.name()));
    QPalette buttonPalette = m_clearButton->palette();
    buttonPalette.setColor(QPalette::ButtonText, calibratedWhite(dark ? 0.68 : 0.55));
    m_clearButton->setPalette(buttonPalette);
}

void HotkeyRecorder::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The pointer checks cover a change event that comes before the children exist.
    // applyAppearance() restyles only the children, so it does not send this widget back into the
    // same branch.
    if (m_field && m_clearButton && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        applyAppearance();
}

} // namespace velmora
