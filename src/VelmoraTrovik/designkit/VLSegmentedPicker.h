#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QAbstractButton;

namespace velmora {

// A row of one-line segments of which exactly one is selected, over text
// values. Choosing a segment emits valueChosen with its value; the selection
// shown changes only through setCurrentValue, so an owner that refuses a
// value shows the stored one again. The title is the accessible name only.
// The segments' font follows `interfaceLanguage` (required), asked each time
// the style is applied. The segments share the width equally while every
// label fits its share; otherwise each takes a width in proportion to its
// label, so a long label is not cut while short ones have room to spare.
class VLSegmentedPicker final : public QWidget {
    Q_OBJECT

public:
    struct Option {
        QString value;
        QString label;
    };

    VLSegmentedPicker(const QList<Option>& options, const QString& accessibilityTitle,
        LanguageProvider interfaceLanguage, QWidget* parent = nullptr);

    // Selects the segment of `value`; no segment for an unknown value.
    void setCurrentValue(const QString& value);
    // New labels for the segments, in their order, and a new accessible
    // title, as after a change of the interface language.
    void setLabels(const QStringList& labels, const QString& accessibilityTitle);
    // The selected segment's value; empty when none is selected.
    QString currentValue() const;
    QAbstractButton* segment(int index) const;
    int count() const { return m_options.size(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The segments' widths inside `width`, given the width each segment
    // wants for its label: equal while the widest fits an equal share, else
    // in proportion to those widths. Whole points; they and the spacing
    // between them fill the inner width.
    static QList<int> segmentWidths(const QList<int>& wanted, int width);

Q_SIGNALS:
    void valueChosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyStyle();
    void layoutSegments();
    // Each segment's wanted width: its label in the segments' font with
    // room on both sides, and never less than the button asks for.
    QList<int> wantedWidths() const;

    QList<Option> m_options;
    LanguageProvider m_interfaceLanguage;
    QButtonGroup* m_group = nullptr;
    QString m_currentValue;
};

} // namespace velmora
