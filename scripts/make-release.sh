#!/usr/bin/env bash
# Builds a release package and its signed feed record.
#
# Usage: scripts/make-release.sh --seed <file> --site <https://host> --build <n> [--out <dir>]
#                                [--prebuilt <dir>]
#
# Makes a Release build configured with the site, the signer's public key
# and the build number, installs it under one "Velmora" folder with its
# identity file (velmora-release.json), packs that folder as
# Velmora-<version>-linux-<arch>.tar.gz and writes the feed record
# (latest.json) beside it. Both go under velmora/releases/linux-<arch>/ of the
# output folder (default: build-release/out), as the site serves them.
#
# --prebuilt packs an already built tree as it is (its velmora and
# velmora_release_sign): nothing is configured or built, so the program keeps
# the site, key and build number that tree was configured with.
set -euo pipefail

seed="" site="" build="" out="" prebuilt=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed="$2"; shift 2 ;;
    --site) site="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --prebuilt) prebuilt="$2"; shift 2 ;;
    *) echo "make-release: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$seed" ] || [ -z "$site" ] || [ -z "$build" ]; then
  echo "usage: scripts/make-release.sh --seed <file> --site <https://host> --build <n> [--out <dir>] [--prebuilt <dir>]" >&2
  exit 2
fi
case "$build" in (*[!0-9]*|"") echo "make-release: the build must be a whole number" >&2; exit 2 ;; esac

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
if [ -n "$prebuilt" ]; then
  build_dir="$(cd "$prebuilt" && pwd)"
else
  build_dir="${VELMORA_RELEASE_BUILD_DIR:-$source_dir/build-release}"
fi
out="${out:-$build_dir/out}"
mkdir -p "$build_dir" "$out"
sign="$build_dir/src/VelmoraTrovik/velmora_release_sign"

if [ -z "$prebuilt" ]; then
  # The signing tool comes first: it turns the seed into the key the build takes.
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_NUMBER="$build"
  cmake --build "$build_dir" --parallel "${VELMORA_RELEASE_JOBS:-5}" --target velmora_release_sign
  key="$("$sign" --seed "$seed" --public-key)"
  cmake -S "$source_dir" -B "$build_dir" -DVELMORA_RELEASE_SITE="$site" -DVELMORA_RELEASE_PUBLIC_KEY="$key"
  cmake --build "$build_dir" --parallel "${VELMORA_RELEASE_JOBS:-5}" --target velmora velmora_release_sign
elif [ ! -x "$sign" ] || [ ! -x "$build_dir/src/VelmoraApp/velmora" ]; then
  echo "make-release: $build_dir holds no built velmora and velmora_release_sign" >&2
  exit 2
fi

version="$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
# The architecture as the updater names it (Qt's name, not uname's).
arch="$("$sign" --architecture)"
stage="$(mktemp -d "$build_dir/stage.XXXXXX")"
trap 'rm -rf -- "$stage"' EXIT
cmake --install "$build_dir" --prefix "$stage/Velmora"
printf '{"appId":"com.velmora.app","version":"%s","build":%s,"arch":"%s"}\n' "$version" "$build" "$arch" \
  > "$stage/Velmora/velmora-release.json"

releases="$out/velmora/releases/linux-$arch"
mkdir -p "$releases"
package="$releases/Velmora-$version-linux-$arch.tar.gz"
# Plain files and folders only, owned by nobody in particular.
tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name -czf "$package" Velmora
"$sign" --seed "$seed" --site "$site" --version "$version" --build "$build" "$package" > "$releases/latest.json"
echo "make-release: $package"
echo "make-release: $releases/latest.json"
