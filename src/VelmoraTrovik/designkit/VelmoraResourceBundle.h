#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// The folder that holds the application's packaged resources (images, data
// files, scripts), wherever the packaging placed it: compiled into the
// program, installed beside it under share/velmora, or next to the
// executable. Resolved once, on first use (thread-safe); a folder that
// appears later is seen at the next launch.
class VelmoraResourceBundle {
public:
    static QString bundleName() { return QStringLiteral("VelmoraTrovik_VelmoraTrovik.bundle"); }

    static const VelmoraResourceBundle& bundle();

    // The first candidate folder that exists; without one, `fallback`.
    static VelmoraResourceBundle resolve(const QStringList& candidates, const QString& fallback);
    // The candidates for this process, in order of preference.
    static QStringList candidateLocations();

    const QString& path() const { return m_path; }
    // The path of resource `name`.`extension`; nothing when it is absent.
    std::optional<QString> url(const QString& name, const QString& extension) const;

private:
    explicit VelmoraResourceBundle(QString path) : m_path(std::move(path)) { }

    QString m_path;
};

} // namespace velmora
