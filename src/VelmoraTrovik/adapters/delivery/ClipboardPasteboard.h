#pragma once

#include "VelmoraTrovik/delivery/Pasteboard.h"

#include <memory>

namespace velmora {

class SystemClipboard;

// The desktop clipboard as the delivery's pasteboard. X11 has one item per
// clipboard, holding every format the owner offers. Main thread only.
class ClipboardPasteboard final : public Pasteboard {
public:
    explicit ClipboardPasteboard(std::unique_ptr<SystemClipboard> clipboard);
    ~ClipboardPasteboard() override;

    SystemClipboard& clipboard() const { return *m_clipboard; }

    qint64 changeCount() const override;
    QList<QStringList> itemTypes() const override;
    std::optional<QByteArray> data(qsizetype item, const QString& type) const override;
    void clearContents() override;
    // Several items become the one item X11 has; the first item that brings
    // a format gives its data.
    bool writeItems(const QList<PasteboardItem>& items) override;
    std::optional<QString> string() const override;
    bool setString(const QString& text) override;

private:
    std::unique_ptr<SystemClipboard> m_clipboard;
};

} // namespace velmora
