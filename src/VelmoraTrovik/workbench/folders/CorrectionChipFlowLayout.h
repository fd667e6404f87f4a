#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

// The wrapping layout of the learned-correction chips: items keep their
// ideal size (never shrunk) and go on in rows; an item moves to the next row
// when it does not fit after the items before it, each followed by one
// spacing. The first item of a row never wraps, however wide it is.
namespace velmora {

class CorrectionChipFlowLayout final : public QLayout {
    Q_OBJECT

public:
    explicit CorrectionChipFlowLayout(int spacing, QWidget* parent = nullptr);
    ~CorrectionChipFlowLayout() override;

    // The size the items take within `width` (none: unlimited, one row).
    static QSize sizeThatFits(std::optional<int> width, const QList<QSize>& items, int spacing);
    // Where each item goes inside `bounds`, in item order.
    static QList<QRect> placements(const QRect& bounds, const QList<QSize>& items, int spacing);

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
};

} // namespace velmora
