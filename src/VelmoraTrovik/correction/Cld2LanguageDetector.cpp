#include "VelmoraTrovik/correction/Cld2LanguageDetector.h"

#include "VelmoraBase/log/Trovlog.h"

#include <QFile>

#include <cld2/public/compact_lang_det.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

// The library's tables are loaded with the first text to detect, not at the
// application's start: an idle application would otherwise hold them
// resident. The library has only C++ entry points, so they are looked up by
// their mangled names; the types come from its header, and a library whose
// functions changed does not resolve.
constexpr char kInstalledLibrary[] = "libcld2.so.0";

struct Cld2Library {
    decltype(&CLD2::DetectLanguage) detectLanguage = nullptr;
    decltype(&CLD2::LanguageCode) languageCode = nullptr;
    // Why the library or a function could not be had; empty once loaded.
    QString failure;
};

std::unique_ptr<const Cld2Library> loadCld2(const QString& file)
{
    auto library = std::make_unique<Cld2Library>();
    // Never unloaded.
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        library->failure = QString::fromLocal8Bit(dlerror());
        return library;
    }
    library->detectLanguage = reinterpret_cast<decltype(library->detectLanguage)>(
        dlsym(handle, "_ZN4CLD214DetectLanguageEPKcibPb"));
    library->languageCode = reinterpret_cast<decltype(library->languageCode)>(
        dlsym(handle, "_ZN4CLD212LanguageCodeENS_8LanguageE"));
    if (!library->detectLanguage || !library->languageCode)
        library->failure = QStringLiteral("missing CLD2::DetectLanguage or CLD2::LanguageCode");
    return library;
}

// The library of the file given, loaded once for the process; a library
// that cannot be loaded is logged once.
const Cld2Library& cld2(const QString& file)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<const Cld2Library>> loaded;
    const std::lock_guard lock(mutex);
    std::unique_ptr<const Cld2Library>& library = loaded[file];
    if (!library) {
        library = loadCld2(file);
        if (!library->failure.isEmpty())
            TROVLOG_ERROR(Trovlog::general,
                "LanguageDetector: the language detection library cannot be loaded: %{public}s",
                library->failure);
    }
    return *library;
}

} // namespace

Cld2LanguageDetector::Cld2LanguageDetector(QString library)
    : m_library(library.isEmpty() ? QString::fromLatin1(kInstalledLibrary) : std::move(library))
{
}

std::optional<LanguageDetector::Language> Cld2LanguageDetector::dominantLanguage(const QString& text) const
{
    // QString always yields valid UTF-8, which the plain entry point requires.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    const Cld2Library& library = cld2(m_library);
    // Without the library no language is known, as for a text too short to tell.
    if (!library.failure.isEmpty())
        return std::nullopt;
    bool reliable = false;
    const CLD2::Language language
        = library.detectLanguage(utf8.constData(), static_cast<int>(utf8.size()), true, &reliable);
    // On short text the library falls back to a guess (usually English) and
    // says so; a guess must not count as an answer.
    if (language == CLD2::UNKNOWN_LANGUAGE || !reliable)
        return std::nullopt;
    const char* code = library.languageCode(language);
    if (std::strcmp(code, "en") == 0)
        return Language::english;
    if (std::strcmp(code, "zh") == 0)
        return Language::simplifiedChinese;
    if (std::strcmp(code, "zh-Hant") == 0)
        return Language::traditionalChinese;
    return Language::other;
}

const LanguageDetector& LanguageDetector::system()
{
    static const Cld2LanguageDetector detector;
    return detector;
}

} // namespace velmora
