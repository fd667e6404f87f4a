#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class QPropertyAnimation;

namespace velmora {

class LongSessionFolderManagerModel;
class LongSessionFolderManagerView;

// A card of the workbench window laid over its host: a black backdrop over
// the whole host, which takes every click, and the card centred on it with
// a shadow. The folder manager and the settings are as wide as the host
// less 112 (620 to 760) and as high as the host less 144 (500 to 560), on
// a backdrop at 24 %; the home page's preparation card is as wide as the
// host less 48 (at most 480) and as high as its content, on 20 %. It fades
// in when shown and out when dismissed, scaling from 98.5 % about its
// centre; it only fades while the desktop asks for reduced motion. Main
// thread only.
class LongSessionFolderManagerOverlay final : public QWidget {
    Q_OBJECT

public:
    enum class Card { folderManager, preparation, settings };

    // Covers `host`, which owns it; takes the model.
    LongSessionFolderManagerOverlay(std::unique_ptr<LongSessionFolderManagerModel> model, QWidget* host);
    // Covers `host`, which owns it, with `card`, which it takes.
    LongSessionFolderManagerOverlay(QWidget* card, Card kind, QWidget* host);
    ~LongSessionFolderManagerOverlay() override;

    // The folder manager; null for the other cards.
    LongSessionFolderManagerView* view() const;
    QWidget* card() const { return m_view; }
    Card kind() const { return m_kind; }
    // The window's frame for a host of `available` size.
    static QRect managerGeometry(const QSize& available);
    // The card's frame for a host of `available` size; the preparation
    // card is `contentHeight` high.
    static QRect cardGeometry(Card kind, const QSize& available, int contentHeight = 0);

    // Fades out, then deletes itself; takes no input meanwhile.
    void dismiss();
    // Shows it again, fading in; for a card that stays built while hidden.
    void present();
    // Lays the card out again after its content changed height.
    void relayout();
    // Whether the last fade also scales the card.
    bool scalesCard() const { return m_scaling; }

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fade(qreal to, bool thenDelete);
    QRect frame() const;

    Card m_kind = Card::folderManager;
    QWidget* m_view = nullptr;
    QWidget* m_edge = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    QPointer<QPropertyAnimation> m_scale;
    bool m_dismissing = false;
    bool m_scaling = false;
    // The card's shadow at its full frame, drawn beneath it by the overlay
    // (an effect on the card inside the overlay's fade would paint one
    // device with two painters).
    QImage m_shadow;
    QSize m_shadowFor;
};

} // namespace velmora
