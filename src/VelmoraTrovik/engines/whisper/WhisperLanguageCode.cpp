#include "VelmoraTrovik/engines/whisper/WhisperLanguageCode.h"

#include <QRegularExpression>
#include <QStringList>

namespace velmora {

QString whisperLanguageCode(const QString& speechLocaleIdentifier)
{
    const QString lower = speechLocaleIdentifier.toLower();
    for (const char* prefix : {"zh", "en", "ja", "ko"}) {
        if (lower.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(prefix);
    }
    // Locales come as "de-DE" or "de_DE"; whisper.cpp knows only the language part.
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList pieces = lower.split(separators, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("zh") : pieces.first();
}

} // namespace velmora
