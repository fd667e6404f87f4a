#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <map>
#include <optional>

namespace velmora {

// Everything the thinking chains keep across restarts, the content of
// "thinking-chains-v1.json": saved chains and history checks, dismissed
// findings, the short-dictation screening verdicts and the last technical
// error of each failed run. A plain value.
struct MuseumThinkingChainArchive {
    static constexpr int kVersion = 1;
    static inline const QString kFileName = QStringLiteral("thinking-chains-v1.json");

    // One cached screening verdict.
    struct ShortScreen {
        // Absent when the entry was dropped.
        std::optional<QString> point;
        QString promptVersion;

        bool operator==(const ShortScreen&) const = default;
    };

    int version = kVersion;
    std::map<QString, MuseumThinkingChainResult, CodePointOrder> chains;
    std::map<QString, MuseumHistoryConflictResult, CodePointOrder> histories;
    QStringList dismissed;
    std::map<QString, ShortScreen, CodePointOrder> shortScreening;
    std::optional<std::map<QString, QString, CodePointOrder>> lastErrors;

    bool operator==(const MuseumThinkingChainArchive&) const = default;

    // Compact JSON, keys sorted at every level.
    std::expected<QByteArray, JsonWriteError> encode() const;
    // Strict; none for anything but a version 1 archive with its five
    // required keys. Nothing is repaired here.
    static std::optional<MuseumThinkingChainArchive> decode(const QByteArray& bytes);
    // Stage summaries and notes sanitized again; conflicts between two
    // known materials of different records only, earlier first, once per
    // pair; edges between existing stages, lower first, with a kind their
    // stages allow, once each; history findings with a note left.
    MuseumThinkingChainArchive repaired() const;

    struct Loaded;
    // Never fails: a missing or unusable file is the empty archive.
    static Loaded load(const QString& path);
    // Atomically, mode 0600, making the folder first.
    std::expected<void, FileError> save(const QString& path) const;
};

struct MuseumThinkingChainArchive::Loaded {
    MuseumThinkingChainArchive archive;
    // A file was there but gave the empty archive (damaged, unreadable or
    // of another version).
    bool unreadable = false;
};

} // namespace velmora
