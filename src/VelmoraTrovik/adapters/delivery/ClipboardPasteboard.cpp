/*
 * Presents the system clipboard as a pasteboard of at most one item, numbered 0. Reads and writes
 * go straight to the owned clipboard object, and nothing is cached here.
 */
#include "VelmoraTrovik/adapters/delivery/ClipboardPasteboard.h"

#include "VelmoraPlatform/delivery/SystemClipboard.h"

namespace velmora {

ClipboardPasteboard::ClipboardPasteboard(std::unique_ptr<SystemClipboard> clipboard)
    : m_clipboard(std::move(clipboard))
{
}

ClipboardPasteboard::~ClipboardPasteboard() = default;

qint64 ClipboardPasteboard::changeCount() const { return m_clipboard->changeCount(); }

QList<QStringList> ClipboardPasteboard::itemTypes() const
{
    // An empty clipboard gives no items at all, rather than one item without types.
    const QStringList formats = m_clipboard->formats();
    if (formats.isEmpty())
        return {};
    return {formats};
}

std::optional<QByteArray> ClipboardPasteboard::data(qsizetype item, const QString& type) const
{
    if (item != 0)
        return std::nullopt;
    return m_clipboard->data(type);
}

void ClipboardPasteboard::clearContents() { m_clipboard->clear(); }

bool ClipboardPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    QList<ClipboardFormat> formats;
    // Formats keep the order in which they first appear. If two items both bring "text/plain", the
    // first one's data is written and the second's is dropped.
    QStringList seen;
    for (const PasteboardItem& item : items) {
        for (const PasteboardEntry& entry : item.entries) {
            if (seen.contains(entry.type))
                continue;
            seen.append(entry.type);
            formats.append({entry.type, entry.data});
        }
    }
    return m_clipboard->write(formats);
}

std::optional<QString> ClipboardPasteboard::string() const { return m_clipboard->text(); }

bool ClipboardPasteboard::setString(const QString& text) { return m_clipboard->setText(text); }

} // namespace velmora
