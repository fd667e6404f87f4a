#pragma once

#include <QStringView>

#include <array>

namespace velmora {

// The local Ollama models the product offers for text cleanup, in the order
// it lists them. The settings hide the two reasoning models of the list.
inline constexpr std::array<QStringView, 10> kStructureLocalHTTPModelProductCatalog {
    u"qwen3:0.6b",
    u"gemma4:e2b",
    u"deepseek-r1:1.5b",
    u"qwen3:1.7b",
    u"qwen3.5:2b",
    u"granite4.1:3b",
    u"qwen3.5:4b",
    u"deepseek-r1:7b",
    u"gemma4:e4b",
    u"gemma4:12b",
};

} // namespace velmora
