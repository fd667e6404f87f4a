#pragma once

#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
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

// The screen once two grabs in a row agree: windows have been placed and
// drawn, an animation has ended. A screen that keeps changing (a spinner, a
// blinking caret) is taken as it is after `limitMs`.
inline QImage quietScreen(int limitMs = 5000)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const std::function<QImage()> grab = [screen] { return screen->grabWindow(0).toImage(); };
    return waitUntilSteady(grab, 100, limitMs).value_or(grab());
}

} // namespace velmora::test
