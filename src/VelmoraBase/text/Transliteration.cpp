/*
 * Runs ICU transforms chosen by id and derives pinyin readings of single characters from them.
 * Each transform is kept once as a prototype behind a lock, and every thread works on its own
 * clone, so running one needs no lock. A reading goes through the Han-Latin transform once and is
 * then served from a cache shared by all threads; the toneless form is computed from it on each
 * call. A transform that can't be created is reported as an error carrying its id, from which the
 * domain, code and message are made.
 */
#include "VelmoraBase/text/Transliteration.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/text/IcuString.h"
#include "VelmoraBase/text/Normalization.h"

#include <QHash>

#include <unicode/translit.h>

#include <array>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

// Sizes both the prototype and the clone arrays, which are indexed by the id's numeric value: a
// new transform needs this raised together with a new case in icuId.
constexpr std::size_t kIdCount = 5;

const char16_t* icuId(TransliterationId id)
{
    switch (id) {
    case TransliterationId::hanLatin:
        return u"Han-Latin";
    case TransliterationId::hansHant:
        return u"Hans-Hant";
    case TransliterationId::hantHans:
        return u"Hant-Hans";
    case TransliterationId::latinAscii:
        return u"Latin-ASCII";
    case TransliterationId::anyLatin:
        return u"Any-Latin";
    }
    return u"Any-Null";
}

// Building a transform parses its rules (tens of milliseconds for
// Han-Latin), so each is built once; its clones share the parsed data.
class Prototypes {
public:
    std::unique_ptr<icu::Transliterator> cloneOf(TransliterationId id)
    {
        // Held while the rules are parsed as well, so threads asking for the same transform at
        // once wait for one build instead of each doing their own.
        std::lock_guard lock(m_mutex);
        auto& slot = m_prototypes[std::size_t(id)];
        if (!slot) {
            UErrorCode status = U_ZERO_ERROR;
            slot.reset(
                icu::Transliterator::createInstance(icu::UnicodeString(icuId(id)), UTRANS_FORWARD, status));
            // A failed build leaves the slot null, which callers see as a null clone; the next
            // request tries again.
            if (U_FAILURE(status))
                slot.reset();
        }
        return slot ? std::unique_ptr<icu::Transliterator>(slot->clone()) : nullptr;
    }

private:
    std::mutex m_mutex;
    std::array<std::unique_ptr<icu::Transliterator>, kIdCount> m_prototypes;
};

Prototypes& prototypes()
{
    static Prototypes instance;
    return instance;
}

// The pointer belongs to the calling thread's clone and must not be kept beyond that thread or
// handed to another. Null means the transform could not be created.
const icu::Transliterator* transliterator(TransliterationId id)
{
    thread_local std::array<std::unique_ptr<icu::Transliterator>, kIdCount> clones;
    auto& slot = clones[std::size_t(id)];
    if (!slot)
        slot = prototypes().cloneOf(id);
    return slot.get();
}

// Readings of single characters, asked for again and again while texts
// are indexed.
class PinyinCache {
public:
    // The outer optional tells whether the character was looked up before, the inner one whether
    // it has a reading. The result is a copy, so it stays valid after the lock is released.
    std::optional<std::optional<QString>> find(char32_t c)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_readings.constFind(c);
        if (it == m_readings.cend())
            return std::nullopt;
        return *it;
    }

    void insert(char32_t c, const std::optional<QString>& reading)
    {
        std::lock_guard lock(m_mutex);
        m_readings.insert(c, reading);
    }

private:
    std::mutex m_mutex;
    QHash<char32_t, std::optional<QString>> m_readings;
};

PinyinCache& pinyinCache()
{
    static PinyinCache instance;
    return instance;
}

} // namespace

QString toString(TransliterationId id)
{
    return QString::fromUtf16(icuId(id));
}

QString errorDomain(const TransliterationError&)
{
    return QStringLiteral("Velmora.Transliteration");
}

int errorCode(const TransliterationError& error)
{
    return int(error.id) + 1;
}

QString errorMessage(const TransliterationError& error, AppLanguage language)
{
    const QString id = toString(error.id);
    return localizedLiteral(language, "无法使用文字转换“%1”。", "無法使用文字轉換「%1」。",
        "The text transform “%1” is not available.")
        .arg(id);
}

std::expected<QString, TransliterationError> Transliteration::transform(
    QStringView text, TransliterationId id)
{
    const icu::Transliterator* transform = transliterator(id);
    if (!transform)
        return std::unexpected(TransliterationError { id });
    // The buffer holds its own copy, since the transform rewrites it in place.
    icu::UnicodeString buffer(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    transform->transliterate(buffer);
    return fromIcu(buffer);
}

std::expected<QString, TransliterationError> Transliteration::rules(TransliterationId id)
{
    const icu::Transliterator* transform = transliterator(id);
    if (!transform)
        return std::unexpected(TransliterationError { id });
    icu::UnicodeString text;
    transform->toRules(text, false);
    return fromIcu(text);
}

std::optional<QString> Transliteration::pinyin(char32_t character)
{
    // Tests the outer optional only: a remembered "no reading" is returned from here too, without
    // running the transform again.
    if (auto cached = pinyinCache().find(character))
        return *cached;
    const QString source = QString::fromUcs4(&character, 1);
    std::optional<QString> reading;
    if (auto latin = transform(source, TransliterationId::hanLatin)) {
        const QString trimmed = latin->trimmed();
        // The transform passes through what it can't map, so output equal to the input means there
        // is no reading: "中" gives "zhōng", while "A" stays "A" and yields nothing.
        if (!trimmed.isEmpty() && trimmed != source)
            reading = trimmed;
    }
    // The lock isn't held between the lookup and this insert, so two threads may both work out the
    // same character; the later insert just replaces an equal entry.
    pinyinCache().insert(character, reading);
    return reading;
}

std::optional<QString> Transliteration::tonelessPinyin(char32_t character)
{
    const std::optional<QString> reading = pinyin(character);
    if (!reading)
        return std::nullopt;
    return withoutToneMarks(*reading);
}

QString Transliteration::withoutToneMarks(QStringView pinyin)
{
    QString decomposed = Normalization::nfd(pinyin);
    decomposed.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        // Grave, acute, macron and caron, the four tone marks. The diaeresis (U+0308) must stay
        // because it belongs to the vowel: "lǜ" decomposes to l, u, U+0308, U+0300, loses the last
        // and is composed to "lü", not "lu".
        return u == 0x0300 || u == 0x0301 || u == 0x0304 || u == 0x030C;
    });
    return Normalization::nfc(decomposed);
}

} // namespace velmora
