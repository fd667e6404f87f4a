#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// UUIDs as stored text: the 36-character 8-4-4-4-12 form, printed with
// upper-case hex digits and no braces, read in either letter case.
class UuidText {
public:
    // Only the bare hyphenated form; braces, missing hyphens, surrounding
    // spaces or any other length give no value.
    static std::optional<QUuid> parse(QStringView text);

    static QString format(const QUuid& uuid);
};

} // namespace velmora
