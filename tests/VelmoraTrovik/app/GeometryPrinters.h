/*
 * Prints Qt geometry in GoogleTest failures as, for example, QSize(30 x 20); the overloads sit in
 * the global namespace beside the Qt types so that argument-dependent lookup finds them.
 */
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <ostream>

// Readable geometry in failure messages of the window tests.
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

inline void PrintTo(const QPoint& p, std::ostream* out)
{
    *out << "QPoint(" << p.x() << ", " << p.y() << ")";
}

inline void PrintTo(const QSize& s, std::ostream* out)
{
    *out << "QSize(" << s.width() << " x " << s.height() << ")";
}
