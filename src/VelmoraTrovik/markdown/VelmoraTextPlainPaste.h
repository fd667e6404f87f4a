#pragma once

#include <QString>

class QMimeData;

namespace velmora {

// What a paste or drop into the editor inserts: the plain text of the data,
// or, when another application offered only HTML, that HTML's characters
// without markup. Nothing the HTML names (pictures, style sheets) is loaded.
namespace VelmoraTextPlainPaste {

QString plainText(const QMimeData& data);
QString plainTextOfHtml(const QString& html);

} // namespace VelmoraTextPlainPaste

} // namespace velmora
