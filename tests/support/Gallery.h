#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace velmora::test {

// Where a test leaves rendered pictures for people to look at:
// <build>/gallery/<area>, created on first use.
inline QString galleryFolder(const QString& area)
{
    const QString build = QFileInfo(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR)).absolutePath();
    const QString folder = build + QStringLiteral("/gallery/") + area;
    QDir().mkpath(folder);
    return folder;
}

} // namespace velmora::test
