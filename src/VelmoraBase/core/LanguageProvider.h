#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QtGlobal>

#include <functional>
#include <type_traits>
#include <utility>

namespace velmora {

// Where a view or a service reads the interface language from, at the moment it renders.
// It always holds a reader: there is no empty provider and no fallback language, so a
// missing wire fails where the object is made instead of quietly showing Chinese.
class LanguageProvider {
public:
    template <typename Read,
        typename = std::enable_if_t<!std::is_same_v<std::decay_t<Read>,
                                        LanguageProvider> && std::is_invocable_r_v<AppLanguage, Read&>>>
    LanguageProvider(Read&& read) // NOLINT(google-explicit-constructor): a reader is a provider
        : m_read(std::forward<Read>(read))
    {
        if (!m_read)
            qFatal("LanguageProvider made from an empty reader");
    }

    // One language for good: previews, fixed renderings, tests.
    static LanguageProvider fixed(AppLanguage language)
    {
        return LanguageProvider([language] { return language; });
    }

    AppLanguage operator()() const { return m_read(); }

private:
    std::function<AppLanguage()> m_read;
};

} // namespace velmora
