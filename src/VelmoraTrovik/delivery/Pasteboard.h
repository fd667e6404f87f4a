#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// One (type, data) pair of a pasteboard item.
struct PasteboardEntry {
    QString type;
    QByteArray data;
    bool operator==(const PasteboardEntry&) const = default;
};

struct PasteboardItem {
    QList<PasteboardEntry> entries;
    bool operator==(const PasteboardItem&) const = default;
};

// The system clipboard as delivery sees it. The change count moves on every
// change of the contents, by this process or any other, and never goes back.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual qint64 changeCount() const = 0;
    // The types of every item, in item order and each item's type order.
    virtual QList<QStringList> itemTypes() const = 0;
    virtual std::optional<QByteArray> data(qsizetype item, const QString& type) const = 0;
    virtual void clearContents() = 0;
    // Writes all items in one change.
    virtual bool writeItems(const QList<PasteboardItem>& items) = 0;
    // The plain-text string now on the pasteboard; absent when there is none.
    virtual std::optional<QString> string() const = 0;
    // Sets the plain-text string of the current contents.
    virtual bool setString(const QString& text) = 0;
};

} // namespace velmora
