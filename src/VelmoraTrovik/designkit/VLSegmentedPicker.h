#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QAbstractButton;

namespace velmora {

// A row of one-line segments of which exactly one is selected, over text
// values. Choosing a segment emits valueChosen with its value; the selection
// shown changes only through setCurrentValue, so an owner that refuses a
// value shows the stored one again. The title is the accessible name only.
class VLSegmentedPicker final : public QWidget {
    Q_OBJECT

public:
    struct Option {
        QString value;
        QString label;
    };

    VLSegmentedPicker(
        const QList<Option>& options, const QString& accessibilityTitle, QWidget* parent = nullptr);

    // Selects the segment of `value`; no segment for an unknown value.
    void setCurrentValue(const QString& value);
    // The selected segment's value; empty when none is selected.
    QString currentValue() const;
    QAbstractButton* segment(int index) const;
    int count() const { return m_options.size(); }

Q_SIGNALS:
    void valueChosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyStyle();

    QList<Option> m_options;
    QButtonGroup* m_group = nullptr;
    QString m_currentValue;
};

} // namespace velmora
