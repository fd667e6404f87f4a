/*
 * Translates between picture kinds and the text of their addresses. resolve splits an address into
 * a kind and an optional language, and finds the kind by comparing with what rawValue gives, so
 * the spellings exist in one place.
 */
#include "VelmoraTrovik/markdowntext/VelmoraGuideAddress.h"

#include <QStringView>

#include <array>

namespace velmora {

namespace {

// A kind left out of this list has a raw value but is never resolved.
constexpr std::array kKinds { VelmoraGuideAddress::Kind::shortDictation,
    VelmoraGuideAddress::Kind::longRecording, VelmoraGuideAddress::Kind::importFile,
    VelmoraGuideAddress::Kind::notesAndFormats, VelmoraGuideAddress::Kind::ideaNetwork };

} // namespace

QString VelmoraGuideAddress::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::shortDictation:
        return QStringLiteral("short-dictation");
    case Kind::longRecording:
        return QStringLiteral("long-recording");
    case Kind::importFile:
        return QStringLiteral("import-file");
    case Kind::notesAndFormats:
        return QStringLiteral("notes-and-formats");
    case Kind::ideaNetwork:
        return QStringLiteral("idea-network");
    }
    return QString();
}

std::optional<VelmoraGuideAddress::Address> VelmoraGuideAddress::resolve(const QString& source)
{
    static const QString prefix = QStringLiteral("velmora-guide://");
    if (!source.startsWith(prefix, Qt::CaseSensitive))
        return std::nullopt;
    // A view into source, valid only during this call.
    const QStringView rest = QStringView(source).mid(prefix.size());
    // At most two parts, empty ones left out: the first ends at the first
    // "/" after some characters, the second is everything after that "/".
    qsizetype start = 0;
    while (start < rest.size() && rest[start] == u'/')
        ++start;
    if (start == rest.size())
        return std::nullopt;
    // For "short-dictation/en" the slash is at 15, giving "short-dictation" and "en". Any further
    // slashes stay in the second part.
    qsizetype slash = rest.indexOf(u'/', start);
    const QStringView first = slash < 0 ? rest.mid(start) : rest.mid(start, slash - start);
    const QStringView second = slash < 0 ? QStringView() : rest.mid(slash + 1);
    for (Kind kind : kKinds) {
        // The comparison is exact, including case.
        if (first != rawValue(kind))
            continue;
        return Address { kind, appLanguageFromString(second.toString()) };
    }
    return std::nullopt;
}

} // namespace velmora
