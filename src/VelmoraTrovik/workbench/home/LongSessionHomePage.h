#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeCreationCards.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace velmora {

class AppSettings;
class LongSessionCommands;
class LongSessionHomeActions;
class LongSessionViewModel;
class LongSessionWorkbenchState;

// The home page: the folder rail's frame on the left (66 wide), a hairline,
// and the content column (at most 880 wide) holding the creation cards, or,
// while a record folder is chosen on the rail, that folder's page: its icon
// and title, its cards and the well of its records with the folder settings
// button. While the idea museum is open it covers the page, which stays in
// place, invisible, disabled and hidden from assistive technology. Without
// a museum factory the home has no museum button. Main thread only.
class LongSessionHomePage final : public QWidget {
    Q_OBJECT

public:
    // What the museum page is built with.
    struct MuseumHooks {
        // Whether a live capture runs; false once the session is gone.
        std::function<bool()> isLiveCaptureActive;
        std::function<void()> onClose;
    };

    struct Dependencies {
        AppSettings* settings = nullptr;
        LongSessionWorkbenchState* state = nullptr;
        const LongSessionViewModel* screen = nullptr;
        const LongSessionCommands* commands = nullptr;
        LongSessionHomeActions* actions = nullptr;
        LongSessionHomeCreationCards::Dependencies cards;
        std::function<AppLanguage()> language;
        std::function<QWidget*(MuseumHooks)> makeMuseum;
        // The running recorder the record slot shows while a live capture
        // runs; the record card stays without it.
        std::function<QWidget*()> makeActiveRecorder;
        // The usage help entry under the dashboard's cards; none: no entry.
        std::function<QWidget*(QWidget* parent)> makeHelpEntry;
    };

    explicit LongSessionHomePage(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionHomePage() override;

    // Redraws from the screen state, the view state and the settings.
    void refresh();

    QWidget* rail() const { return m_rail; }
    QWidget* homeRecordSurface() const { return m_surface; }
    LongSessionHomeCreationCards* dashboardCards() const { return m_dashboardCards; }
    // The folder page's parts; the cards are null until a folder is chosen.
    QWidget* folderPage() const { return m_folderPage; }
    LongSessionHomeCreationCards* folderCards() const { return m_folderCards; }
    QLabel* folderIcon() const { return m_folderIcon; }
    QLabel* folderTitle() const { return m_folderTitle; }
    QToolButton* folderSettingsButton() const { return m_folderSettings; }
    QToolButton* museumButton() const { return m_museumButton; }
    QWidget* museum() const { return m_museum; }
    // The title's font size after shrinking to fit, down to 0.88 of 22.
    qreal folderTitlePointSize() const { return m_titleSize; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void wireCards(LongSessionHomeCreationCards* cards);
    void showFolder(const std::optional<QString>& folder);
    void fitFolderTitle();
    void syncMuseum();
    void syncActiveRecorders();

    Dependencies m_dependencies;
    QWidget* m_rail = nullptr;
    QWidget* m_surface = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_dashboard = nullptr;
    LongSessionHomeCreationCards* m_dashboardCards = nullptr;
    QWidget* m_folderPage = nullptr;
    LongSessionHomeCreationCards* m_folderCards = nullptr;
    QLabel* m_folderIcon = nullptr;
    QLabel* m_folderTitle = nullptr;
    QToolButton* m_folderSettings = nullptr;
    QToolButton* m_museumButton = nullptr;
    QPointer<QWidget> m_museum;
    std::optional<QString> m_shownFolder;
    QString m_fullTitle;
    qreal m_titleSize = 22;
};

} // namespace velmora
