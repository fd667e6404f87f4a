#pragma once

#include <QFrame>

namespace velmora {

// A small rounded popup that hangs beside an anchor widget and closes when
// the user clicks elsewhere or presses Escape. Content goes into its layout.
class VLPopoverFrame final : public QFrame {
    Q_OBJECT

public:
    explicit VLPopoverFrame(QWidget* parent = nullptr);

    // Shows the popup to the trailing side of `anchor`, vertically centred on
    // it, kept inside the anchor's screen, in the anchor's appearance (its
    // palette included).
    void showBeside(QWidget* anchor);
    // Shows the popup under `anchor`, horizontally centred on it, kept inside
    // the anchor's screen (above the anchor when there is no room below, over
    // it when there is room on neither side).
    void showBelow(QWidget* anchor);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Sizes the popup to what its content asks for.
    void fitContent();
    void hideEvent(QHideEvent* event) override;
};

} // namespace velmora
