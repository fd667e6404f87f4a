/*
 * Gives GoogleTest readable text for the capture types when an assertion fails. It finds PrintTo
 * through the argument's namespace, so the overloads for the page parser's types stand inside
 * WeChatPageParser and the others directly in velmora.
 */
#pragma once

#include "VelmoraTrovik/capture/wechat/WeChatCaptureTypes.h"
#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include <ostream>

namespace velmora {

// Readable window candidates in failure messages of the capture tests.
inline void PrintTo(const WeChatWindowCandidate& c, std::ostream* out)
{
    *out << "{" << c.windowID << ", pid " << c.ownerPID << ", \"" << c.ownerName.toStdString() << "\", \""
         << c.windowTitle.toStdString() << "\", " << c.bounds.x() << "," << c.bounds.y() << " "
         << c.bounds.width() << "x" << c.bounds.height() << "}";
}

inline void PrintTo(const WeChatChatItem& item, std::ostream* out)
{
    // A null pointer here means the item is not a timestamp; it is then taken to be a message, so
    // every item must hold one of the two.
    if (const WeChatChatItem::Timestamp* t = item.asTimestamp()) {
        *out << "time \"" << t->text.toStdString() << "\"";
        return;
    }
    const WeChatChatItem::Message* m = item.asMessage();
    *out << toString(m->side).toStdString() << " " << m->sender.toStdString() << ": \""
         << m->text.toStdString() << "\"";
}

namespace WeChatPageParser {

// The two flags show only when set, as in {"hi" at 10,20 30x16 green}.
inline void PrintTo(const PositionedObservation& o, std::ostream* out)
{
    *out << "{\"" << o.text.toStdString() << "\" at " << o.rect.x() << "," << o.rect.y() << " "
         << o.rect.width() << "x" << o.rect.height() << (o.hasSelfGreenTint ? " green" : "")
         << (o.hasBubbleBackground ? " bubble" : "") << "}";
}

inline void PrintTo(const ChatPaneRegions& r, std::ostream* out)
{
    const auto rect = [out](const QRect& q) {
        *out << "(" << q.x() << ", " << q.y() << ", " << q.width() << ", " << q.height() << ")";
    };
    *out << "{header ";
    // The header is optional and prints as "none" when absent, while the messages area is always
    // there.
    if (r.headerRect)
        rect(*r.headerRect);
    else
        *out << "none";
    *out << ", messages ";
    rect(r.messagesRect);
    *out << ", centre " << r.messageCenterNormalizedInWindow.x() << ","
         << r.messageCenterNormalizedInWindow.y() << "}";
}

// Flags print as 0 or 1, for example {green 1, bubble 0}.
inline void PrintTo(const BubbleColors& c, std::ostream* out)
{
    *out << "{green " << c.hasSelfGreenTint << ", bubble " << c.hasBubbleBackground << "}";
}

} // namespace WeChatPageParser

} // namespace velmora
