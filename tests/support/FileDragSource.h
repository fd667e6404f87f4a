#pragma once

// A small window of a desktop test that drags the file it names when the
// pointer presses and moves on it, and a pointer drag from one screen point
// to another done with xdotool, as a person's hand would.

#include "support/WaitUntil.h"

#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QList>
#include <QMimeData>
#include <QMouseEvent>
#include <QPoint>
#include <QProcess>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::test {

class FileDragSource final : public QLabel {
public:
    explicit FileDragSource(QString path) : m_path(std::move(path))
    {
        setText(QFileInfo(m_path).fileName());
        setWindowTitle(QStringLiteral("Drag source"));
        setMinimumSize(220, 80);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || m_dragging)
            return;
        m_dragging = true;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({ QUrl::fromLocalFile(m_path) });
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        m_dragging = false;
    }

private:
    QString m_path;
    bool m_dragging = false;
};

// Presses at `from`, moves in a few steps to `to` and releases there. A drag
// started by this process runs its own loop on this thread, so the pointer
// moves from another one while this one keeps serving events. False when
// an xdotool step failed or the drag did not end in time.
inline bool dragWithThePointer(QPoint from, QPoint to)
{
    const auto xdotool = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    QList<QPoint> points { from, from + QPoint(20, 4), from + QPoint(50, 10) };
    for (int i = 1; i <= 8; ++i)
        points.append(points.last() + (to - points[2]) / 8);
    points.append(to);
    std::atomic<bool> done = false;
    std::atomic<bool> ok = true;
    std::thread pointer([&] {
        const auto step = [&](const QStringList& arguments) {
            ok = ok && xdotool(arguments);
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        };
        step({ QStringLiteral("mousemove"), QString::number(points[0].x()), QString::number(points[0].y()) });
        step({ QStringLiteral("mousedown"), QStringLiteral("1") });
        for (qsizetype i = 1; i < points.size(); ++i)
            step({ QStringLiteral("mousemove"), QString::number(points[i].x()), QString::number(points[i].y()) });
        step({ QStringLiteral("mouseup"), QStringLiteral("1") });
        done = true;
    });
    const bool finished = waitUntil([&] { return done.load(); }, 30000);
    pointer.join();
    return finished && ok;
}

} // namespace velmora::test
