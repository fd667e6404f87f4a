#pragma once

#include "VelmoraTrovik/museum/graph/MuseumWorkspace.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QByteArray>
#include <QStringView>

#include <expected>
#include <optional>

// The canvas workspace file, "network-layout-v2.json", beside the rules
// file. The format version is part of the name.
namespace velmora::MuseumWorkspaceFile {

inline constexpr QStringView kFileName = u"network-layout-v2.json";

// Compact JSON, keys in declaration order, absent optionals left out; fails
// for a number that is not finite.
std::expected<QByteArray, JsonWriteError> encode(const MuseumWorkspace& workspace);
// The whole file or nothing: a missing or mistyped required key, an unknown
// source filter or a camera or position that is not finite refuses it.
std::optional<MuseumWorkspace> decode(const QByteArray& bytes);

} // namespace velmora::MuseumWorkspaceFile
