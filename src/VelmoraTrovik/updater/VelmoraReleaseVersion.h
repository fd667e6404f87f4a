#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace velmora {

// A release version: two to four non-negative numeric components, most
// significant first, and an optional build number. This is the value every
// updater step compares.
//
// Ordering compares the components position by position (a missing one
// counts as 0), then the builds (an absent build counts as 0), so 1.2 equals
// 1.2.0 build 0 and 1.2.10 is greater than 1.2.9.
class VelmoraReleaseVersion {
public:
    // The only way to make a version. The text is split at every "." with
    // nothing trimmed; each piece must be ASCII digits only and fit 64 bits
    // (leading zeros vanish). A build text, when given, must be a whole
    // number of zero or more (an optional sign allowed).
    static std::optional<VelmoraReleaseVersion> make(
        QStringView version, std::optional<QStringView> releaseBuild = std::nullopt);

    const QList<qint64>& components() const { return m_components; }
    std::optional<qint64> build() const { return m_build; }

    // The components joined by ".".
    QString label() const;
    // "Velmora-" + label + ("-build" + build, when there is one) + "-linux-"
    // + architecture + ".tar.gz".
    QString assetName() const;

    // One dotted piece: ASCII digits only (no sign, space or other script's
    // digit), within 64 bits.
    static std::optional<qint64> component(QStringView piece);

    // -1, 0 or 1; missing components count as 0.
    static int compareComponents(const QList<qint64>& a, const QList<qint64>& b);

    friend std::weak_ordering operator<=>(const VelmoraReleaseVersion& a, const VelmoraReleaseVersion& b);
    friend bool operator==(const VelmoraReleaseVersion& a, const VelmoraReleaseVersion& b)
    {
        return (a <=> b) == 0;
    }

private:
    VelmoraReleaseVersion(QList<qint64> components, std::optional<qint64> build)
        : m_components(std::move(components)), m_build(build)
    {
    }

    QList<qint64> m_components;
    std::optional<qint64> m_build;
};

} // namespace velmora
