#pragma once

#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include <QStringList>

#include <memory>

namespace velmora::test {

// Answers every question with one fixed language and remembers what it was asked.
struct FakeLanguageRecognizer {
    std::optional<StructureOutputSanitizer::DominantLanguage> answer;
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();

    StructureOutputSanitizer::LanguageRecognizer operation() const
    {
        return [answer = answer, asked = asked](const QString& text) {
            asked->append(text);
            return answer;
        };
    }
};

} // namespace velmora::test
