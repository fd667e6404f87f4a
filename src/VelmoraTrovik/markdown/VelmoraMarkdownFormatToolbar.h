#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace velmora {

class VelmoraFormattedTextBridge;
class VelmoraFormattedTextEdit;
class VelmoraMarkdownToolButton;

// The runs of buttons through which the toolbar and the menu reach the text
// view of a bridge: each sends its command to the attached view (if any) and
// then has the bridge refresh what it shows.
namespace VelmoraMarkdownFormatActions {
void run(VelmoraFormattedTextBridge& bridge, const std::function<void(VelmoraFormattedTextEdit&)>& command);
} // namespace VelmoraMarkdownFormatActions

// The inline format toolbar: heading, emphasis, list and inline groups of
// small buttons, at their ideal size. Bold and Italic light up while the
// selection has the trait. Texts are picked again whenever the bridge
// announces a change. Main thread only; the bridge outlives the toolbar.
class VelmoraMarkdownFormatToolbar final : public QWidget {
    Q_OBJECT

public:
    VelmoraMarkdownFormatToolbar(VelmoraFormattedTextBridge& bridge, LanguageProvider language,
        bool compact = false, QWidget* parent = nullptr);
    ~VelmoraMarkdownFormatToolbar() override;

    bool isCompact() const { return m_compact; }
    // The buttons in order; object names "markdown.format.<name>".
    QList<VelmoraMarkdownToolButton*> buttons() const { return m_buttons; }
    VelmoraMarkdownToolButton* button(const QString& name) const;
    // Picks the texts and states again.
    void refresh();

private:
    VelmoraMarkdownToolButton* addButton(
        QHBoxLayout* group, const QString& name, std::function<void(VelmoraFormattedTextEdit&)> command);

    VelmoraFormattedTextBridge& m_bridge;
    LanguageProvider m_language;
    bool m_compact = false;
    QList<VelmoraMarkdownToolButton*> m_buttons;
};

} // namespace velmora
