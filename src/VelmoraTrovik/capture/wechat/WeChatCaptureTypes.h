#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <variant>

// The values the WeChat chat capture exchanges: the way a capture scrolls,
// the windows it can capture, the chat items it reads and its result.
namespace velmora {

// The direction a capture moves through the chat, page by page.
enum class WeChatScrollDirection { up, down };

inline constexpr std::array<WeChatScrollDirection, 2> kAllWeChatScrollDirections { WeChatScrollDirection::up,
    WeChatScrollDirection::down };

inline QString toString(WeChatScrollDirection direction)
{
    switch (direction) {
    case WeChatScrollDirection::up:
        return QStringLiteral("up");
    case WeChatScrollDirection::down:
        return QStringLiteral("down");
    }
    return QStringLiteral("up");
}

// Exact match of the raw value; anything else gives no value.
inline std::optional<WeChatScrollDirection> weChatScrollDirectionFromString(const QString& raw)
{
    for (const WeChatScrollDirection direction : kAllWeChatScrollDirections)
        if (raw == toString(direction))
            return direction;
    return std::nullopt;
}

// One WeChat window on screen that a capture can work on.
struct WeChatWindowCandidate {
    // The window server's number for the window (the X11 window id); the
    // candidate's identity.
    quint32 windowID = 0;
    qint32 ownerPID = 0;
    // Never empty.
    QString ownerName;
    // Trimmed; may be empty.
    QString windowTitle;
    // Global screen coordinates in device-independent pixels, origin top left.
    QRectF bounds;

    quint32 id() const { return windowID; }

    // Rectangles compare exactly: QRectF's own comparison is fuzzy, and two
    // windows a fraction of a pixel apart are two different frames.
    bool operator==(const WeChatWindowCandidate& other) const
    {
        return windowID == other.windowID && ownerPID == other.ownerPID && ownerName == other.ownerName
            && windowTitle == other.windowTitle && bounds.x() == other.bounds.x()
            && bounds.y() == other.bounds.y() && bounds.width() == other.bounds.width()
            && bounds.height() == other.bounds.height();
    }
};

// One entry of a chat in reading order: a centred time stamp or system
// notice line, or one message bubble.
struct WeChatChatItem {
    enum class MessageSide {
        // Sent by the local user (right-hand side).
        me,
        // Sent by the other party or a group member (left-hand side).
        other,
    };

    struct Timestamp {
        QString text;
        bool operator==(const Timestamp&) const = default;
    };
    struct Message {
        MessageSide side = MessageSide::other;
        QString sender;
        // The bubble's lines joined.
        QString text;
        bool operator==(const Message&) const = default;
    };

    std::variant<Timestamp, Message> value;

    static WeChatChatItem timestamp(QString text) { return { Timestamp { std::move(text) } }; }
    static WeChatChatItem message(MessageSide side, QString sender, QString text)
    {
        return { Message { side, std::move(sender), std::move(text) } };
    }

    const Timestamp* asTimestamp() const { return std::get_if<Timestamp>(&value); }
    const Message* asMessage() const { return std::get_if<Message>(&value); }

    bool operator==(const WeChatChatItem&) const = default;
};

inline QString toString(WeChatChatItem::MessageSide side)
{
    switch (side) {
    case WeChatChatItem::MessageSide::me:
        return QStringLiteral("me");
    case WeChatChatItem::MessageSide::other:
        return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

// Exact match of the raw value; anything else gives no value.
inline std::optional<WeChatChatItem::MessageSide> messageSideFromString(const QString& raw)
{
    if (raw == QLatin1String("me"))
        return WeChatChatItem::MessageSide::me;
    if (raw == QLatin1String("other"))
        return WeChatChatItem::MessageSide::other;
    return std::nullopt;
}

// The outcome of one capture.
struct WeChatCaptureResult {
    // The captured chat's contact or group name.
    QString contactTitle;
    int capturedPages = 0;
    int messageCount = 0;
    // The stitched chat in reading order.
    QList<WeChatChatItem> items;
    QString markdownBody;

    bool operator==(const WeChatCaptureResult&) const = default;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::WeChatWindowCandidate)
