#pragma once

#include <QWidget>

namespace velmora {

class VLSpinner;

// The small busy ring of the history cards and the activity badge. Under
// reduce motion it stands still; the setting is read again when shown and
// when the appearance changes. Main thread only.
class LongSessionBusyPulse final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDiameter = 10;

    explicit LongSessionBusyPulse(QWidget* parent = nullptr);
    ~LongSessionBusyPulse() override;

    VLSpinner* spinner() const { return m_spinner; }
    QSize sizeHint() const override { return { kDiameter, kDiameter }; }
    // Reads reduce motion again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    VLSpinner* m_spinner = nullptr;
};

} // namespace velmora
