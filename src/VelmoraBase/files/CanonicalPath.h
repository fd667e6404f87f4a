#pragma once

#include "VelmoraBase/files/FileError.h"

#include <QString>

#include <expected>
#include <optional>

namespace velmora {

// The forms of a path that may not exist yet, and the one containment rule
// between them. Two forms exist and are never mixed up:
// - resolved: symbolic links in every existing component followed, the part
//   that does not exist kept as written; what an open of the path would reach;
// - standardized: "." and ".." and duplicate separators taken out by text
//   alone, links untouched; what a path says.
// Stateless; callable from any thread.
class CanonicalPath {
public:
    // Links followed in every component (a dangling link is followed to where
    // it points), then "." and ".." (physically: ".." leaves where a link
    // led) and duplicate separators removed. A part that does not exist is
    // kept as written. Relative paths are taken from the working folder; ""
    // stays "".
    static QString resolved(const QString& path);

    // The same, for callers that must not accept a path that itself names a
    // link (a records root chosen as a link, say): when the last component of
    // the standardized path is a symbolic link the answer is ELOOP. Links
    // further up are followed.
    static std::expected<QString, FileError> resolvedRefusingLinkedLeaf(const QString& path);

    // Lexical only: duplicate separators and "." dropped, ".." takes the
    // component before it (at "/" it stays at "/"; at the start of a relative
    // path it is kept), a trailing separator dropped. "" stays "", a
    // relative path that cancels out is ".".
    static QString standardized(const QString& path);

    // Whether `path` is `root` itself or lies below it once both are
    // resolved. "/a/bc" is not under "/a/b"; everything is under "/".
    static bool isUnder(const QString& path, const QString& root);

    // Whether the standardized `path` begins with the standardized `root`
    // followed by "/": strictly inside, by text. The root itself is not
    // inside, nor is anything inside "/" (nothing begins with "//"). Callers
    // pass paths in one form, both resolved or both as stored.
    static bool isInside(const QString& path, const QString& root);
    // The part of `path` after `root` + "/", when `path` is inside `root`.
    static std::optional<QString> relativeInside(const QString& path, const QString& root);

    // The one text form of a file URL: "file://" and the standardized
    // absolute path, percent-encoded as RFC 3986 asks, with a trailing "/"
    // for a folder. A relative path is taken from the working folder.
    static QString fileUrl(const QString& path, bool isDirectory = false);
    // The path of a "file:" URL with no host (or "localhost"), standardized;
    // nothing for any other text.
    static std::optional<QString> pathFromFileUrl(const QString& url);
};

} // namespace velmora
