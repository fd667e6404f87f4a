#pragma once

#include "VelmoraTrovik/correction/LanguageDetector.h"

#include <QStringList>

namespace velmora::test {

// Answers every question with one fixed language and remembers what it was asked.
class FakeLanguageDetector final : public LanguageDetector {
public:
    explicit FakeLanguageDetector(std::optional<Language> answer = std::nullopt) : answer(answer) { }

    std::optional<Language> dominantLanguage(const QString& text) const override
    {
        asked.append(text);
        return answer;
    }

    std::optional<Language> answer;
    mutable QStringList asked;
};

} // namespace velmora::test
