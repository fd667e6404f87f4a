#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace velmora {

// What a package archive would unpack, read from GNU tar's verbose listing
// ("--quoting-style=c --numeric-owner -tv"), and whether unpacking it stays
// inside the target folder. tar itself lists, so the names checked are the
// names it will write.
class RuntimeArchiveListing {
public:
    struct Member {
        enum class Kind { file, directory, symbolicLink, hardLink, other };

        Kind kind = Kind::file;
        QString name;
        QString linkTarget; // links only: as stored

        bool operator==(const Member&) const = default;
    };

    // One listing line; none when it does not have the expected shape.
    static std::optional<Member> parseLine(const QByteArray& line);
    // Every non-empty line; fails with the first line it cannot read.
    static std::expected<std::vector<Member>, QString> parse(const QByteArray& output);

    // The first member that would write outside the folder: an absolute name
    // or one with "..", a name below a symbolic link, a symbolic link whose
    // target leaves the folder or passes through another link, a hard link
    // to such a name. None when every member stays inside.
    static std::optional<QString> firstEscapingMember(const std::vector<Member>& members);

    struct ExtractFailure {
        bool cancelled = false;
        QString detail; // for logs: tar's message or the refused member

        bool operator==(const ExtractFailure&) const = default;
    };
    // Unpacks a gzip tar archive into the existing folder with /usr/bin/tar,
    // after listing it: an archive with a member that would leave the folder
    // is refused whole and nothing is written. A cancelled token stops tar;
    // tar's timers run on `clock`. Blocks the calling thread.
    static std::expected<void, ExtractFailure> extractTarGz(const QString& archive, const QString& directory,
        Clock& clock, const CancellationToken& token = {});
    // Unpacks a zip archive (a wheel) into the existing folder with
    // /usr/bin/unzip, after listing it the same way: an archive with a link,
    // or with a member that would leave the folder, is refused whole.
    static std::expected<void, ExtractFailure> extractZip(
        const QString& archive, const QString& directory, Clock& clock, const CancellationToken& token = {});
};

} // namespace velmora
