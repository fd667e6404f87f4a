/*
 * Parses, prints and orders versions made of two to four numeric components and an optional build.
 * make() either returns a fully checked version or nothing, so the printing and comparing code
 * needs no checks of its own. Ordering looks at the components first and at the build only when
 * they tie.
 */
#include "VelmoraTrovik/updater/VelmoraReleaseVersion.h"

#include "VelmoraBase/format/WholeNumber.h"
#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"

#include <QStringList>

namespace velmora {

std::optional<VelmoraReleaseVersion> VelmoraReleaseVersion::make(
    QStringView version, std::optional<QStringView> releaseBuild)
{
    // Empty parts are kept so that 1..2 yields an empty piece, which component() refuses; skipping
    // them would read it as 1.2.
    const QList<QStringView> pieces = version.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() < 2 || pieces.size() > 4)
        return std::nullopt;
    QList<qint64> components;
    components.reserve(pieces.size());
    for (const QStringView piece : pieces) {
        const std::optional<qint64> value = component(piece);
        if (!value)
            return std::nullopt;
        components.append(*value);
    }
    std::optional<qint64> build;
    if (releaseBuild) {
        // A build that is given but unreadable fails the whole version; only an absent one leaves
        // it without a build.
        build = WholeNumber::parse(*releaseBuild);
        if (!build || *build < 0)
            return std::nullopt;
    }
    return VelmoraReleaseVersion(std::move(components), build);
}

std::optional<qint64> VelmoraReleaseVersion::component(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    // Admits ASCII digits only, so a sign or a space is refused before the number is parsed.
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return WholeNumber::parse(piece);
}

QString VelmoraReleaseVersion::label() const
{
    QStringList parts;
    for (const qint64 value : m_components)
        parts.append(QString::number(value));
    return parts.join(u'.');
}

QString VelmoraReleaseVersion::assetName() const
{
    QString name = QStringLiteral("Velmora-") + label();
    if (m_build)
        name += QStringLiteral("-build") + QString::number(*m_build);
    return name + QStringLiteral("-linux-") + VelmoraReleaseSource::architecture()
        + QStringLiteral(".tar.gz");
}

int VelmoraReleaseVersion::compareComponents(const QList<qint64>& a, const QList<qint64>& b)
{
    const qsizetype length = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        // The shorter list is padded with zeros: 1.2 equals 1.2.0, and 1.10 is above 1.9 because
        // numbers are compared, not text.
        const qint64 left = i < a.size() ? a[i] : 0;
        const qint64 right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

std::weak_ordering operator<=>(const VelmoraReleaseVersion& a, const VelmoraReleaseVersion& b)
{
    const int components = VelmoraReleaseVersion::compareComponents(a.m_components, b.m_components);
    if (components != 0)
        return components < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    // A missing build counts as 0, so 1.2 without one ties with build 0 and sorts below build 1.
    return a.m_build.value_or(0) <=> b.m_build.value_or(0);
}

} // namespace velmora
