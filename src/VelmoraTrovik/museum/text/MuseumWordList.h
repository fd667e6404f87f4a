#pragma once

#include <QStringView>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace velmora {

// The museum's word lists are constant arrays in their stored order; lookups
// go through a sorted copy made at compile time.
template <std::size_t N>
constexpr std::array<std::u16string_view, N> sortedWordList(const std::array<std::u16string_view, N>& words)
{
    std::array<std::u16string_view, N> sorted = words;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The number of distinct words of a sorted list.
template <std::size_t N> constexpr std::size_t distinctWordCount(std::array<std::u16string_view, N> sorted)
{
    return static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

inline bool sortedWordListContains(std::span<const std::u16string_view> sorted, QStringView word)
{
    const std::u16string_view key(word.utf16(), static_cast<std::size_t>(word.size()));
    return std::binary_search(sorted.begin(), sorted.end(), key);
}

} // namespace velmora
