#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLBinding.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QLineEdit>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// A single-line field that keeps out of the window's Tab chain and exchanges
// its text and focus with the owner's model through bindings.
//
// - User edits go to the text binding as they happen. While the field is
//   being edited the model's text is never pushed into it; it shows the
//   model's value again when editing ends.
// - Focus writes to the binding, and focus changes asked for through the
//   binding, are queued to a later turn of the event loop, never made inside
//   an update.
// - Return writes the text to the binding before `onSubmit` runs; Escape runs
//   `onCancel`, or without one, like Tab and Shift-Tab, takes the focus away
//   from the window's widgets altogether instead of moving it on.
// - While an input method is composing, Return, Escape and Tab belong to it.
//
// The owner calls refresh() whenever its model changed (the field pulls the
// bindings), or setConfiguration() to change the configuration. The font
// follows `interfaceLanguage` (required), asked each time the configuration
// is applied. Main thread only.
class VelmoraIsolatedTextField : public QLineEdit {
    Q_OBJECT

public:
    enum class Style { plain, roundedBorder };

    struct Configuration {
        QString placeholder;
        VLBinding<QString> text;
        Style style = Style::roundedBorder;
        bool isSecure = false;
        qreal fontSize = 13;
        VLFontWeight fontWeight = VLFontWeight::regular;
        // Without one, focus is not tracked.
        std::optional<VLBinding<bool>> isFocused;
        bool isDisabled = false;
        // When the binding does not take an edit, show its value at once.
        bool rejectRejectedEditsImmediately = false;
        std::optional<QString> accessibilityLabelText;
        std::optional<QString> accessibilityIdentifierText;
        std::function<void()> onSubmit;
        std::function<void()> onCancel;
    };

    // `style` and `isSecure` are fixed here; later configurations ignore them.
    VelmoraIsolatedTextField(
        Configuration configuration, LanguageProvider interfaceLanguage, QWidget* parent = nullptr);
    ~VelmoraIsolatedTextField() override;

    void setConfiguration(Configuration configuration);
    void refresh();

    // 22 for a rounded border; a plain field fits its font, at least 18.
    static int fieldHeight(Style style, qreal fontSize);

    // An input method is composing text in the field.
    bool isComposing() const { return m_composing; }
    // The window's focus is on this field.
    bool isBeingEdited() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyConfiguration();
    void onTextChanged(const QString& text);
    void writeModelTextIntoField(const QString& text);
    void notifyFocus(bool focused);
    void reconcileFocusIfNeeded();
    void giveUpWindowFocus();

    Configuration m_configuration;
    const LanguageProvider m_interfaceLanguage;
    const Style m_style;
    bool m_isApplyingModel = false;
    bool m_pendingFocusSync = false;
    bool m_composing = false;
};

// Makes every visible window give up its text focus.
struct VelmoraFocusSafety {
    static void clearKeyWindowFirstResponder();
};

} // namespace velmora
