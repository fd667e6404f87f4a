#pragma once

#include "VelmoraTrovik/records/folders/LongSessionFolderProfile.h"

#include <QByteArray>
#include <QString>

#include <map>

namespace velmora {

// The stored form of the folder profiles and the icon rules they follow.
// Pure functions; safe from any thread.
class LongSessionFolderLibrary {
public:
    using Profiles = std::map<QString, LongSessionFolderProfile>;

    // The profiles blob: a JSON object from folder name (unchanged) to
    // profile. Empty or undecodable bytes give no profiles; a single bad
    // profile hides them all, while bad rules or an unknown purpose only
    // drop those. Every icon comes back validated.
    static Profiles decode(const QByteArray& data);
    // Compact JSON with sorted keys; empty bytes if it cannot be written.
    static QByteArray encode(const Profiles& profiles);

    // The icon of a well-known folder name (exact match), else "📁".
    static QString defaultIcon(const QString& name);
    // The trimmed icon when it is one emoji, the emoji of a legacy symbol
    // name, else "📁".
    static QString validatedIconName(const QString& icon);
    // Whether the trimmed text is exactly one emoji (a lone digit, letter,
    // "#" or "*" is not).
    static bool isEmojiIcon(const QString& text);
};

} // namespace velmora
