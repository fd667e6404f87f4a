#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace velmora {

class AppSettings;
class HomeUsageTipsCarousel;

// The home page's usage help: the one-line entry with the first tip, and a
// popover with every tip grouped by topic and a button that shows the usage
// guide again. Main thread only.
class HomeUsageHelp final : public QWidget {
    Q_OBJECT

public:
    // A topic of the popover: a symbol and its tips.
    struct TipGroup {
        QString symbol;
        QList<LongSessionL10n::HomeTip> tips;
        bool operator==(const TipGroup&) const = default;
    };
    // Fewer than four tips: one group; else the shortcut tips (all but the
    // last four), then the recording tips (the first and third of the last
    // four) and the folder tips (the second and fourth).
    static QList<TipGroup> tipGroups(const QList<LongSessionL10n::HomeTip>& tips);
    static QString title(AppLanguage language);
    static QString restartGuideTitle(AppLanguage language);

    struct Dependencies {
        AppSettings* settings = nullptr;
        std::function<AppLanguage()> language;
        // Whether the popover is open, stored with the workbench.
        std::function<bool()> isPresented;
        std::function<void(bool)> setPresented;
        // "Show how to use Velmora": the popover is already closed.
        std::function<void()> restartGuide;
    };

    explicit HomeUsageHelp(Dependencies dependencies, QWidget* parent = nullptr);
    ~HomeUsageHelp() override;

    HomeUsageTipsCarousel* entry() const { return m_entry; }
    // The open popover; null while closed.
    VLPopoverFrame* popover() const { return m_popover.data(); }
    // Reads the shortcut, the language and the open state again.
    void refresh();
    void toggleHelp();

private:
    QWidget* buildContent(const QList<LongSessionL10n::HomeTip>& tips, AppLanguage language);
    void closePopover();

    Dependencies m_dependencies;
    HomeUsageTipsCarousel* m_entry = nullptr;
    QPointer<VLPopoverFrame> m_popover;
};

} // namespace velmora
