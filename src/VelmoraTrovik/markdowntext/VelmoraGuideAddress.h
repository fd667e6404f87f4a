#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <optional>

namespace velmora {

// The addresses of the built-in guide record's pictures,
// "velmora-guide://<kind>[/<language>]": the one kind of image source the
// dialect shows as a picture. The pictures themselves are drawn by the
// editor (markdown/VelmoraGuideArtwork).
class VelmoraGuideAddress {
public:
    enum class Kind { shortDictation, longRecording, importFile, notesAndFormats, ideaNetwork };

    struct Address {
        Kind kind = Kind::shortDictation;
        // None: the address names no language, or one this version does
        // not know; whoever draws it decides.
        std::optional<AppLanguage> language;
        bool operator==(const Address&) const = default;
    };

    static QString rawValue(Kind kind);

    // The kind and language an address names, or none when the text is not
    // a guide address.
    static std::optional<Address> resolve(const QString& source);
};

} // namespace velmora
