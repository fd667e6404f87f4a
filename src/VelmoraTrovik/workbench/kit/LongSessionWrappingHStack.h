#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace velmora {

// A row of items that wraps into further rows when the width runs out: the
// workbench's find bar and the folder manager's learned-correction chips.
// Items keep their ideal size (never shrunk); an item moves to the next row
// when it does not fit after the items before it, each followed by
// `spacing`; rows are `rowSpacing` apart. The first item of a row never
// wraps, however wide it is.

class LongSessionWrappingHStack final : public QLayout {
    Q_OBJECT

public:
    LongSessionWrappingHStack(int spacing, int rowSpacing, QWidget* parent = nullptr);
    ~LongSessionWrappingHStack() override;

    // The size the items take within `width` (none: unlimited, one row).
    static QSize sizeThatFits(
        std::optional<int> width, const QList<QSize>& items, int spacing, int rowSpacing);
    // Where each item goes inside `bounds`, in item order.
    static QList<QRect> placements(
        const QRect& bounds, const QList<QSize>& items, int spacing, int rowSpacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSize> itemSizes() const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    int m_rowSpacing;
};

} // namespace velmora
