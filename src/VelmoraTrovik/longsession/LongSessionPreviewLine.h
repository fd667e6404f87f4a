#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velmora {

enum class LongSessionSessionOrigin;

// The preview line under the transcript as the screen shows it: for a file
// session only what the transcript does not already end with, laid out in
// paragraphs. The last answer is kept until the transcript (by its
// revision), the preview or the session's origin changes. Owned by the
// session model (LongSessionSessionModel), which keeps the texts it reads.
//
// Thread rule: main thread only.
class LongSessionPreviewLine {
public:
    LongSessionPreviewLine();

    // The preview `partialText` as shown under `rawText`, the transcript's
    // `rawRevision`th text, in a session of `origin`.
    QString shown(quint64 rawRevision, const QString& rawText, const QString& partialText,
        LongSessionSessionOrigin origin) const;
    // The part of `partialText` that `rawText` does not already end with;
    // an overlap of three characters or less counts as chance.
    static QString novelPartialForDisplay(const QString& rawText, const QString& partialText);

private:
    mutable std::optional<quint64> m_partialDisplayCacheRaw;
    mutable QString m_partialDisplayCachePartial;
    mutable LongSessionSessionOrigin m_partialDisplayCacheOrigin;
    mutable QString m_partialDisplayCacheValue;
};

} // namespace velmora
