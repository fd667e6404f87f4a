#pragma once

#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// "index-cache-v1.bin": the latest index build with the scan caches behind
// it, so the museum opens at once after a restart and its first keyword
// edit searches no more than a later one. One CBOR map in zstd frames of
// `kFrameBytes` of it each, read side by side; every source is stored once
// and referred to by id.
namespace velmora::MuseumIndexCacheFile {

inline constexpr QStringView kFileName = u"index-cache-v1.bin";
inline constexpr int kVersion = 3;
inline constexpr qint64 kFrameBytes = qint64(4) << 20;

struct Content {
    int version = kVersion;
    QString basePath;
    std::optional<QString> libraryPath;
    MuseumStore::Stamp rulesStamp;
    MuseumRules rules;
    QList<MuseumSource> sources;
    QList<MuseumSource> shortRecordings;
    QStringList folders;
    int skippedCount = 0;
    bool includesInstructions = false;
    int hiddenShortCount = 0;
    // Excerpts whose source is not among `sources` are dropped on reading.
    QList<MuseumTopic> topics;
    MuseumStore::SessionCacheMap sessionCache;
    MuseumStore::RecordCacheMap recordCache;
    MuseumStore::PurposeMap sessionPurposeByID;
    // The search forms of the build, by source id; those of sources not
    // among `sources` are dropped on reading.
    MuseumIndex::SearchForms searchForms;

    bool operator==(const Content&) const = default;
};

// Empty when compression failed.
QByteArray encode(const Content& content);

enum class DecodeFailure {
    // Not one zstd frame of one CBOR value.
    notACacheFile,
    // A missing key, a value of the wrong kind or a repeated source id.
    badContent,
};

// Strict: any failure refuses the whole file. The key fields (version,
// paths, rules stamp) are the caller's to check.
std::expected<Content, DecodeFailure> decode(const QByteArray& bytes);

} // namespace velmora::MuseumIndexCacheFile
