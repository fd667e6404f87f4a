# Shared by the peers' prepare scripts (sourced, not run).
#
#   peer_begin NAME       sets $peer_dir ($VELMORA_PEERS_DIR/NAME) and $peer_name
#   say TEXT...           a line of progress
#   fail TEXT...          the reason, then exit 1
#   hub_fetch ID FILE TO  downloads FILE of the model hub's repository ID to TO
#                         unless it is there; the HF_HUB_* variables of the
#                         environment are kept for the tools it runs
#   check_digests LIST WHAT...
#                         checks the files WHAT (paths inside $peer_dir) against
#                         the "sha256  path" lines of LIST, failing on the first
#                         file that differs (which is removed, so the next run
#                         fetches or makes it again) or has no line
#   make_venv FOLDER REQUIREMENT...
#                         a Python virtual environment with exactly these pinned
#                         packages (NAME==VERSION), made again when the list changes

peer_begin() {
  peer_name=$1
  export VELMORA_PEERS_DIR=${VELMORA_PEERS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/peers}
  peer_dir=$VELMORA_PEERS_DIR/$peer_name
  mkdir -p "$peer_dir"
}

say() { echo "$peer_name: $*"; }

fail() {
  echo "$peer_name: $*" >&2
  exit 1
}

hub_fetch() {
  local id=$1 file=$2 to=$3
  [ -s "$to" ] && return 0
  local endpoint=${HF_ENDPOINT:-https://huggingface.co}
  mkdir -p "$(dirname "$to")"
  say "downloading $id $file"
  local status
  status=$(curl --silent --show-error --location --retry 3 --retry-delay 2 \
    --connect-timeout 30 --output "$to.partial" --write-out '%{http_code}' \
    "$endpoint/$id/resolve/main/$file") || {
    rm -f "$to.partial"
    fail "could not download $file of $id from $endpoint"
  }
  if [ "$status" != 200 ]; then
    rm -f "$to.partial"
    fail "the model hub answered $status for $file of $id ($endpoint)"
  fi
  mv "$to.partial" "$to"
}

check_digests() {
  local list=$1
  shift
  local path expected actual
  for path in "$@"; do
    expected=$(awk -v p="$path" '$2 == p { print $1 }' "$list")
    [ -n "$expected" ] || fail "no digest for $path in $list"
    actual=$(sha256sum "$peer_dir/$path" | cut -d' ' -f1)
    if [ "$actual" != "$expected" ]; then
      rm -f "$peer_dir/$path"
      fail "$path had SHA-256 $actual, $list expects $expected (removed)"
    fi
  done
}

make_venv() {
  local folder=$1
  shift
  local wanted
  wanted=$(printf '%s\n' "$@")
  if [ -x "$folder/bin/python" ] && [ "$(cat "$folder/velmora-requirements" 2>/dev/null)" = "$wanted" ]; then
    return 0
  fi
  say "making the Python environment $folder ($*)"
  rm -rf "$folder"
  python3 -m venv "$folder" || fail "python3 -m venv failed (Debian: python3-venv)"
  "$folder/bin/pip" install --quiet --disable-pip-version-check --no-input "$@" \
    || fail "pip could not install $*"
  echo "$wanted" >"$folder/velmora-requirements"
}
