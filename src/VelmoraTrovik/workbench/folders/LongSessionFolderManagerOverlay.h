#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QPropertyAnimation;

namespace velmora {

class LongSessionFolderManagerModel;
class LongSessionFolderManagerView;

// The folder manager laid over its host: a black backdrop at 24 % over the
// whole host and the window centred on it, as wide as the host less 112
// (620 to 760) and as high as the host less 144 (500 to 560), with a shadow.
// It fades in when shown and out when dismissed, scaling from 98.5 % about
// its centre; at once while the desktop asks for reduced motion. Main
// thread only.
class LongSessionFolderManagerOverlay final : public QWidget {
    Q_OBJECT

public:
    // Covers `host`, which owns it; takes the model.
    LongSessionFolderManagerOverlay(std::unique_ptr<LongSessionFolderManagerModel> model, QWidget* host);
    ~LongSessionFolderManagerOverlay() override;

    LongSessionFolderManagerView* view() const { return m_view; }
    // The window's frame for a host of `available` size.
    static QRect managerGeometry(const QSize& available);

    // Fades out, then deletes itself.
    void dismiss();

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fade(qreal to, bool thenDelete);

    LongSessionFolderManagerView* m_view = nullptr;
    QWidget* m_edge = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    bool m_dismissing = false;
};

} // namespace velmora
