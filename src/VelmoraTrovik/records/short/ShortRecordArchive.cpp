#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"

namespace velmora {

QString toString(ShortRecordOutbox::TextKind kind)
{
    switch (kind) {
    case ShortRecordOutbox::TextKind::processed:
        return QStringLiteral("processed");
    case ShortRecordOutbox::TextKind::aiStructured:
        return QStringLiteral("aiStructured");
    }
    return QStringLiteral("processed");
}

bool ShortRecordArchive::isArchiveEnabled()
{
    const QString key = QStringLiteral("shortRecordArchiveEnabled");
    return !UserDefaults::standard().object(key).has_value() || UserDefaults::standard().boolValue(key);
}

void ShortRecordArchive::enqueueAppend(ShortRecordOutbox* outbox, const QString& text, const QString& entryID,
    const QDateTime& createdAt, AppLanguage language, TextKind kind)
{
    if (!isArchiveEnabled() || text.trimmed().isEmpty())
        return;
    if (!outbox) {
        TROVLOG_INFO(Trovlog::general, "ShortRecordArchive: no outbox; entry dropped");
        return;
    }
    outbox->enqueueAppend(text, entryID, createdAt, language, kind);
}

} // namespace velmora
