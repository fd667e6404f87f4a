#pragma once

#include <QStringView>

#include <optional>

namespace velmora {

// Reads a whole number written exactly: an optional "+" or "-", then one or
// more ASCII digits, and nothing else (no spaces, no separators, no other
// digits). Anything outside the 64-bit range gives no value.
namespace WholeNumber {

std::optional<qint64> parse(QStringView text);

} // namespace WholeNumber

} // namespace velmora
