#pragma once

#include <functional>

namespace velmora {

// A two-way link to a value the owner keeps: widgets read it through `get`
// and write user changes through `set`. The owner may refuse or change a
// written value; the next `get` tells what it holds.
template <typename T> struct VLBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    explicit operator bool() const { return bool(get) && bool(set); }
};

} // namespace velmora
