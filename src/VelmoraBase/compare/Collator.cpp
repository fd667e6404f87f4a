/*
 * Orders strings by locale through ICU collators. forLocale() looks up or builds a shared instance
 * under a lock, and its constructor configures a prototype that later serves only as a source of
 * clones. compare() fetches the calling thread's clone and runs the comparison on it without
 * taking that lock. standard() and localizedStandardCompare() are shortcuts with fixed options.
 */
#include "VelmoraBase/compare/Collator.h"

#include <QLocale>

#include <unicode/coll.h>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace velmora {

struct Collator::Impl {
    // Configured once, then only cloned. ICU clones from a shared instance
    // itself, so cloning from several threads is safe.
    std::unique_ptr<icu::Collator> prototype;
};

namespace {

// The first call on a thread clones the prototype; later calls for the same owner find the clone
// in the map. The map keeps ownership, so callers must not delete the pointer or pass it to
// another thread.
icu::Collator* threadCollator(const Collator* owner, const icu::Collator& prototype)
{
    // Shared collators live for the process, so their addresses stay unique.
    thread_local std::unordered_map<const Collator*, std::unique_ptr<icu::Collator>> clones;
    auto& slot = clones[owner];
    if (!slot)
        slot.reset(prototype.clone());
    return slot.get();
}

UColAttributeValue icuStrength(Collator::Strength strength)
{
    switch (strength) {
    case Collator::Strength::primary:
        return UCOL_PRIMARY;
    case Collator::Strength::secondary:
        return UCOL_SECONDARY;
    case Collator::Strength::tertiary:
        return UCOL_TERTIARY;
    }
    return UCOL_TERTIARY;
}

} // namespace

Collator::Collator(QString localeId, Options options)
    : m_localeId(std::move(localeId)), m_options(options), m_impl(new Impl)
{
    UErrorCode status = U_ZERO_ERROR;
    m_impl->prototype.reset(
        icu::Collator::createInstance(icu::Locale(m_localeId.toUtf8().constData()), status));
    // A locale that ICU can't build a collator for falls back to the root order instead of
    // failing.
    if (U_FAILURE(status) || !m_impl->prototype) {
        status = U_ZERO_ERROR;
        m_impl->prototype.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // ICU calls return at once when the status passed in already holds a failure, so it is cleared
    // before the attributes are set.
    status = U_ZERO_ERROR;
    m_impl->prototype->setAttribute(UCOL_STRENGTH, icuStrength(options.strength), status);
    m_impl->prototype->setAttribute(UCOL_NUMERIC_COLLATION, options.numeric ? UCOL_ON : UCOL_OFF, status);
}

Collator::~Collator()
{
    delete m_impl;
}

const Collator& Collator::forLocale(const QString& localeId, Options options)
{
    static std::mutex mutex;
    static std::map<std::tuple<QString, int, bool>, std::unique_ptr<Collator>> instances;
    const auto key = std::make_tuple(localeId, static_cast<int>(options.strength), options.numeric);
    // Held while an instance is built too, so two threads asking for the same key get the same
    // object. The map holds pointers, so later insertions don't move an instance already handed
    // out.
    std::lock_guard lock(mutex);
    auto& slot = instances[key];
    if (!slot)
        slot.reset(new Collator(localeId, options));
    return *slot;
}

const Collator& Collator::standard(const QString& localeId)
{
    QString effective = localeId;
    // Only an empty id is replaced. A caller who passes "C" explicitly gets what ICU makes of it.
    if (effective.isEmpty()) {
        effective = QLocale::system().name();
        // ICU reads "C" as en_US_POSIX, whose ASCII order would put every
        // capital first; the root order suits a process without a locale.
        if (effective == QLatin1String("C") || effective == QLatin1String("POSIX"))
            effective = QStringLiteral("root");
    }
    return forLocale(effective, Options { Strength::secondary, true });
}

std::weak_ordering Collator::compare(QStringView a, QStringView b) const
{
    // The lengths are passed along, so the views need no terminating null. An equivalent result
    // doesn't mean identical text: at secondary strength "a" and "A" are equivalent.
    icu::Collator* collator = threadCollator(this, *m_impl->prototype);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result
        = collator->compare(reinterpret_cast<const char16_t*>(a.utf16()), static_cast<int32_t>(a.size()),
            reinterpret_cast<const char16_t*>(b.utf16()), static_cast<int32_t>(b.size()), status);
    if (result == UCOL_LESS)
        return std::weak_ordering::less;
    if (result == UCOL_GREATER)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::weak_ordering localizedStandardCompare(QStringView a, QStringView b, const QString& localeId)
{
    return Collator::standard(localeId).compare(a, b);
}

} // namespace velmora
