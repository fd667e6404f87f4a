#pragma once

#include "VelmoraTrovik/designkit/VLDocumentGlass.h"
#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace velmora {

class MuseumColorDot;

// The chrome along the bottom of the museum's network: the card of the
// selected keyword (expand, delete, the path tools and the path stepper)
// and the camera row (previous view, whole network, zoom out, the zoom
// level, zoom in, fit). It keeps no state: the page hands it a fresh
// `State` and it reports every action. Main thread only.
class MuseumBottomBar final : public QWidget {
    Q_OBJECT

public:
    struct Card {
        MuseumGraphNode node;
        // A snapshot is loaded and nothing is being saved.
        bool canDelete = false;
        std::optional<QString> pathStart;
        // The route's status line, in the page's language.
        std::optional<QString> routeMessage;
        int routeCount = 0;
        int routeIndex = 0;
        bool operator==(const Card&) const = default;
    };

    struct State {
        // Shown for a selected keyword while no reading is open.
        std::optional<Card> card;
        bool showsCamera = true;
        bool hasPreviousView = false;
        // A narrowed node set is on display.
        bool narrowed = false;
        double scale = 1.0;
        bool operator==(const State&) const = default;
    };

    struct Actions {
        std::function<void(const QString& nodeID)> expand;
        std::function<void(const QString& keywordID)> deleteKeyword;
        std::function<void(const QString& nodeID)> setPathStart;
        std::function<void()> connectHere;
        std::function<void()> clearPathStart;
        std::function<void()> nextPath;
        std::function<void()> goBack;
        std::function<void()> showAll;
        std::function<void()> zoomOut;
        std::function<void()> zoomIn;
        std::function<void()> fit;
    };

    MuseumBottomBar(const MuseumViewContext& context, Actions actions, QWidget* parent = nullptr);
    ~MuseumBottomBar() override;

    void setState(const State& state);
    const State& state() const { return m_state; }
    void setContext(const MuseumViewContext& context);

    // The scale times 100, cut towards zero, with "%".
    static QString zoomText(double scale);

    // The pieces, for the tests and the gallery.
    QWidget* card() const { return m_card; }
    QLabel* cardTitle() const { return m_cardTitle; }
    QLabel* cardBadge() const { return m_badge; }
    QLabel* cardCount() const { return m_count; }
    QPushButton* expandButton() const { return m_expand; }
    QToolButton* deleteButton() const { return m_delete; }
    QPushButton* pathStartButton() const { return m_pathStart; }
    QPushButton* connectButton() const { return m_connect; }
    QToolButton* clearPathButton() const { return m_clearPath; }
    QLabel* routeLine() const { return m_routeLine; }
    QPushButton* nextPathButton() const { return m_nextPath; }
    QWidget* cameraRow() const { return m_camera; }
    QToolButton* previousViewButton() const { return m_previous; }
    QAbstractButton* wholeNetworkButton() const { return m_whole; }
    QToolButton* zoomOutButton() const { return m_zoomOut; }
    QLabel* zoomLabel() const { return m_zoom; }
    QToolButton* zoomInButton() const { return m_zoomIn; }
    QToolButton* fitButton() const { return m_fit; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void sync();
    // Only the card and the camera group take clicks; the rest of the bar's
    // width lets them through to the canvas.
    void updateMask();
    void setIcon(QToolButton* button, const QString& symbol, const QString& help);

    MuseumViewContext m_context;
    Actions m_actions;
    State m_state;

    QWidget* m_card = nullptr;
    MuseumColorDot* m_dot = nullptr;
    QLabel* m_cardTitle = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_expand = nullptr;
    QToolButton* m_delete = nullptr;
    QPushButton* m_pathStart = nullptr;
    QPushButton* m_connect = nullptr;
    QToolButton* m_clearPath = nullptr;
    QLabel* m_routeLine = nullptr;
    QPushButton* m_nextPath = nullptr;
    QWidget* m_camera = nullptr;
    QWidget* m_cameraGroup = nullptr;
    QToolButton* m_previous = nullptr;
    QAbstractButton* m_whole = nullptr;
    QToolButton* m_zoomOut = nullptr;
    QLabel* m_zoom = nullptr;
    QToolButton* m_zoomIn = nullptr;
    QToolButton* m_fit = nullptr;
};

// The banner that offers to undo a keyword deletion, laid over the bottom
// of the page while the model holds the deleted keyword's name.
class MuseumKeywordDeletedBanner final : public VLDocumentGlassCapsule {
    Q_OBJECT

public:
    MuseumKeywordDeletedBanner(const MuseumViewContext& context, std::function<void()> onUndo,
        std::function<void()> onClose, QWidget* parent = nullptr);
    ~MuseumKeywordDeletedBanner() override;

    void setContents(const QString& name, bool canUndo);
    void setContext(const MuseumViewContext& context);

    QLabel* message() const { return m_message; }
    QPushButton* undoButton() const { return m_undo; }
    QToolButton* closeButton() const { return m_close; }

private:
    void applyContext();

    MuseumViewContext m_context;
    QString m_name;
    MuseumSymbolView* m_symbol = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_undo = nullptr;
    QToolButton* m_close = nullptr;
};

} // namespace velmora
