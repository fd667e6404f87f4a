#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

namespace velmora {

class VelmoraFormattedTextBridge;
class VelmoraMarkdownToolButton;

// Undo and redo for one formatted editor, enabled while its bridge says the
// step can be taken. Main thread only; the bridge outlives the buttons.
class VelmoraEditHistoryButtons final : public QWidget {
    Q_OBJECT

public:
    VelmoraEditHistoryButtons(
        VelmoraFormattedTextBridge& bridge, LanguageProvider language, QWidget* parent = nullptr);
    ~VelmoraEditHistoryButtons() override;

    VelmoraMarkdownToolButton* undoButton() const { return m_undo; }
    VelmoraMarkdownToolButton* redoButton() const { return m_redo; }
    void refresh();

private:
    VelmoraFormattedTextBridge& m_bridge;
    LanguageProvider m_language;
    VelmoraMarkdownToolButton* m_undo = nullptr;
    VelmoraMarkdownToolButton* m_redo = nullptr;
};

} // namespace velmora
