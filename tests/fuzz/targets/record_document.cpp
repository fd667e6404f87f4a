// A long-session record file after an edit outside the application: what
// is read lies inside the file, the record written from it reads back the
// same, and the escapes of body lines and session markers undo exactly.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

namespace Doc = velmora::LongSessionRecordDocument;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(record_document)
{
    QString text;
    if (!velmora::fuzz::decodeUtf8(input, text))
        return;
    const QString sessionID = QStringLiteral("6F0C8E0A-5B1D-4E59-9A51-0B3E4F2C7D11");

    for (const QStringView line : QStringView(text).split(u'\n')) {
        for (const bool detail : { false, true })
            require(Doc::unescapedBodyLine(Doc::escapedBodyLine(line, detail), detail) == line,
                "an escaped body line reads back as written");
    }
    require(Doc::unescapedSessionMarkers(Doc::escapedSessionMarkers(text)) == text,
        "escaped session markers read back as written");

    const std::optional<Doc::Document> document = Doc::parse(text, sessionID);
    if (!document)
        return;
    const Doc::SemanticContent& semantic = document->semantic;
    for (const auto& part :
        { std::optional(semantic.title), semantic.overview, semantic.structuredText, semantic.rawText })
        require(!part || part->size() <= text.size(), "a section holds no more text than its file");
    for (const Doc::ParsedInsight& insight : semantic.insights)
        require(insight.point.size() + insight.detail.size() <= text.size(),
            "an insight holds no more text than its file");

    const std::optional<Doc::Document> reread = Doc::parse(document->text(sessionID), sessionID);
    require(reread.has_value(), "a record written from a read one reads back");
    require(reread->sectionHashes() == document->sectionHashes(), "a written record keeps every section");
    require(reread->semantic == semantic, "a written record says the same");
}
