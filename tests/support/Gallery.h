#pragma once

#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QWidget>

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

// The widget's picture once it has stopped changing: shown, laid out and
// drawn. A picture that never settles (an animation) is taken as it is.
inline QImage settledGrab(QWidget& widget)
{
    const std::function<QImage()> grab = [&widget] { return widget.grab().toImage(); };
    return waitUntilSteady(grab, 30, 5000).value_or(grab());
}

} // namespace velmora::test
