#pragma once

#include <QString>

#include <cstdarg>

namespace velmora {

// printf-style formatting through the C library, for names and numbers whose
// exact form matters ("W%04d", "%02d:%02d", "%lld", "%.1f GB").
//
// It keeps C's rules, which differ from Qt's number formatting: "%.1f" and
// "%.0f" round the exact binary value and break exact ties to even
// (2.5 → "2", 0.25 → "0.2"). The decimal point is always ".", whatever locale
// the process runs in. "%s" takes UTF-8 and the result is read as UTF-8.
// The compiler checks the arguments against a literal format.
[[gnu::format(printf, 1, 2)]] QString cformat(const char* format, ...);
QString vcformat(const char* format, va_list arguments);

} // namespace velmora
