#!/usr/bin/env bash
# The peers of the managed Qwen runtime's live install (trovik_realqwen_tests):
#   uv-0.10.8-…x86_64.whl  uv's Linux x86_64 wheel from PyPI, checked against the
#                          digest the runtime's pin table holds for it;
#   python3.12             a CPython 3.12 of this machine for the package stage,
#                          which cannot run on the pinned 3.12.13 where uv's
#                          CPython sources are out of reach;
#   uv-cache/              the package cache of the test's own package stage,
#                          filled by its first run, so that later runs take the
#                          pinned wheels from it.
# Idempotent: once the stamp is there nothing is downloaded again.
set -euo pipefail
peers=${VELMORA_PEERS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/peers}
dir="$peers/qwen"
stamp="$dir/.complete"
[ -e "$stamp" ] && exit 0
mkdir -p "$dir/uv-cache"

wheel=uv-0.10.8-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl
digest=11dc790f732dc5fee61f0f6bd998fc2e9c200df1082245604ac091c32c23a523
if [ ! -f "$dir/$wheel" ]; then
  download=$(mktemp -d "$dir/.download.XXXXXX")
  trap 'rm -rf "$download"' EXIT
  if ! python3 -m pip download --quiet --no-deps --only-binary :all: --python-version 3.12 \
      --platform manylinux_2_17_x86_64 --dest "$download" uv==0.10.8; then
    echo "qwen: pip could not download uv 0.10.8's x86_64 wheel" >&2
    exit 1
  fi
  if ! echo "$digest  $download/$wheel" | sha256sum --check --quiet -; then
    echo "qwen: $wheel does not have its published SHA-256 $digest" >&2
    exit 1
  fi
  mv "$download/$wheel" "$dir/$wheel"
fi

# Any CPython 3.12 will do for the wheels (they are built for the 3.12 ABI).
python=
for candidate in "$(command -v python3.12 || true)" "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.12*/bin/python3.12; do
  [ -n "$candidate" ] && [ -x "$candidate" ] || continue
  if real=$("$candidate" -c 'import os, sys; assert sys.version_info[:2] == (3, 12); print(os.path.realpath(sys.executable))' 2>/dev/null); then
    python=$real
    break
  fi
done
if [ -z "$python" ]; then
  echo "qwen: no CPython 3.12 found (python3.12 on PATH or under pyenv's versions)" >&2
  exit 1
fi
ln -sfn "$python" "$dir/python3.12"
touch "$stamp"
