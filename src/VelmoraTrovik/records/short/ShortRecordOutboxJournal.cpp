/*
 * Turns a scope's journal into JSON and back, and gives the outbox's failures their domain, code
 * and message. Encoding goes from the journal down through days, submissions, receipts and
 * locators with small helpers, and decoding walks the same levels with matching ones, giving up at
 * the first value that doesn't fit. The two directions share key names only by spelling, so a
 * required key renamed on one side makes stored journals unreadable. Nothing here touches the disk
 * or keeps state between calls.
 */
#include "VelmoraTrovik/records/short/ShortRecordOutboxJournal.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/hash/Base64.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QJsonArray>

namespace velmora {

QString errorDomain(ShortRecordOutboxFailure)
{
    return QStringLiteral("Velmora.ShortRecordOutbox.Failure");
}

// Codes follow declaration order: unknownEntry is 3 now and would become 4 if a case were put
// before it, so new cases belong at the end.
int errorCode(ShortRecordOutboxFailure failure)
{
    return static_cast<int>(failure);
}

QString errorMessage(ShortRecordOutboxFailure failure, AppLanguage language)
{
    // There is no default case, so compilers can warn when a new failure has no message; the empty
    // string after the switch only serves values outside the enum.
    switch (failure) {
    case ShortRecordOutboxFailure::scopeChanged:
        return localizedLiteral(language, "短录音归档位置已变化；记录已保存在本机。",
            "短錄音歸檔位置已變更；記錄已保存在本機。",
            "The short-recording archive location changed; the entry is saved on this computer.");
    case ShortRecordOutboxFailure::invalidJournal:
        return localizedLiteral(language, "短录音待写记录无法读取。", "短錄音待寫記錄無法讀取。",
            "The short-recording outbox journal could not be read.");
    case ShortRecordOutboxFailure::ambiguousRemote:
        return localizedLiteral(language, "短录音归档文件已被修改；Velmora 已保留该文件。",
            "短錄音歸檔檔案已被修改；Velmora 已保留該檔案。",
            "The short-recording day file changed; Velmora kept it.");
    case ShortRecordOutboxFailure::unknownEntry:
        return localizedLiteral(language, "找不到要替换的短录音。", "找不到要替換的短錄音。",
            "The short recording to replace was not found.");
    }
    return QString();
}

QString ShortRecordOutboxJournal::Scope::key() const
{
    // The bytes hashed here name the scope's folder, so changing how they are built would leave
    // existing journals under names that no scope produces. The last newline stays when there is
    // no account: root "/r" kept locally hashes "/r\nlocal\n".
    QByteArray bytes = rootPath.toUtf8();
    bytes.append('\n');
    bytes.append(cloudEnabled ? "cloud" : "local");
    bytes.append('\n');
    if (account)
        bytes.append(*account);
    return Sha256::hexDigest(QByteArrayView(bytes));
}

// Linear search that returns the first match. The pointer goes into the entries vector, so it is
// good only until entries are added or removed.
const ShortRecordOutboxJournal::Entry* ShortRecordOutboxJournal::entry(const QString& id) const
{
    for (const Entry& candidate : entries) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

ShortRecordOutboxJournal::Entry* ShortRecordOutboxJournal::entry(const QString& id)
{
    return const_cast<Entry*>(std::as_const(*this).entry(id));
}

namespace {

using Journal = ShortRecordOutboxJournal;

JsonObject locatorJson(const ShortRecordArchive::OutboxLocator& locator)
{
    // These three keys are read back by OutboxLocator::fromJson in the archive, not by a reader in
    // this file, so both places have to change together.
    return JsonObject { { "time", locator.time }, { "text", locator.text }, { "ordinal", locator.ordinal } };
}

JsonObject receiptJson(const Journal::Receipt& receipt)
{
    // Both maps become objects keyed by entry id. std::map iterates in sorted order, so equal
    // receipts are inserted in the same order.
    JsonObject revisions;
    for (const auto& [id, revision] : receipt.revisions)
        revisions.insert(id, revision);
    JsonObject locators;
    for (const auto& [id, locator] : receipt.locators)
        locators.insert(id, locatorJson(locator));
    return JsonObject { { "document", receipt.document }, { "revisions", std::move(revisions) },
        { "locators", std::move(locators) } };
}

JsonObject submissionJson(const Journal::Submission& submission)
{
    JsonObject object { { "id", submission.id.toString(QUuid::WithoutBraces).toUpper() },
        { "path", submission.path } };
    // A missing key says the file did not exist, while an empty string says it existed without
    // text; submit tells the two apart when it compares.
    if (submission.before)
        object.insert("before", *submission.before);
    object.insert("receipt", receiptJson(submission.receipt));
    return object;
}

JsonObject dayJson(const Journal::Day& day)
{
    // The three parts come and go separately. A first write stores path and pending; its
    // confirmation swaps pending for receipt; a later edit holds the old receipt beside the new
    // pending until that is confirmed.
    JsonObject object;
    if (day.path)
        object.insert("path", *day.path);
    if (day.receipt)
        object.insert("receipt", receiptJson(*day.receipt));
    if (day.pending)
        object.insert("pending", submissionJson(*day.pending));
    return object;
}

// Decoding fails with the reader's error or, for a locator, a wrong type.
template <class T> using Decoded = std::expected<T, Error>;

template <class T> Decoded<T> take(const JsonReadResult<T>& read)
{
    if (!read)
        return std::unexpected(Error(read.error()));
    return *read;
}

// Declares targetRead and target, and leaves the enclosing function on a read error, so that
// function must return a std::expected whose error is Error. It expands to several statements, so
// it cannot be the body of an if without braces, and a target name can be used once per scope.
#define VELMORA_TAKE(target, expression)                                                                     \
    auto target##Read = take(expression);                                                                    \
    if (!target##Read)                                                                                       \
        return std::unexpected(target##Read.error());                                                        \
    auto target = std::move(*target##Read)

Decoded<Journal::Receipt> decodeReceipt(const JsonReader& reader)
{
    Journal::Receipt receipt;
    VELMORA_TAKE(document, reader.required<QString>(u"document"));
    VELMORA_TAKE(revisions, reader.required<QJsonObject>(u"revisions"));
    VELMORA_TAKE(locators, reader.required<QJsonObject>(u"locators"));
    receipt.document = document;
    const JsonReader revisionReader(revisions, reader.pathOf(u"revisions"));
    for (auto it = revisions.begin(); it != revisions.end(); ++it) {
        VELMORA_TAKE(revision, revisionReader.required<qint64>(it.key()));
        receipt.revisions[it.key()] = revision;
    }
    for (auto it = locators.begin(); it != locators.end(); ++it) {
        // A value that isn't an object and an object that fromJson rejects end in the same
        // wrongType error. Nothing checks here that revisions and locators name the same ids;
        // submit stops when it needs a locator that isn't there.
        const auto locator = it.value().isObject()
            ? ShortRecordArchive::OutboxLocator::fromJson(it.value().toObject())
            : std::nullopt;
        if (!locator)
            return std::unexpected(Error(JsonReadError { JsonReadError::Kind::wrongType,
                reader.pathOf(u"locators") + QLatin1Char('.') + it.key(), QStringLiteral("locator") }));
        receipt.locators[it.key()] = *locator;
    }
    return receipt;
}

Decoded<Journal::Submission> decodeSubmission(const JsonReader& reader)
{
    VELMORA_TAKE(id, reader.required<QUuid>(u"id"));
    VELMORA_TAKE(path, reader.required<QString>(u"path"));
    VELMORA_TAKE(before, reader.optional<QString>(u"before"));
    VELMORA_TAKE(receiptObject, reader.required<JsonReader>(u"receipt"));
    auto receipt = decodeReceipt(receiptObject);
    if (!receipt)
        return std::unexpected(receipt.error());
    return Journal::Submission { id, path, before, std::move(*receipt) };
}

Decoded<Journal::Day> decodeDay(const JsonReader& reader)
{
    Journal::Day day;
    VELMORA_TAKE(path, reader.optional<QString>(u"path"));
    VELMORA_TAKE(receiptObject, reader.optional<JsonReader>(u"receipt"));
    VELMORA_TAKE(pendingObject, reader.optional<JsonReader>(u"pending"));
    day.path = path;
    if (receiptObject) {
        auto receipt = decodeReceipt(*receiptObject);
        if (!receipt)
            return std::unexpected(receipt.error());
        day.receipt = std::move(*receipt);
    }
    // A damaged pending part fails the whole decode. Dropping it would forget that the day file
    // may already hold that text, and the entries could then be added again.
    if (pendingObject) {
        auto pending = decodeSubmission(*pendingObject);
        if (!pending)
            return std::unexpected(pending.error());
        day.pending = std::move(*pending);
    }
    return day;
}

Decoded<Journal::Entry> decodeEntry(const JsonReader& reader)
{
    VELMORA_TAKE(id, reader.required<QString>(u"id"));
    VELMORA_TAKE(day, reader.required<QString>(u"day"));
    VELMORA_TAKE(time, reader.required<QString>(u"time"));
    VELMORA_TAKE(zone, reader.required<QString>(u"timeZoneIdentifier"));
    VELMORA_TAKE(language, reader.required<QString>(u"languageRaw"));
    VELMORA_TAKE(text, reader.required<QString>(u"text"));
    VELMORA_TAKE(kind, reader.required<QString>(u"kind"));
    VELMORA_TAKE(revision, reader.required<qint64>(u"revision"));
    VELMORA_TAKE(localRevision, reader.required<qint64>(u"localRevision"));
    // Filled by position, and the first seven members are all strings, so two swapped names would
    // compile and mix up fields. Day, time, language and kind stay as text and aren't checked for
    // form here.
    return Journal::Entry { id, day, time, zone, language, text, kind, revision, localRevision };
}

} // namespace

QByteArray ShortRecordOutboxJournal::encoded() const
{
    JsonObject scopeObject { { "rootPath", scope.rootPath } };
    // The account is raw bytes, which a JSON string can't carry as they are, so it goes in as
    // Base64.
    if (scope.account)
        scopeObject.insert("account", Base64::encodeToString(*scope.account));
    scopeObject.insert("cloudEnabled", scope.cloudEnabled);

    JsonArray entryArray;
    // An array, not an object keyed by id, because the order counts: submit applies a day's
    // entries in the order they stand in.
    for (const Entry& e : entries) {
        entryArray.push_back(JsonObject { { "id", e.id }, { "day", e.day }, { "time", e.time },
            { "timeZoneIdentifier", e.timeZoneIdentifier }, { "languageRaw", e.languageRaw },
            { "text", e.text }, { "kind", e.kind }, { "revision", e.revision },
            { "localRevision", e.localRevision } });
    }
    JsonObject dayObject;
    for (const auto& [name, day] : days)
        dayObject.insert(name, dayJson(day));

    const JsonObject journal { { "schema", schema }, { "scope", std::move(scopeObject) },
        { "entries", std::move(entryArray) }, { "days", std::move(dayObject) } };
    JsonWriter::Options options;
    options.escapeSlashes = true;
    // Only non-finite doubles fail, and the journal holds none.
    return JsonWriter::write(journal, options).value_or(QByteArray());
}

std::expected<ShortRecordOutboxJournal, Error> ShortRecordOutboxJournal::decode(const QByteArray& json)
{
    VELMORA_TAKE(reader, JsonReader::parse(json));
    VELMORA_TAKE(schema, reader.required<qint64>(u"schema"));
    VELMORA_TAKE(scopeReader, reader.required<JsonReader>(u"scope"));
    VELMORA_TAKE(entryArray, reader.required<QJsonArray>(u"entries"));
    VELMORA_TAKE(dayObject, reader.required<QJsonObject>(u"days"));

    ShortRecordOutboxJournal journal;
    journal.schema = schema;
    VELMORA_TAKE(rootPath, scopeReader.required<QString>(u"rootPath"));
    VELMORA_TAKE(account, scopeReader.optional<QByteArray>(u"account"));
    VELMORA_TAKE(cloudEnabled, scopeReader.required<bool>(u"cloudEnabled"));
    journal.scope = Scope { rootPath, account, cloudEnabled };

    for (qsizetype i = 0; i < entryArray.size(); ++i) {
        const QString path = json_detail::indexPath(reader.pathOf(u"entries"), i);
        VELMORA_TAKE(entryReader, JsonReader::decode<JsonReader>(entryArray.at(i), path));
        auto entry = decodeEntry(entryReader);
        if (!entry)
            return std::unexpected(entry.error());
        journal.entries.push_back(std::move(*entry));
    }
    const JsonReader daysReader(dayObject, reader.pathOf(u"days"));
    for (auto it = dayObject.begin(); it != dayObject.end(); ++it) {
        VELMORA_TAKE(dayReader, daysReader.required<JsonReader>(it.key()));
        auto day = decodeDay(dayReader);
        if (!day)
            return std::unexpected(day.error());
        journal.days[it.key()] = std::move(*day);
    }
    return journal;
}

#undef VELMORA_TAKE

} // namespace velmora
