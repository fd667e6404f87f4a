#pragma once

#include "VelmoraTrovik/designkit/VLBinding.h"
#include "VelmoraTrovik/designkit/VLDocumentGlass.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <functional>

class QLabel;
class QToolButton;

namespace velmora {

class MuseumSymbolView;

// The capsule search field of the museum's top bar. Every keystroke goes
// straight into the host's search text; the host bumps `focusRequest` to
// give it the focus (Ctrl+F). Return calls `onSubmit` and gives the focus
// up, Escape only gives it up. An empty field shows the "Ctrl+F" hint
// (unless compact), a filled one a clear button. An accent outline shows
// while it has the focus. 110 to 240 wide, 34 high. Main thread only.
class MuseumSearchField final : public VLDocumentGlassCapsule {
    Q_OBJECT

public:
    MuseumSearchField(const MuseumViewContext& context, VLBinding<QString> search, std::function<void()> onSubmit,
        QWidget* parent = nullptr);
    ~MuseumSearchField() override;

    void setContext(const MuseumViewContext& context);
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // A changed value asks the field to take the focus.
    void setFocusRequest(int request);
    // Shows the host's text again after the host changed it.
    void refresh();

    bool isFocused() const { return m_focused; }
    VelmoraIsolatedTextField* field() const { return m_field; }
    QToolButton* clearButton() const { return m_clear; }
    QLabel* hint() const { return m_hint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setFocused(bool focused);
    void syncTrailing();
    void applyContext();
    // The inner field's texts for the current language, bound to this field.
    VelmoraIsolatedTextField::Configuration fieldConfiguration();

    MuseumViewContext m_context;
    VLBinding<QString> m_search;
    std::function<void()> m_onSubmit;
    bool m_compact = false;
    bool m_focused = false;
    int m_focusRequest = 0;
    MuseumSymbolView* m_symbol = nullptr;
    VelmoraIsolatedTextField* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace velmora
