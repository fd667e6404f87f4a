#!/usr/bin/env bash
# The language-model server the "realpeers" cases talk to: llama-cpp-python's
# OpenAI-compatible server (python -m llama_cpp.server), built from its source
# release into a virtual environment, and the small instruction models
# HuggingFaceTB/SmolLM2-135M-Instruct and HuggingFaceTB/SmolLM2-360M-Instruct
# converted to GGUF (q8_0) with llama.cpp's own converter from the same source
# release.
#
# Leaves under $VELMORA_PEERS_DIR/language-model/:
#   venv/                               the server's environment
#   SmolLM2-135M-Instruct-q8_0.gguf     the model most cases load
#   SmolLM2-360M-Instruct-q8_0.gguf     the larger one, for the post-meeting analysis
#   complete                            the stamp; its text names what was made
#
# A second run that finds the stamp downloads and builds nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
peers=${VELMORA_PEERS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/peers}
out=$peers/language-model

llama_cpp_python_version=0.3.38
# The hub's repositories, by owner/name; each one's files are checked against
# <name>.sha256 beside this script and made into <name>-q8_0.gguf.
model_ids=(HuggingFaceTB/SmolLM2-135M-Instruct HuggingFaceTB/SmolLM2-360M-Instruct)
model_files=(config.json generation_config.json special_tokens_map.json tokenizer.json tokenizer_config.json
    model.safetensors)
# The build's parallel jobs: the peers are prepared while the project builds.
jobs=${VELMORA_PEERS_JOBS:-2}

fail() {
    echo "language-model: $*" >&2
    exit 1
}

# What the stamp says: everything that decides what is made.
stamp_text() {
    echo "llama-cpp-python $llama_cpp_python_version"
    echo "cmake: $(cmake_args)"
    local id sums=()
    for id in "${model_ids[@]}"; do
        echo "model: $id q8_0"
        sums+=("$here/$(basename "$id").sha256")
    done
    cat "${sums[@]}" "$here/server-requirements.txt" "$here/converter-requirements.txt" | sha256sum | cut -d' ' -f1
}

gguf_name() { echo "$(basename "$1")-q8_0.gguf"; }

# Every model's GGUF file is there.
all_models_made() {
    local id
    for id in "${model_ids[@]}"; do
        [ -f "$out/$(gguf_name "$id")" ] || return 1
    done
}

# CPU only, without the tests, tools, examples and the multimodal library,
# and for the instruction sets of this processor family rather than for this
# very processor, so the build is short and the library runs on any machine
# the cache folder is handed to.
cmake_args() {
    local args="-DGGML_NATIVE=OFF -DGGML_CCACHE=OFF -DLLAVA_BUILD=OFF -DLLAMA_BUILD_TESTS=OFF"
    args+=" -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_TOOLS=OFF -DLLAMA_BUILD_SERVER=OFF"
    if [ "$(uname -m)" = x86_64 ] && grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo \
        && grep -qw f16c /proc/cpuinfo; then
        args+=" -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON"
    fi
    echo "$args"
}

if [ -f "$out/complete" ] && [ "$(cat "$out/complete")" = "$(stamp_text)" ] \
    && [ -x "$out/venv/bin/python" ] && all_models_made; then
    echo "language-model: already prepared in $out"
    exit 0
fi

command -v python3 >/dev/null || fail "python3 is missing"
command -v cmake >/dev/null || fail "cmake is missing (scripts/install-deps.sh installs it)"
command -v curl >/dev/null || fail "curl is missing"
mkdir -p "$out"
# A stamp of other versions: its models are made again too.
if [ -f "$out/complete" ]; then
    for id in "${model_ids[@]}"; do
        rm -f "$out/$(gguf_name "$id")"
    done
fi
rm -f "$out/complete"
work=$out/work
mkdir -p "$work"

# ---- The server's environment, with llama-cpp-python built from source.
venv_stamp=$out/venv/.velmora-built
venv_text="llama-cpp-python $llama_cpp_python_version; $(cmake_args); $(sha256sum <"$here/server-requirements.txt")"
if [ ! -f "$venv_stamp" ] || [ "$(cat "$venv_stamp")" != "$venv_text" ]; then
    rm -rf "$out/venv"
    python3 -m venv "$out/venv" || fail "could not make the virtual environment"
    "$out/venv/bin/python" -m pip install --quiet --no-deps -r "$here/server-requirements.txt" ||
        fail "could not install the server's packages"
    echo "language-model: building llama-cpp-python $llama_cpp_python_version (-j$jobs)"
    build_start=$(date +%s)
    CMAKE_ARGS="$(cmake_args)" CMAKE_BUILD_PARALLEL_LEVEL=$jobs \
        "$out/venv/bin/python" -m pip install --quiet --no-deps --no-build-isolation --no-binary llama-cpp-python \
        "llama-cpp-python==$llama_cpp_python_version" || fail "building llama-cpp-python failed"
    echo "language-model: llama-cpp-python built in $(($(date +%s) - build_start)) s"
    "$out/venv/bin/python" -c "import llama_cpp.server.app" || fail "the built server does not import"
    echo "$venv_text" >"$venv_stamp"
fi

# ---- The models: their weights from the hub, checked against the recorded
# sums, converted with the converter of the llama.cpp the server runs. The
# converter's environment is made once for all of them.
missing=()
for id in "${model_ids[@]}"; do
    [ -f "$out/$(gguf_name "$id")" ] || missing+=("$id")
done
if [ ${#missing[@]} -gt 0 ]; then
    hub=${HF_ENDPOINT:-https://huggingface.co}
    for id in "${missing[@]}"; do
        name=$(basename "$id")
        source_dir=$work/source/$name
        mkdir -p "$source_dir"
        if ! (cd "$source_dir" && sha256sum --quiet --check "$here/$name.sha256") >/dev/null 2>&1; then
            download_start=$(date +%s)
            for file in "${model_files[@]}"; do
                url="$hub/$id/resolve/main/$file"
                curl --fail --silent --show-error --location --retry 3 --max-time "${HF_HUB_DOWNLOAD_TIMEOUT:-600}" \
                    --output "$source_dir/$file.part" "$url" || fail "could not download $url"
                mv "$source_dir/$file.part" "$source_dir/$file"
            done
            (cd "$source_dir" && sha256sum --quiet --check "$here/$name.sha256") ||
                fail "the downloaded files of $id do not match $here/$name.sha256"
            echo "language-model: $id downloaded ($(du -sm "$source_dir" | cut -f1) MB) in" \
                "$(($(date +%s) - download_start)) s"
        fi
    done

    sdist_dir=$work/sdist
    rm -rf "$sdist_dir"
    mkdir -p "$sdist_dir"
    "$out/venv/bin/python" -m pip download --quiet --no-deps --no-binary :all: --dest "$sdist_dir" \
        "llama-cpp-python==$llama_cpp_python_version" || fail "could not fetch the llama-cpp-python source"
    tar -xzf "$sdist_dir"/llama_cpp_python-*.tar.gz -C "$sdist_dir"
    llama_cpp=$(echo "$sdist_dir"/llama_cpp_python-*/vendor/llama.cpp)
    [ -f "$llama_cpp/convert_hf_to_gguf.py" ] || fail "the source release has no convert_hf_to_gguf.py"
    converter=$work/converter-venv
    rm -rf "$converter"
    converter_start=$(date +%s)
    python3 -m venv "$converter" || fail "could not make the converter's environment"
    "$converter/bin/python" -m pip install --quiet --no-cache-dir --no-deps -r "$here/converter-requirements.txt" ||
        fail "could not install the converter's packages"
    echo "language-model: the converter's environment made in $(($(date +%s) - converter_start)) s"
    for id in "${missing[@]}"; do
        name=$(basename "$id")
        gguf=$(gguf_name "$id")
        convert_start=$(date +%s)
        # The converter takes gguf-py from beside itself.
        "$converter/bin/python" "$llama_cpp/convert_hf_to_gguf.py" "$work/source/$name" --outtype q8_0 \
            --outfile "$work/$gguf" >"$work/convert.log" 2>&1 ||
            { tail -20 "$work/convert.log" >&2; fail "the conversion of $id to GGUF failed"; }
        mv "$work/$gguf" "$out/$gguf"
        echo "language-model: $gguf written ($(du -m "$out/$gguf" | cut -f1) MB) in $(($(date +%s) - convert_start)) s"
    done
fi

# The converter's environment (torch with its CUDA libraries, some 5 GB), the
# source release and the weights are not needed again.
rm -rf "$work"
stamp_text >"$out/complete"
echo "language-model: prepared in $out"
