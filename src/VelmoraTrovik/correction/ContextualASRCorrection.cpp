/*
 * Brings a set of glossary terms and replacement rules into one canonical form, and converts that
 * configuration and the correction results to and from JSON. Validation stops at the first breach
 * and returns an error that carries the message; on success the order of terms, rules, aliases and
 * pronunciations no longer depends on the input. Terms are handled before rules, because a rule
 * must point at an accepted term. Reading JSON is all or nothing: one missing or malformed
 * required field voids the whole record. It checks shape alone, so the limits on a configuration
 * hold only after it has passed through the canonical step.
 */
#include "VelmoraTrovik/correction/ContextualASRCorrection.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"

#include <QJsonArray>

#include <algorithm>

namespace velmora {

namespace {

using Correction = ContextualASRCorrection;

// Takes any range whose items have toJson, so it serves both the QList and the std::vector
// members. An empty list gives an empty array.
template <class T> QJsonArray listToJson(const T& list)
{
    QJsonArray array;
    for (const auto& item : list)
        array.append(item.toJson());
    return array;
}

// Reads an array of records; nothing when the key or any element is bad.
template <class Record> std::optional<QList<Record>> recordsFromJson(const QJsonObject& object, QStringView key)
{
    const JsonReader reader(object);
    const auto array = reader.required<QJsonArray>(key);
    if (!array)
        return std::nullopt;
    QList<Record> records;
    for (const QJsonValue& value : *array) {
        if (!value.isObject())
            return std::nullopt;
        auto record = Record::fromJson(value.toObject());
        if (!record)
            return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}

// A missing key and a malformed inner object both end as nothing, so callers need a single test.
std::optional<Correction::TextRange> rangeFromJson(const QJsonObject& object)
{
    const auto range = JsonReader(object).required<QJsonObject>(u"range");
    if (!range)
        return std::nullopt;
    return Correction::TextRange::fromJson(*range);
}

// Normalising first makes canonically equal spellings tie, which puts them side by side after a
// sort. Code-point order also differs from UTF-16 order: U+FF01 comes before an emoji such as
// U+1F600, although the emoji's first surrogate is the smaller unit.
bool lessByCodePoint(const QString& a, const QString& b)
{
    return CodePointOrder::compare(Normalization::nfc(a), Normalization::nfc(b)) < 0;
}

// The range 0A to 0D takes in vertical tab and form feed as well as LF and CR.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isControlOrFormat(char32_t c) { return UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c); }

// User-perceived characters whose first code point is Alphabetic.
qsizetype letterCharacters(QStringView text)
{
    // Counting clusters makes an accented letter count once even when it is stored as two code
    // points. GPT-4 gives 3.
    qsizetype count = 0;
    for (const TextRange& c : Graphemes::clusters(text))
        if (UnicodeProperties::isAlphabetic(UnicodeProperties::firstScalar(text.mid(c.location, c.length))))
            ++count;
    return count;
}

// maximum is in user-perceived characters. A phrase must stay within one clause and hold at least
// one letter or mark: "v1.5" fails on its full stop, "35" for want of a letter.
bool validPhrase(QStringView phrase, qsizetype maximum)
{
    if (phrase.isEmpty() || Graphemes::count(phrase) > maximum)
        return false;
    if (UnicodeProperties::containsScalar(
            phrase, [](char32_t c) { return Correction::isHardBoundary(c) || isControlOrFormat(c); }))
        return false;
    return UnicodeProperties::containsScalar(
        phrase, [](char32_t c) { return UnicodeProperties::isLetter(c) || UnicodeProperties::isMark(c); });
}

// Trimmed, each kept once under canonical equivalence, in code-point order.
QStringList canonicalPhrases(const QStringList& phrases)
{
    QStringList result;
    for (const QString& phrase : phrases)
        result.append(TextTrimming::trimmedWhitespacesAndNewlines(phrase));
    // std::unique drops only neighbours, so the sort has to come first. Because it is stable, the
    // spelling that was given first survives among equal ones.
    std::stable_sort(result.begin(), result.end(), lessByCodePoint);
    result.erase(std::unique(result.begin(), result.end(),
                     [](const QString& a, const QString& b) { return Normalization::canonicallyEqual(a, b); }),
        result.end());
    return result;
}

// Lets each check leave with a single return; the message becomes the text of the error.
std::unexpected<Correction::ConfigurationError> fail(const char* message)
{
    return std::unexpected(Correction::ConfigurationError { QString::fromUtf8(message) });
}

} // namespace

QString errorDomain(const ContextualASRCorrection::ConfigurationError&)
{
    return QStringLiteral("ContextualASRCorrection.ConfigurationError");
}

// One code stands for all configuration errors; the message tells them apart.
int errorCode(const ContextualASRCorrection::ConfigurationError&) { return 1; }

// The language argument is ignored, so the text is the same in each interface language.
QString errorMessage(const ContextualASRCorrection::ConfigurationError& error, AppLanguage)
{
    return error.message;
}

// Commas, colons and semicolons count as well as sentence ends and line breaks, in ASCII and
// full-width forms. The full stop matches wherever it stands, even inside a number.
bool ContextualASRCorrection::isHardBoundary(char32_t c)
{
    switch (c) {
    case U'.': case U'!': case U'?': case 0x3002: case 0xFF01: case 0xFF1F: case 0xFF1B: case U';':
    case 0xFF1A: case U':': case U',': case 0xFF0C: case 0x3001: case 0x0A: case 0x0D: case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The key for comparing terms without regard to case, apostrophe style or kind of white space:
// "Let’s Go" becomes "let's go". The result is not normalised; callers that need NFC apply it
// themselves.
QString ContextualASRCorrection::fold(QStringView text)
{
    QString lowered = TextFolding::folded(text.toString().replace(u'\u2019', u'\''), FoldOption::lowercase);
    const QStringList pieces = TextTrimming::splitAtWhiteSpace(lowered);
    return pieces.join(u' ');
}

// Builds a new configuration and leaves the argument untouched. Size limits come first, then
// terms, then rules, and the sorting last.
std::expected<ContextualASRCorrection::Configuration, ContextualASRCorrection::ConfigurationError>
ContextualASRCorrection::canonicalConfiguration(const Configuration& configuration)
{
    if (TextTrimming::isBlank(configuration.scope) || Graphemes::count(configuration.scope) > 128)
        return fail("A bounded explicit scope is required");
    // Bounds the work below, where each term is searched for in a plain list: 600 terms mean at
    // most 600 * 599 / 2 = 179,700 comparisons.
    if (configuration.terms.size() > 600 || configuration.rules.size() > 128)
        return fail("Too many terms or rules");

    // The scope is copied as given; blanks around it are not trimmed.
    Configuration canonical { configuration.scope, {}, {} };
    QStringList foldedTerms;
    for (const Term& term : configuration.terms) {
        const QString text = TextTrimming::trimmedWhitespacesAndNewlines(term.text);
        // Runs on the trimmed text, so outer blanks do not use up the 64 characters. The letter
        // test turns away a bare number such as 2024.
        if (text.isEmpty() || Graphemes::count(text) > 64
            || UnicodeProperties::containsScalar(text, [](char32_t c) { return isControlOrFormat(c) || isLineBreak(c); })
            || letterCharacters(text) == 0)
            return fail("Invalid glossary term");
        // Terms that differ only in case collide here: after "Qt", "QT" is refused instead of
        // merged. NFC comes after folding, so the key is compared in normalised form.
        const QString folded = Normalization::nfc(fold(text));
        if (foldedTerms.contains(folded))
            return fail("Duplicate or conflicting glossary term");
        foldedTerms.append(folded);
        // Counts the variants as given, before duplicates are dropped.
        if (term.pronunciations.size() > 8)
            return fail("Too many pronunciation variants");
        QList<std::pair<QString, QStringList>> variants;
        for (const QStringList& variant : term.pronunciations) {
            if (variant.isEmpty() || variant.size() > 64)
                return fail("Invalid static pronunciation override");
            for (const QString& phone : variant) {
                if (phone.isEmpty() || Graphemes::count(phone) > 24
                    || UnicodeProperties::containsScalar(phone, [](char32_t c) {
                           return UnicodeProperties::isWhiteSpace(c) || isControlOrFormat(c);
                       }))
                    return fail("Invalid static pronunciation override");
            }
            // Only success matters here; the reading itself is discarded and the variant is stored
            // as given.
            if (!ASRPronunciationLexicon::indexReading(variant))
                return fail("Invalid static pronunciation override");
            // Phones with control characters were refused above, so U+0001 cannot occur inside one
            // and the joined key is unambiguous: the phones "a", "b" and the single phone "ab" get
            // different keys.
            variants.append({ Normalization::nfc(variant.join(QChar(0x0001))), variant });
        }
        std::stable_sort(variants.begin(), variants.end(),
            [](const auto& a, const auto& b) { return CodePointOrder::compare(a.first, b.first) < 0; });
        Term canonicalTerm { text, {} };
        // Equal keys are neighbours after the sort, so comparing with the previous one is enough
        // to keep each variant once.
        for (qsizetype i = 0; i < variants.size(); ++i)
            if (i == 0 || variants[i].first != variants[i - 1].first)
                canonicalTerm.pronunciations.append(variants[i].second);
        canonical.terms.append(std::move(canonicalTerm));
    }

    QStringList ruleIDs;
    for (const Rule& rule : configuration.rules) {
        // The normalised id serves the duplicate test alone; the rule keeps its own spelling.
        const QString id = Normalization::nfc(rule.id);
        if (rule.id.isEmpty() || Graphemes::count(rule.id) > 100 || ruleIDs.contains(id))
            return fail("Rule IDs must be nonempty and unique");
        ruleIDs.append(id);
        // Compares with the trimmed terms, but rule.term itself is not trimmed or folded: with the
        // term "Qt", both "qt" and "Qt" with a leading blank are refused.
        if (std::none_of(canonical.terms.begin(), canonical.terms.end(),
                [&](const Term& term) { return Normalization::canonicallyEqual(term.text, rule.term); }))
            return fail("Rule target must be an enabled glossary term");
        if (TextTrimming::isBlank(rule.provenance) || Graphemes::count(rule.provenance) > 500)
            return fail("A rule source is required");
        // Trimming before the test below makes a context of blanks count as absent.
        const QString left = TextTrimming::trimmedWhitespacesAndNewlines(rule.leftContext);
        const QString right = TextTrimming::trimmedWhitespacesAndNewlines(rule.rightContext);
        // One side is enough, but a rule with neither would apply wherever its alias occurs.
        if (left.isEmpty() && right.isEmpty())
            return fail("Unconditional ASR substitutions are prohibited");
        // An absent side is skipped. A given one needs two letters, so "A1" is too weak while 你好
        // passes.
        for (const QString& context : { left, right })
            if (!context.isEmpty() && (!validPhrase(context, 80) || letterCharacters(context) < 2))
                return fail("Context must be an adjacent phrase within one sentence");
        if (rule.aliases.size() > 16 || rule.excludedContexts.size() > 16)
            return fail("Too many aliases or exclusions");
        // Validates the trimmed form because canonicalPhrases stores that form.
        for (const QString& alias : rule.aliases)
            if (!validPhrase(TextTrimming::trimmedWhitespacesAndNewlines(alias), 64))
                return fail("Invalid alias");
        for (const QString& excluded : rule.excludedContexts)
            if (!validPhrase(TextTrimming::trimmedWhitespacesAndNewlines(excluded), 80))
                return fail("Invalid exclusion phrase");
        // Without aliases and without phonetic matching there is nothing for the rule to look for.
        if (!rule.allowPhoneticMatch && rule.aliases.isEmpty())
            return fail("Rule has no candidate source");
        canonical.rules.append(Rule { rule.id, rule.term, canonicalPhrases(rule.aliases), left, right,
            canonicalPhrases(rule.excludedContexts), rule.allowPhoneticMatch, rule.provenance });
    }

    // Folded duplicates among terms and repeated rule ids were refused above, so no two entries
    // tie and the order is the same for any input order.
    std::stable_sort(canonical.terms.begin(), canonical.terms.end(),
        [](const Term& a, const Term& b) { return lessByCodePoint(a.text, b.text); });
    std::stable_sort(canonical.rules.begin(), canonical.rules.end(),
        [](const Rule& a, const Rule& b) { return lessByCodePoint(a.id, b.id); });
    return canonical;
}

QJsonObject ContextualASRCorrection::Configuration::toJson() const
{
    return QJsonObject { { QStringLiteral("scope"), scope }, { QStringLiteral("terms"), listToJson(terms) },
        { QStringLiteral("rules"), listToJson(rules) } };
}

// Reads the three fields first and tests them together, so nothing is dereferenced until all are
// present.
std::optional<ContextualASRCorrection::Configuration> ContextualASRCorrection::Configuration::fromJson(
    const QJsonObject& object)
{
    auto scope = JsonReader(object).required<QString>(u"scope");
    auto terms = recordsFromJson<Term>(object, u"terms");
    auto rules = recordsFromJson<Rule>(object, u"rules");
    if (!scope || !terms || !rules)
        return std::nullopt;
    return Configuration { *scope, *terms, *rules };
}

QJsonObject ContextualASRCorrection::TextRange::toJson() const
{
    return QJsonObject { { QStringLiteral("location"), location }, { QStringLiteral("length"), length } };
}

// Requires both numbers to be present and of the right type; their values are taken as they are.
std::optional<ContextualASRCorrection::TextRange> ContextualASRCorrection::TextRange::fromJson(
    const QJsonObject& object)
{
    const JsonReader reader(object);
    auto location = reader.required<qint64>(u"location");
    auto length = reader.required<qint64>(u"length");
    if (!location || !length)
        return std::nullopt;
    return TextRange { *location, *length };
}

QJsonObject ContextualASRCorrection::Edit::toJson() const
{
    return QJsonObject { { QStringLiteral("range"), range.toJson() }, { QStringLiteral("source"), source },
        { QStringLiteral("replacement"), replacement },
        { QStringLiteral("ruleIDs"), QJsonArray::fromStringList(ruleIDs) }, { QStringLiteral("method"), method } };
}

// The keys must match those written by toJson, since a renamed one makes the whole edit
// unreadable.
std::optional<ContextualASRCorrection::Edit> ContextualASRCorrection::Edit::fromJson(const QJsonObject& object)
{
    const JsonReader reader(object);
    auto range = rangeFromJson(object);
    auto source = reader.required<QString>(u"source");
    auto replacement = reader.required<QString>(u"replacement");
    auto ruleIDs = reader.required<QList<QString>>(u"ruleIDs");
    auto method = reader.required<QString>(u"method");
    if (!range || !source || !replacement || !ruleIDs || !method)
        return std::nullopt;
    return Edit { *range, *source, *replacement, *ruleIDs, *method };
}

QJsonObject ContextualASRCorrection::Decision::toJson() const
{
    QJsonObject object { { QStringLiteral("range"), range.toJson() }, { QStringLiteral("source"), source },
        { QStringLiteral("target"), target }, { QStringLiteral("method"), method },
        { QStringLiteral("ruleIDs"), QJsonArray::fromStringList(ruleIDs) }, { QStringLiteral("status"), status } };
    // The key is left out when no distance is set, instead of being written as null.
    if (phoneticDistance)
        object.insert(QStringLiteral("phoneticDistance"), *phoneticDistance);
    return object;
}

std::optional<ContextualASRCorrection::Decision> ContextualASRCorrection::Decision::fromJson(
    const QJsonObject& object)
{
    const JsonReader reader(object);
    auto range = rangeFromJson(object);
    auto source = reader.required<QString>(u"source");
    auto target = reader.required<QString>(u"target");
    auto method = reader.required<QString>(u"method");
    // Read through optional, unlike its neighbours, because toJson may leave this key out.
    auto distance = reader.optional<int>(u"phoneticDistance");
    auto ruleIDs = reader.required<QList<QString>>(u"ruleIDs");
    auto status = reader.required<QString>(u"status");
    if (!range || !source || !target || !method || !distance || !ruleIDs || !status)
        return std::nullopt;
    return Decision { *range, *source, *target, *method, *distance, *ruleIDs, *status };
}

QJsonObject ContextualASRCorrection::Result::toJson() const
{
    return QJsonObject { { QStringLiteral("originalText"), originalText }, { QStringLiteral("text"), text },
        { QStringLiteral("snapshotDigest"), snapshotDigest }, { QStringLiteral("status"), status },
        { QStringLiteral("edits"), listToJson(edits) }, { QStringLiteral("decisions"), listToJson(decisions) } };
}

// A single bad edit or decision voids the whole result, since recordsFromJson gives up at the
// first one.
std::optional<ContextualASRCorrection::Result> ContextualASRCorrection::Result::fromJson(const QJsonObject& object)
{
    const JsonReader reader(object);
    auto originalText = reader.required<QString>(u"originalText");
    auto text = reader.required<QString>(u"text");
    auto digest = reader.required<QString>(u"snapshotDigest");
    auto status = reader.required<QString>(u"status");
    auto edits = recordsFromJson<Edit>(object, u"edits");
    auto decisions = recordsFromJson<Decision>(object, u"decisions");
    if (!originalText || !text || !digest || !status || !edits || !decisions)
        return std::nullopt;
    // The lists are read as QList and copied into the vectors that Result holds, in their stored
    // order.
    return Result { *originalText, *text, *digest, *status, std::vector<Edit>(edits->begin(), edits->end()),
        std::vector<Decision>(decisions->begin(), decisions->end()) };
}

} // namespace velmora
