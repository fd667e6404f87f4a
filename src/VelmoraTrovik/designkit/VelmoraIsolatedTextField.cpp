/*
 * Keeps a line edit and the owner's model in step through a text binding and an optional focus
 * binding. Edits travel from onTextChanged() to the model; values come back through
 * writeModelTextIntoField(), whose flag stops them from being sent out again. Focus travels both
 * ways in queued calls: notifyFocus() reports it and reconcileFocusIfNeeded() carries out what the
 * model wants. The composing flag, set by input method events, decides whether Tab, Return and
 * Escape have their special meaning.
 */
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>

#include <cmath>

namespace velmora {

namespace {

void clearFocusOf(QWidget* window)
{
    // focusWidget() also names the remembered focus of a window that is not active, so this works
    // for background windows too.
    if (QWidget* focused = window ? window->focusWidget() : nullptr)
        focused->clearFocus();
}

} // namespace

// The style is read from m_configuration because the parameter has been moved from by then. This
// relies on m_configuration being declared before m_style.
VelmoraIsolatedTextField::VelmoraIsolatedTextField(
    Configuration configuration, LanguageProvider interfaceLanguage, QWidget* parent)
    : QLineEdit(parent)
    , m_configuration(std::move(configuration))
    , m_interfaceLanguage(std::move(interfaceLanguage))
    , m_style(m_configuration.style)
{
    // Reached by clicking or through the focus binding, never by Tab.
    setFocusPolicy(Qt::ClickFocus);
    if (m_style == Style::plain) {
        setFrame(false);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
    } else {
        setFrame(true);
    }
    if (m_configuration.isSecure) {
        setEchoMode(QLineEdit::Password);
        setInputMethodHints(
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    setFixedHeight(fieldHeight(m_style, m_configuration.fontSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Connected before the first text is written; m_isApplyingModel keeps that write from going
    // back to the binding.
    connect(this, &QLineEdit::textChanged, this, &VelmoraIsolatedTextField::onTextChanged);

    setEnabled(!m_configuration.isDisabled);
    setPlaceholderText(m_configuration.placeholder);
    setFont(VLFont::system(m_configuration.fontSize, m_configuration.fontWeight, m_interfaceLanguage()));
    if (m_configuration.text)
        writeModelTextIntoField(m_configuration.text.get());
    setAccessibleName(m_configuration.accessibilityLabelText.value_or(m_configuration.placeholder));
    if (m_configuration.accessibilityIdentifierText)
        setObjectName(*m_configuration.accessibilityIdentifierText);
}

VelmoraIsolatedTextField::~VelmoraIsolatedTextField() = default;

int VelmoraIsolatedTextField::fieldHeight(Style style, qreal fontSize)
{
    if (style == Style::roundedBorder)
        return 22;
    // Size 13 gives 17.55, rounded up to 18; size 20 gives 27; size 10 gives 14, raised to 18.
    return std::max(18, int(std::ceil(fontSize * 1.35)));
}

bool VelmoraIsolatedTextField::isBeingEdited() const
{
    // Asks the window, not hasFocus(), so the field still counts as being edited while its window
    // is inactive, and its text stays protected from the model.
    return window()->focusWidget() == this;
}

void VelmoraIsolatedTextField::setConfiguration(Configuration configuration)
{
    m_configuration = std::move(configuration);
    applyConfiguration();
}

void VelmoraIsolatedTextField::refresh()
{
    applyConfiguration();
}

void VelmoraIsolatedTextField::applyConfiguration()
{
    const Configuration& c = m_configuration;
    // One flag is the negation of the other, so equal values mean that they disagree.
    if (isEnabled() == c.isDisabled)
        setEnabled(!c.isDisabled);
    if (placeholderText() != c.placeholder)
        setPlaceholderText(c.placeholder);
    const QFont wanted = VLFont::system(c.fontSize, c.fontWeight, m_interfaceLanguage());
    // Setting the font only on a difference spares a new layout at each refresh; the height
    // depends on the font size and goes with it.
    if (font() != wanted) {
        setFont(wanted);
        setFixedHeight(fieldHeight(m_style, c.fontSize));
    }
    const QString label = c.accessibilityLabelText.value_or(c.placeholder);
    if (accessibleName() != label)
        setAccessibleName(label);
    if (c.accessibilityIdentifierText && objectName() != *c.accessibilityIdentifierText)
        setObjectName(*c.accessibilityIdentifierText);
    // Never replace the text under the user's cursor.
    if (!isBeingEdited() && c.text) {
        const QString modelText = c.text.get();
        if (text() != modelText)
            writeModelTextIntoField(modelText);
    }
    reconcileFocusIfNeeded();
}

void VelmoraIsolatedTextField::writeModelTextIntoField(const QString& modelText)
{
    // setText() emits textChanged before it returns, so the flag covers exactly the call that
    // would echo the model's value.
    m_isApplyingModel = true;
    setText(modelText);
    m_isApplyingModel = false;
}

void VelmoraIsolatedTextField::onTextChanged(const QString& current)
{
    if (m_isApplyingModel || !m_configuration.text)
        return;
    m_configuration.text.set(current);
    // Replacing the text now could break off the composition. The commit arrives with an empty
    // preedit string, so the check below runs for it.
    if (m_composing)
        return;
    if (m_configuration.rejectRejectedEditsImmediately) {
        // If the model holds "12" and declines "12a", get() still gives "12" and the field returns
        // to it.
        const QString modelText = m_configuration.text.get();
        if (modelText != text())
            writeModelTextIntoField(modelText);
    }
}

// Tab is caught here because QWidget::event() moves the focus before keyPressEvent() would see the
// key.
bool VelmoraIsolatedTextField::event(QEvent* event)
{
    // Tab and Shift-Tab end editing and leave the focus nowhere; they never
    // move it to a neighbour. While an input method composes they are its
    // keys, and focus stays.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift is masked out so that Shift-Tab matches as well; Ctrl-Tab keeps its modifier and
        // passes on to the base class.
        const auto modifiers = key->modifiers() & ~Qt::ShiftModifier;
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && modifiers == Qt::NoModifier) {
            if (!m_composing)
                giveUpWindowFocus();
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void VelmoraIsolatedTextField::keyPressEvent(QKeyEvent* event)
{
    if (m_composing) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!m_isApplyingModel && m_configuration.text)
            m_configuration.text.set(text());
        // Without an action the base class gets the key and emits returnPressed as usual.
        if (!m_configuration.onSubmit) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        // The action may destroy the field or replace the configuration.
        QPointer<VelmoraIsolatedTextField> self(this);
        // Copied, because replacing the configuration would destroy the std::function in the
        // middle of its own call.
        const auto submit = m_configuration.onSubmit;
        submit();
        if (!self)
            return;
        // Here the model's text is pulled in although the field may still have the focus: an
        // action that empties the model leaves an empty field for the next entry.
        if (m_configuration.text) {
            const QString modelText = m_configuration.text.get();
            if (text() != modelText)
                writeModelTextIntoField(modelText);
        }
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        if (m_configuration.onCancel) {
            // Copied for the same reason as the submit action.
            const auto cancel = m_configuration.onCancel;
            cancel();
        } else {
            giveUpWindowFocus();
        }
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void VelmoraIsolatedTextField::inputMethodEvent(QInputMethodEvent* event)
{
    // Decided before the event runs, so that the text change a commit causes
    // sees whether composing goes on afterwards.
    m_composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void VelmoraIsolatedTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    notifyFocus(true);
}

void VelmoraIsolatedTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Switching windows or opening a context menu does not end editing.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    m_composing = false;
    if (m_isApplyingModel)
        return;
    // With editing over, the field takes up whatever the model holds, including a value the
    // binding altered or a change that refresh() held back.
    if (m_configuration.text) {
        const QString modelText = m_configuration.text.get();
        if (text() != modelText)
            writeModelTextIntoField(modelText);
    }
    notifyFocus(false);
}

void VelmoraIsolatedTextField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    // A focus request made before the field was on screen applies now.
    reconcileFocusIfNeeded();
}

void VelmoraIsolatedTextField::notifyFocus(bool focused)
{
    if (!m_configuration.isFocused)
        return;
    // A focus change that the model itself asked for already matches and is not reported back.
    if (m_configuration.isFocused->get() == focused)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, focused] {
            // Checked again on delivery, since the configuration or the model may have changed
            // while the call was queued.
            if (m_configuration.isFocused && m_configuration.isFocused->get() != focused)
                m_configuration.isFocused->set(focused);
        },
        Qt::QueuedConnection);
}

void VelmoraIsolatedTextField::reconcileFocusIfNeeded()
{
    // One queued pass is enough for several refreshes in a row, because it reads the binding when
    // it runs.
    if (m_pendingFocusSync || !m_configuration.isFocused)
        return;
    const bool wanted = m_configuration.isFocused->get();
    // A field without a parent is its own window and counts as not on screen.
    const bool onScreen = window() != this && window()->isVisible();
    bool disagree = false;
    // With the focus on another widget, a wanted value of false gives no disagreement, so the
    // model can take the focus from this field but does not disturb its neighbours.
    if (isBeingEdited() && onScreen)
        disagree = !wanted;
    else if (onScreen && window()->focusWidget())
        disagree = wanted != (window()->focusWidget() == this);
    else
        disagree = wanted;
    if (!disagree)
        return;
    m_pendingFocusSync = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the early returns below; left set, it would block all later passes.
            m_pendingFocusSync = false;
            // A request for a hidden window is dropped here, and showEvent() raises it again.
            if (!m_configuration.isFocused || window() == this || !window()->isVisible())
                return;
            const bool want = m_configuration.isFocused->get();
            QWidget* current = window()->focusWidget();
            if (current == this) {
                if (!want)
                    giveUpWindowFocus();
                return;
            }
            if (want && isEnabled())
                setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void VelmoraIsolatedTextField::giveUpWindowFocus()
{
    clearFocusOf(window());
}

void VelmoraFocusSafety::clearKeyWindowFirstResponder()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!window->isVisible())
            continue;
        QWidget* focused = window->focusWidget();
        // A window that is its own focus widget is left alone; only focus held by a widget inside
        // it is cleared.
        if (focused && focused != window)
            focused->clearFocus();
    }
}

} // namespace velmora
