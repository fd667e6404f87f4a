#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// Fills "%@" placeholders of a user-visible text with string arguments.
//
// - "%@" takes the next argument in order; "%N$@" takes argument N (from 1)
//   and does not move the order on.
// - "%%" is a single "%".
// - A placeholder without an argument becomes empty; arguments beyond the
//   placeholders are ignored.
// - Any other "%" sequence stays as written.
// The texts only hold string placeholders, so no locale takes part. Callers
// that must keep "%@" literal when there are no arguments skip the call.
QString fillTemplate(const QString& text, const QStringList& arguments);

} // namespace velmora
