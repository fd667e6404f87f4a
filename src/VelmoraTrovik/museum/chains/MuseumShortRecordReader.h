#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <optional>

namespace velmora {

// Reads the short dictations of the short-record day files back as entries
// and picks those that relate to a chain's subject. Only reads: the day
// files of the short-record folders directly under the records root, never
// through a symbolic link and never above the record size cap. Days and
// heading times are read in the zone given, the device's zone in the
// application. Nothing here fails: what cannot be read is skipped.
namespace MuseumShortRecordReader {

// The shortest dictation worth a chain.
inline constexpr qsizetype kMinimumCandidateLength = 30;
// How many candidates the screening asks for.
inline constexpr qsizetype kScreeningLimit = 40;

// Every entry of every day file, oldest first; with `since`, only day files
// from the day before it onwards are opened and only entries from `since`
// on are kept.
QList<MuseumShortEntry> entries(
    const QString& libraryRoot, const std::optional<QDateTime>& since, const QTimeZone& zone);
// The entries of one day file ("yyyy-MM-dd"), in file order; a file in
// record form gives the entries of its original text.
QList<MuseumShortEntry> parse(
    const QString& markdown, const QString& day, const QUrl& fileURL, const QTimeZone& zone);
// Entries of at least 30 characters that the short-recording policy does
// not exclude and that score at least 2, best first, newer first on a tie.
QList<MuseumShortEntry> candidates(const QList<MuseumShortEntry>& entries, const QStringList& keywordTerms,
    const MuseumStringSet& nouns, qsizetype limit);

} // namespace MuseumShortRecordReader

} // namespace velmora
