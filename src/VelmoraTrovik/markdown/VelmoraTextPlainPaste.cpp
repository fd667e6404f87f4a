/*
 * Turns clipboard or drop data into plain text, parsing HTML only when the data has no text form.
 */
#include "VelmoraTrovik/markdown/VelmoraTextPlainPaste.h"

#include <QMimeData>
#include <QTextDocument>

namespace velmora::VelmoraTextPlainPaste {

namespace {

// Reads HTML without ever fetching what it refers to.
class InertDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

QString plainTextOfHtml(const QString& html)
{
    InertDocument document;
    document.setHtml(html);
    QString text = document.toPlainText();
    // Each picture leaves one object replacement character in the plain text, which would be
    // pasted as a stray mark.
    text.remove(QChar(QChar::ObjectReplacementCharacter));
    return text;
}

QString plainText(const QMimeData& data)
{
    if (data.hasText())
        return data.text();
    if (data.hasHtml())
        return plainTextOfHtml(data.html());
    return {};
}

} // namespace velmora::VelmoraTextPlainPaste
