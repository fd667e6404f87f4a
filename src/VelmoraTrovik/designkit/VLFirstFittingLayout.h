#pragma once

#include <QLayout>
#include <QList>

namespace velmora {

// Shows the first of its arrangements whose preferred width fits the width it
// is given, judged on the horizontal axis only; the last one when none fits.
// The others are hidden. Its height follows the arrangement it would show at
// a given width (height-for-width).
class VLFirstFittingLayout final : public QLayout {
public:
    explicit VLFirstFittingLayout(QWidget* parent = nullptr);
    ~VLFirstFittingLayout() override;

    // Arrangements are tried in the order they are added.
    void addArrangement(QWidget* arrangement);
    // The index of the arrangement shown at `width`.
    int chosenIndex(int width) const;
    int shownIndex() const { return m_shown; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return m_items.size(); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    QList<QLayoutItem*> m_items;
    int m_shown = -1;
};

} // namespace velmora
