/*
 * Converts between UUIDs and their stored text, checking the exact shape before Qt parses it.
 */
#include "VelmoraBase/hash/UuidText.h"

namespace velmora {

std::optional<QUuid> UuidText::parse(QStringView text)
{
    // QUuid::fromString also takes braced text and reports malformed text only as a null UUID, so
    // length, hyphens and digits are all checked first.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenSlot) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QString UuidText::format(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace velmora
