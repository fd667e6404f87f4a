#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace velmora {

class AppSettings;
class LongSessionWorkbenchState;
class LongSessionWorkspaceSplitMenu;

// The insight pane: a 52-point header row with the title "Insights" and the
// pane-width menu, over the pane's content. It lies on the panel surface
// its host paints and keeps within its rounded corners. Main thread only.
class LongSessionSidePanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 52;

    LongSessionSidePanel(AppSettings& settings, LongSessionWorkbenchState& state, LanguageProvider language,
        QWidget* parent = nullptr);
    ~LongSessionSidePanel() override;

    void refresh();
    QWidget* header() const { return m_header; }
    QLabel* title() const { return m_title; }
    LongSessionWorkspaceSplitMenu* splitMenu() const { return m_menu; }
    // Where the insight list goes.
    QVBoxLayout* contentSlot() const { return m_content; }

protected:
    // The colours follow the appearance the widget is drawn in.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LanguageProvider m_language;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    LongSessionWorkspaceSplitMenu* m_menu = nullptr;
    QVBoxLayout* m_content = nullptr;
};

} // namespace velmora
