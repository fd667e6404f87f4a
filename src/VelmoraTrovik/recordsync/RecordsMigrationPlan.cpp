/*
 * Writes a migration plan as JSON, reads it back and derives the key that stands for its set of
 * folders. Paths are stored as file URLs and return as absolute paths, while the key is made from
 * the plain paths. Decoding checks presence and type and passes on an error that names the place
 * in the JSON; it accepts any integer as version and any text as account scope, which
 * isValidAccountScope tests separately. The field names in encoded and in the decode functions
 * must stay in step.
 */
#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velmora {

namespace {

// For the roots, the destination and the sessions root, which are folders; the ownership state
// files are written without the folder flag.
JsonValue folderUrl(const QString& path)
{
    return CanonicalPath::fileUrl(path, true);
}

// A path from a stored file URL; a text that is no file URL fails like a
// value of the wrong type.
JsonReadResult<QString> pathFromUrl(const QString& url, const QString& where)
{
    const auto path = CanonicalPath::pathFromFileUrl(url);
    // The slash test comes after the null test and refuses relative paths, so every path in a
    // decoded plan is absolute.
    if (!path || !path->startsWith(QLatin1Char('/')))
        return std::unexpected(
            JsonReadError { JsonReadError::Kind::wrongType, where, QStringLiteral("file URL") });
    return *path;
}

JsonReadResult<QString> requiredUrl(const JsonReader& reader, QStringView key)
{
    auto text = reader.required<QString>(key);
    if (!text)
        return std::unexpected(text.error());
    // Passes the place of the key along, so a bad URL is reported at its own field.
    return pathFromUrl(*text, reader.pathOf(key));
}

JsonReadResult<RecordsMigrationPlan::Document> decodeDocument(const JsonReader& reader)
{
    RecordsMigrationPlan::Document document;
    auto sourceRoot = reader.required<int>(u"sourceRoot");
    auto sourceRelativePath = reader.required<QString>(u"sourceRelativePath");
    auto destinationRelativePath = reader.required<QString>(u"destinationRelativePath");
    auto sourceRevision = reader.required<QString>(u"sourceRevision");
    auto destinationRevision = reader.required<QString>(u"destinationRevision");
    auto originalIdentity = reader.optional<QUuid>(u"originalIdentity");
    auto replacementIdentity = reader.optional<QUuid>(u"replacementIdentity");
    auto skip = reader.optional<bool>(u"skipCopyForExistingCloudStarterGuide");
    // All eight fields are read before any is judged, and the first failure in this order is
    // returned: a document lacking both sourceRoot and sourceRevision is reported for sourceRoot.
    // error() may be called only on a failed result, hence the null pointers for the good ones.
    for (const JsonReadError* error : { sourceRoot ? nullptr : &sourceRoot.error(),
             sourceRelativePath ? nullptr : &sourceRelativePath.error(),
             destinationRelativePath ? nullptr : &destinationRelativePath.error(),
             sourceRevision ? nullptr : &sourceRevision.error(),
             destinationRevision ? nullptr : &destinationRevision.error(),
             originalIdentity ? nullptr : &originalIdentity.error(),
             replacementIdentity ? nullptr : &replacementIdentity.error(), skip ? nullptr : &skip.error() }) {
        if (error)
            return std::unexpected(*error);
    }
    document.sourceRoot = *sourceRoot;
    document.sourceRelativePath = *sourceRelativePath;
    document.destinationRelativePath = *destinationRelativePath;
    document.sourceRevision = *sourceRevision;
    document.destinationRevision = *destinationRevision;
    document.originalIdentity = *originalIdentity;
    document.replacementIdentity = *replacementIdentity;
    // An absent flag means false, so a document without this key still decodes.
    document.skipCopyForExistingCloudStarterGuide = skip->value_or(false);
    return document;
}

JsonReadResult<RecordsMigrationPlan> decodePlan(const JsonReader& reader)
{
    // Fields are read in a fixed order and the first failure returns at once, so a half-filled
    // plan never reaches the caller.
    RecordsMigrationPlan plan;
    auto version = reader.required<int>(u"version");
    if (!version)
        return std::unexpected(version.error());
    plan.version = *version;
    auto scope = reader.required<QString>(u"accountScope");
    if (!scope)
        return std::unexpected(scope.error());
    plan.accountScope = *scope;
    auto roots = reader.required<QList<QString>>(u"roots");
    if (!roots)
        return std::unexpected(roots.error());
    for (qsizetype i = 0; i < roots->size(); ++i) {
        // The index goes into the error's place, so one bad root can be found among several.
        auto path = pathFromUrl(roots->at(i), json_detail::indexPath(reader.pathOf(u"roots"), i));
        if (!path)
            return std::unexpected(path.error());
        plan.roots.append(*path);
    }
    auto destination = requiredUrl(reader, u"destination");
    if (!destination)
        return std::unexpected(destination.error());
    plan.destination = *destination;
    auto sessionsRoot = requiredUrl(reader, u"sessionsRoot");
    if (!sessionsRoot)
        return std::unexpected(sessionsRoot.error());
    plan.sessionsRoot = *sessionsRoot;
    auto baseline = reader.required<JsonReader>(u"destinationBaseline");
    if (!baseline)
        return std::unexpected(baseline.error());
    // The keys here are relative paths, not fixed names, so the members are walked and each value
    // must be text. An empty object gives an empty baseline, but a missing one is an error.
    for (auto member = baseline->object().begin(); member != baseline->object().end(); ++member) {
        auto revision = baseline->required<QString>(member.key());
        if (!revision)
            return std::unexpected(revision.error());
        plan.destinationBaseline[member.key()] = *revision;
    }
    auto documents = reader.required<QList<JsonReader>>(u"documents");
    if (!documents)
        return std::unexpected(documents.error());
    // Documents keep their stored order, and a single bad one fails the whole plan.
    for (const JsonReader& entry : *documents) {
        auto document = decodeDocument(entry);
        if (!document)
            return std::unexpected(document.error());
        plan.documents.push_back(std::move(*document));
    }
    auto ownership = reader.required<QList<JsonReader>>(u"ownership");
    if (!ownership)
        return std::unexpected(ownership.error());
    for (const JsonReader& entry : *ownership) {
        auto stateFile = requiredUrl(entry, u"stateFile");
        if (!stateFile)
            return std::unexpected(stateFile.error());
        auto stateRevision = entry.required<QString>(u"stateRevision");
        if (!stateRevision)
            return std::unexpected(stateRevision.error());
        plan.ownership.push_back({ *stateFile, *stateRevision });
    }
    return plan;
}

} // namespace

// Both layouts carry the same fields and values and differ only in how the text is laid out, so
// decode reads either. Their bytes can differ, so compare or hash only texts of the same layout.
QByteArray RecordsMigrationPlan::encoded(Layout layout) const
{
    JsonArray rootUrls;
    for (const QString& root : roots)
        rootUrls.push_back(folderUrl(root));
    JsonObject baseline;
    for (const auto& [path, revision] : destinationBaseline)
        baseline.append(path, revision);
    JsonArray documentObjects;
    for (const Document& document : documents) {
        JsonObject object;
        object.append(QStringLiteral("sourceRoot"), document.sourceRoot);
        object.append(QStringLiteral("sourceRelativePath"), document.sourceRelativePath);
        object.append(QStringLiteral("destinationRelativePath"), document.destinationRelativePath);
        object.append(QStringLiteral("sourceRevision"), document.sourceRevision);
        object.append(QStringLiteral("destinationRevision"), document.destinationRevision);
        // An identity that is not set is left out altogether, and decodeDocument reads the missing
        // key back as no identity.
        if (document.originalIdentity)
            object.append(QStringLiteral("originalIdentity"), UuidText::format(*document.originalIdentity));
        if (document.replacementIdentity)
            object.append(
                QStringLiteral("replacementIdentity"), UuidText::format(*document.replacementIdentity));
        // Written even when false, although decoding would manage without it.
        object.append(QStringLiteral("skipCopyForExistingCloudStarterGuide"),
            document.skipCopyForExistingCloudStarterGuide);
        documentObjects.push_back(std::move(object));
    }
    JsonArray ownershipObjects;
    for (const Ownership& entry : ownership) {
        JsonObject object;
        object.append(QStringLiteral("stateFile"), CanonicalPath::fileUrl(entry.stateFile));
        object.append(QStringLiteral("stateRevision"), entry.stateRevision);
        ownershipObjects.push_back(std::move(object));
    }
    // Each of these keys is required by decodePlan: rename one on a single side and plans already
    // stored no longer decode.
    JsonObject plan;
    plan.append(QStringLiteral("version"), version);
    plan.append(QStringLiteral("accountScope"), accountScope);
    plan.append(QStringLiteral("roots"), std::move(rootUrls));
    plan.append(QStringLiteral("destination"), folderUrl(destination));
    plan.append(QStringLiteral("sessionsRoot"), folderUrl(sessionsRoot));
    plan.append(QStringLiteral("destinationBaseline"), std::move(baseline));
    plan.append(QStringLiteral("documents"), std::move(documentObjects));
    plan.append(QStringLiteral("ownership"), std::move(ownershipObjects));

    JsonWriter::Options options;
    // Writes each slash as \/, so /a/b becomes \/a\/b; a JSON reader turns both forms into the
    // same text.
    options.escapeSlashes = true;
    // Other layouts leave spacing and key order at the writer's defaults.
    if (layout == Layout::firstPlan) {
        options.layout = JsonWriter::Layout::pretty;
        options.keyOrder = JsonWriter::KeyOrder::sorted;
    }
    // Only non-finite numbers fail, and a plan holds none.
    return JsonWriter::write(JsonValue(std::move(plan)), options).value_or(QByteArray());
}

Result<RecordsMigrationPlan> RecordsMigrationPlan::decode(const QByteArray& json)
{
    auto reader = JsonReader::parse(json);
    if (!reader)
        return std::unexpected(Error(reader.error()));
    auto plan = decodePlan(*reader);
    if (!plan)
        return std::unexpected(Error(plan.error()));
    // Both steps above wrap the JSON reader's own error in Error, so callers deal with one error
    // type.
    return std::move(*plan);
}

// One flat array: the roots in the order given, then the destination, then the sessions root.
// Roots /a and /b with destination /c and sessions root /d give the four texts \/a, \/b, \/c and
// \/d. The last two places are fixed, so the list stays unambiguous for any number of roots.
QByteArray RecordsMigrationPlan::keyText(
    const QStringList& roots, const QString& destination, const QString& sessionsRoot)
{
    JsonArray paths;
    for (const QString& root : roots)
        paths.push_back(root);
    paths.push_back(destination);
    paths.push_back(sessionsRoot);
    JsonWriter::Options options;
    // Part of the key: changing this or any other writer option here changes the bytes, and a plan
    // filed under the old key would not be found under the new one.
    options.escapeSlashes = true;
    return JsonWriter::write(JsonValue(std::move(paths)), options).value_or(QByteArray());
}

// Depends on the three arguments alone; the account scope and the documents do not enter it. Paths
// count as spelled and in order, so /a and /a/ give different keys, as do the roots /a, /b and /b,
// /a. Callers must pass them in one consistent form.
QString RecordsMigrationPlan::planKey(
    const QStringList& roots, const QString& destination, const QString& sessionsRoot)
{
    return RecordsLibraryMigration::revision(keyText(roots, destination, sessionsRoot));
}

// Accepts one or more ASCII letters, digits or hyphens: ab-12 passes, while an empty text, a/b and
// a.b fail. A token that passes therefore holds no path separator and no dot.
bool RecordsMigrationPlan::isValidAccountScope(const QString& token)
{
    if (token.isEmpty())
        return false;
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        // Compares plain ranges because QChar's own letter and digit tests also accept characters
        // outside ASCII, such as é.
        const bool ok
            = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace velmora
