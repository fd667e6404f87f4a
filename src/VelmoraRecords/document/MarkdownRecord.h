#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/text/TextRange.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <expected>
#include <optional>

namespace velmora {

// One record file in memory: the whole text exactly as written or read, and
// the values the system keeps in the metadata and identity comments at its
// end. Editing replaces only what it changes, so whatever users or
// other programs wrote around the title, the raw section and the comments
// survives. Pure values; any thread.
class MarkdownRecord {
public:
    enum class TitleSource { system, user, ai };
    static QString toString(TitleSource source);
    static std::optional<TitleSource> titleSourceFromString(const QString& raw);

    enum class Section { overview, insights, structured, raw };

    struct RecordMetadata {
        int version = 1;
        QDateTime createdAt;
        QDateTime modifiedAt;
        bool isManualNote = false;
        std::optional<TitleSource> titleSource;
        // Only together with titleSource.
        std::optional<QString> titleSourceTitle;

        RecordMetadata() = default;
        RecordMetadata(QDateTime createdAt, QDateTime modifiedAt, bool isManualNote,
            std::optional<TitleSource> titleSource, std::optional<QString> titleSourceTitle);

        bool operator==(const RecordMetadata&) const = default;
    };

    static constexpr qint64 maximumByteCount = kRecordMaximumByteCount;
    static constexpr QStringView metadataPrefix = u"<!-- velmora-record-metadata:";
    static constexpr QStringView identityMarker = u"<!-- velmora-session:";
    static constexpr QStringView commentClose = u" -->";
    static constexpr QStringView newRecordTitle = u"新笔记";
    static constexpr QStringView untitledTitle = u"未命名笔记";

    // A new record in the system's layout.
    MarkdownRecord(const QUuid& id, const QString& title, const QString& rawText, const QDateTime& createdAt,
        const QDateTime& modifiedAt, bool isManualNote, std::optional<TitleSource> titleSource);

    // The comment line (no line end) other writers of record documents use.
    static QString metadataLine(const QDateTime& createdAt, const QDateTime& modifiedAt, bool isManualNote,
        std::optional<TitleSource> titleSource, const std::optional<QString>& titleSourceTitle);

    // `createdAt` and `modifiedAt` stand in when the file carries no
    // metadata. The text must already be known to be UTF-8.
    static std::expected<MarkdownRecord, RecordLibraryError> parse(const QString& markdown,
        const QUuid& fallbackID, const QDateTime& createdAt, const QDateTime& modifiedAt);

    // None for anything that is not one valid metadata comment.
    static std::optional<RecordMetadata> metadata(QStringView comment);

    // Where the recognised metadata comment lies (prefix through " -->"):
    // the last one before the first identity marker, on its own line start,
    // with only white space between it and the marker.
    static std::optional<TextRange> metadataRange(QStringView markdown);

    // Where the text another program appended after the identity comment
    // lies: from the start of the first non-blank line after the comment's
    // line to the end of the last non-blank line, without its line end.
    // None when only blank lines follow. `markerLine` is any position on
    // the comment's line. Such text is read as the end of the record's raw
    // text (its transcript), one blank line after what stands before the
    // comments; the next edit puts it there and the comment last again.
    static std::optional<TextRange> appendedTextRange(QStringView markdown, qsizetype markerLine);

    // The title as the system writes it: one line, never empty.
    static QString safeTitle(QStringView title);

    const QUuid& id() const { return m_id; }
    const QString& markdown() const { return m_markdown; }
    const QDateTime& createdAt() const { return m_createdAt; }
    const QDateTime& modifiedAt() const { return m_modifiedAt; }
    bool isManualNote() const { return m_isManualNote; }
    std::optional<TitleSource> titleSource() const { return m_titleSource; }

    void setCreatedAt(const QDateTime& date) { m_createdAt = date; }
    void setModifiedAt(const QDateTime& date) { m_modifiedAt = date; }
    void setManualNote(bool isManualNote) { m_isManualNote = isManualNote; }

    QString title() const { return displayTitle(untitledTitle.toString()); }
    QString displayTitle(const QString& fallback) const;
    QString rawText() const;
    // What a listing previews: the overview when there is one, else the raw
    // text; the lines are scanned once for both.
    QString previewSource() const;
    std::optional<QString> overview() const;
    std::optional<QString> insightsMarkdown() const;
    std::optional<QString> structuredText() const;
    bool hasIdentityMarker() const { return m_markdown.contains(identityMarker); }
    QString serialized() const { return m_markdown; }

    // Where the title line lies, without its line end.
    std::optional<TextRange> titleRange() const;
    // Where a section's content lies, after trimming.
    std::optional<TextRange> sectionRange(Section section) const;

    // A new title and raw text; everything else in the file stays. Without
    // a title source the record's own decides (a changed title makes it the
    // user's). A file without the identity marker becomes a manual note in
    // the system's layout.
    MarkdownRecord updating(const QString& title, const QString& rawText, const QDateTime& modifiedAt,
        std::optional<TitleSource> titleSource = std::nullopt) const;
    // Unchanged when the text has the identity marker, else the system's layout
    // around the whole old text.
    MarkdownRecord ensuringIdentity() const;
    MarkdownRecord reidentified(const QUuid& id) const;
    // The text without the metadata and identity comments.
    QString contentWithoutManagedMetadata() const;

    // Texts compare as Unicode text: canonically equivalent ones are equal.
    bool operator==(const MarkdownRecord& other) const;

private:
    MarkdownRecord() = default;

    qsizetype bodyEnd() const;
    std::optional<TextRange> appendedText() const;
    // The raw text the body alone holds, without what was appended.
    QString bodyRawText() const;
    // Where each wanted section's content lies, from one scan of the body.
    struct SectionRanges {
        std::optional<TextRange> overview;
        std::optional<TextRange> raw;
    };
    SectionRanges previewRanges() const;
    void updateMetadata();

    QUuid m_id;
    QString m_markdown;
    QDateTime m_createdAt;
    QDateTime m_modifiedAt;
    bool m_isManualNote = false;
    std::optional<TitleSource> m_titleSource;
};

// A loaded record and the revision a later save must present.
struct RecordSnapshot {
    RecordSummary summary;
    MarkdownRecord record;
    QString revision;

    bool operator==(const RecordSnapshot&) const = default;
};

} // namespace velmora
