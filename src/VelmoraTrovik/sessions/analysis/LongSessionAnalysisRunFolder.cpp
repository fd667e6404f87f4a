/*
 * Reads one run's attempt log, request files and artifacts back from disk. Both attempt readers go
 * through attemptLines(), which loads the whole log again on each call, so two calls can see
 * different contents. Names that come from a caller or from an attempt are checked before a path
 * is built from them. Failures are not reported apart: an unreadable file and malformed JSON both
 * end as an empty list or as no value.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRunFolder.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/text/Utf8Decoder.h"

namespace velmora {

namespace {

// Strips only these two characters, so a line ending in a carriage return keeps it. A line of
// blanks alone gives an empty text, because the two indexes meet.
QString trimmedOfSpacesAndTabs(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

} // namespace

LongSessionAnalysisRunFolder::LongSessionAnalysisRunFolder(
    const QString& sessionDirectory, const QUuid& runID)
    : m_path(CanonicalPath::standardized(
        sessionDirectory + QStringLiteral("/analysis/runs/") + UuidText::format(runID)))
{
}

QStringList LongSessionAnalysisRunFolder::attemptLines() const
{
    const auto bytes = PosixFile::readFile(m_path + QStringLiteral("/attempts.jsonl"), kAttemptsMaxBytes);
    if (!bytes)
        return {};
    // The file is decoded as a whole: one malformed sequence anywhere loses every line, not just
    // its own.
    const auto text = Utf8Decoder::decode(*bytes);
    if (!text)
        return {};
    // Skipping empty parts also drops the piece after a final newline. Lines holding only blanks
    // stay in the list.
    return text->split(u'\n', Qt::SkipEmptyParts);
}

QList<LongSessionAnalysisAttempt> LongSessionAnalysisRunFolder::attempts() const
{
    QList<LongSessionAnalysisAttempt> attempts;
    for (const QString& line : attemptLines()) {
        const auto reader = JsonReader::parse(line.toUtf8());
        if (!reader)
            continue;
        auto attempt = LongSessionAnalysisAttempt::fromJson(*reader);
        if (attempt)
            attempts.append(std::move(*attempt));
    }
    return attempts;
}

std::optional<QByteArray> LongSessionAnalysisRunFolder::artifact(const QString& name) const
{
    // Refusing a leading dot rules out "." and "..", and the loop below admits no slash, so the
    // name cannot lead out of "artifacts". A name such as "a..b" still passes.
    if (name.isEmpty() || name.startsWith(u'.'))
        return std::nullopt;
    for (const QChar c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'-' || c == u'_' || c == u'.';
        if (!plain)
            return std::nullopt;
    }
    auto bytes = PosixFile::readFile(m_path + QStringLiteral("/artifacts/") + name, kRequestMaxBytes);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::optional<LongSessionAnalysisRequestArchive> LongSessionAnalysisRunFolder::request(
    const LongSessionAnalysisAttempt& attempt) const
{
    // The path comes from a file anyone could have edited: accept only the
    // one form the attempt's own id gives (the id read in either case).
    static constexpr QStringView prefix = u"requests/";
    static constexpr QStringView suffix = u".json";
    const QString& path = attempt.requestPath;
    if (!path.startsWith(prefix) || !path.endsWith(suffix))
        return std::nullopt;
    // The prefix ends in "/" and the suffix starts with ".", so they cannot overlap and the length
    // is never negative: "requests/.json" leaves 14 - 9 - 5 = 0 characters, an empty name.
    const QStringView name
        = QStringView(path).mid(prefix.size(), path.size() - prefix.size() - suffix.size());
    const std::optional<QUuid> named = UuidText::parse(name);
    if (!named || *named != attempt.attemptID)
        return std::nullopt;
    // The path is used as the attempt spells it, not rebuilt from the parsed id, so the letter
    // case of the file name is kept.
    const auto bytes = PosixFile::readFile(m_path + u'/' + path, kRequestMaxBytes);
    if (!bytes)
        return std::nullopt;
    const auto reader = JsonReader::parse(*bytes);
    if (!reader)
        return std::nullopt;
    auto request = LongSessionAnalysisRequestArchive::fromJson(*reader);
    if (!request)
        return std::nullopt;
    return std::move(*request);
}

std::optional<LongSessionAnalysisRunFolder::AttemptProgress>
LongSessionAnalysisRunFolder::lastAttemptProgress() const
{
    const QStringList lines = attemptLines();
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString trimmed = trimmedOfSpacesAndTabs(*line);
        if (trimmed.isEmpty())
            continue;
        const auto reader = JsonReader::parse(trimmed.toUtf8());
        if (!reader)
            continue;
        const auto stage = reader->optional<QString>(u"stage");
        const auto unitID = reader->optional<QString>(u"unitID");
        const auto status = reader->optional<QString>(u"status");
        // This tests that each key could be read, not that it was there. A line with none of the
        // three keys still counts and gives three absent texts; a key of another type sends the
        // search on to the line before.
        if (stage && unitID && status)
            return AttemptProgress { *stage, *unitID, *status };
    }
    return std::nullopt;
}

} // namespace velmora
