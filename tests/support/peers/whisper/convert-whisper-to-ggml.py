#!/usr/bin/env python3
"""Converts a Whisper checkpoint in the model hub's layout (model.safetensors,
config.json, vocab.json, preprocessor_config.json) to the single ggml file
whisper.cpp loads.

    convert-whisper-to-ggml.py CHECKPOINT_FOLDER OUTPUT_FILE

The file is, all little-endian:
  - the magic 0x67676d6c;
  - the hyperparameters n_vocab, n_audio_ctx, n_audio_state, n_audio_head,
    n_audio_layer, n_text_ctx, n_text_state, n_text_head, n_text_layer,
    n_mels and ftype (1: the large tensors are half floats), int32 each;
  - the mel filterbank: n_mel, n_fft (the frequency bins, 1 + 400 / 2), then
    n_mel * n_fft float32;
  - the vocabulary: the count of ordinary tokens, then each token's length
    and bytes, by id (whisper.cpp names the special tokens itself);
  - every tensor: n_dims, the name's length, its type (0 float32, 1 float16),
    its dimensions innermost first, the name and the data.

The output depends on the input alone: the tensors come in a fixed order and
the filterbank is computed with scalar arithmetic whose results do not vary
with the processor, so the same checkpoint always gives the same bytes.
"""

import json
import math
import os
import struct
import sys

import numpy as np
from safetensors import safe_open

GGML_MAGIC = 0x67676D6C
FTYPE_F32 = 0
FTYPE_F16 = 1

SAMPLE_RATE = 16000
N_FFT = 400


def hz_to_mel(frequency):
    """The Slaney mel scale: linear below 1 kHz, logarithmic above."""
    f_sp = 200.0 / 3
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = math.log(6.4) / 27.0
    if frequency >= min_log_hz:
        return min_log_mel + math.log(frequency / min_log_hz) / logstep
    return frequency / f_sp


def mel_to_hz(mel):
    f_sp = 200.0 / 3
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = math.log(6.4) / 27.0
    if mel >= min_log_mel:
        return min_log_hz * math.exp(logstep * (mel - min_log_mel))
    return f_sp * mel


def mel_filterbank(n_mels):
    """Triangular filters over the FFT bins, each scaled to unit area
    (Slaney's normalisation), as float32 [n_mels, 1 + N_FFT / 2]."""
    n_bins = 1 + N_FFT // 2
    fft_freqs = np.array([i * (SAMPLE_RATE / 2) / (n_bins - 1) for i in range(n_bins)],
                         dtype=np.float64)
    low, high = hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2)
    mel_points = [low + i * (high - low) / (n_mels + 1) for i in range(n_mels + 2)]
    hz_points = np.array([mel_to_hz(m) for m in mel_points], dtype=np.float64)
    widths = np.diff(hz_points)
    ramps = hz_points[:, None] - fft_freqs[None, :]
    weights = np.zeros((n_mels, n_bins), dtype=np.float64)
    for i in range(n_mels):
        rising = -ramps[i] / widths[i]
        falling = ramps[i + 2] / widths[i + 1]
        weights[i] = np.maximum(0.0, np.minimum(rising, falling))
    weights *= (2.0 / (hz_points[2:n_mels + 2] - hz_points[:n_mels]))[:, None]
    return weights.astype(np.float32)


def gpt2_byte_decoder():
    """The byte-level BPE's printable stand-ins for the 256 byte values, mapped
    back to the bytes."""
    printable = (list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1))
                 + list(range(ord("®"), ord("ÿ") + 1)))
    codes = printable[:]
    extra = 0
    for byte in range(256):
        if byte not in printable:
            printable.append(byte)
            codes.append(256 + extra)
            extra += 1
    return {chr(code): byte for byte, code in zip(printable, codes)}


def ordinary_tokens(vocab, first_special):
    """The tokens below the first special one, by id, as bytes."""
    decoder = gpt2_byte_decoder()
    by_id = {}
    for text, token_id in vocab.items():
        if token_id < first_special:
            by_id[token_id] = bytes(decoder[c] for c in text)
    missing = [i for i in range(first_special) if i not in by_id]
    if missing:
        sys.exit(f"vocab.json lacks the ids {missing[:5]}")
    return [by_id[i] for i in range(first_special)]


def whisper_cpp_name(name):
    """The tensor's name in whisper.cpp for its name in the checkpoint; None
    for tensors whisper.cpp does not keep."""
    if not name.startswith("model."):
        return None
    name = name[len("model."):]
    fixed = {
        "encoder.embed_positions.weight": "encoder.positional_embedding",
        "decoder.embed_positions.weight": "decoder.positional_embedding",
        "decoder.embed_tokens.weight": "decoder.token_embedding.weight",
        "encoder.layer_norm.weight": "encoder.ln_post.weight",
        "encoder.layer_norm.bias": "encoder.ln_post.bias",
        "decoder.layer_norm.weight": "decoder.ln.weight",
        "decoder.layer_norm.bias": "decoder.ln.bias",
    }
    if name in fixed:
        return fixed[name]
    if name.startswith(("encoder.conv1.", "encoder.conv2.")):
        return name
    parts = name.split(".")
    if len(parts) < 5 or parts[1] != "layers":
        raise ValueError(f"unexpected tensor {name}")
    side, index, rest = parts[0], parts[2], ".".join(parts[3:])
    pieces = {
        "self_attn.q_proj": "attn.query",
        "self_attn.k_proj": "attn.key",
        "self_attn.v_proj": "attn.value",
        "self_attn.out_proj": "attn.out",
        "self_attn_layer_norm": "attn_ln",
        "encoder_attn.q_proj": "cross_attn.query",
        "encoder_attn.k_proj": "cross_attn.key",
        "encoder_attn.v_proj": "cross_attn.value",
        "encoder_attn.out_proj": "cross_attn.out",
        "encoder_attn_layer_norm": "cross_attn_ln",
        "fc1": "mlp.0",
        "fc2": "mlp.2",
        "final_layer_norm": "mlp_ln",
    }
    module, _, kind = rest.rpartition(".")
    if module not in pieces:
        raise ValueError(f"unexpected tensor {name}")
    return f"{side}.blocks.{index}.{pieces[module]}.{kind}"


def stored(name, array):
    """The array as whisper.cpp reads it, with its type."""
    if name in ("encoder.conv1.bias", "encoder.conv2.bias"):
        return array.reshape(array.shape[0], 1).astype("<f4"), FTYPE_F32
    if array.ndim < 2 or name.endswith("positional_embedding"):
        return array.astype("<f4"), FTYPE_F32
    return array.astype("<f2"), FTYPE_F16


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: convert-whisper-to-ggml.py CHECKPOINT_FOLDER OUTPUT_FILE")
    folder, output = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, "config.json"), encoding="utf-8") as f:
        config = json.load(f)
    with open(os.path.join(folder, "vocab.json"), encoding="utf-8") as f:
        vocab = json.load(f)

    n_mels = config["num_mel_bins"]
    filters = mel_filterbank(n_mels)
    preprocessor = os.path.join(folder, "preprocessor_config.json")
    if os.path.exists(preprocessor):
        with open(preprocessor, encoding="utf-8") as f:
            published = json.load(f).get("mel_filters")
        if published is not None:
            # Stored either way round, depending on the writer's version.
            published = np.array(published, dtype=np.float64)
            if published.shape == filters.shape[::-1]:
                published = published.T
            if published.shape != filters.shape:
                sys.exit(f"the published filterbank is {published.shape}, not {filters.shape}")
            difference = float(np.max(np.abs(published - filters)))
            if difference > 1e-6:
                sys.exit(f"the computed filterbank differs from the published one by {difference}")

    # The end-of-text token is the first special one; every id below it is an
    # ordinary byte-level token.
    tokens = ordinary_tokens(vocab, config["eos_token_id"])

    hparams = [
        config["vocab_size"],
        config["max_source_positions"],
        config["d_model"],
        config["encoder_attention_heads"],
        config["encoder_layers"],
        config["max_target_positions"],
        config["d_model"],
        config["decoder_attention_heads"],
        config["decoder_layers"],
        n_mels,
        FTYPE_F16,
    ]

    partial = output + ".partial"
    with safe_open(os.path.join(folder, "model.safetensors"), "np") as weights, \
            open(partial, "wb") as out:
        out.write(struct.pack("<I", GGML_MAGIC))
        out.write(struct.pack("<11i", *hparams))
        out.write(struct.pack("<2i", *filters.shape))
        out.write(filters.astype("<f4").tobytes())
        out.write(struct.pack("<i", len(tokens)))
        for token in tokens:
            out.write(struct.pack("<I", len(token)))
            out.write(token)
        written = 0
        for source in sorted(weights.keys()):
            name = whisper_cpp_name(source)
            if name is None:
                continue
            data, ftype = stored(name, weights.get_tensor(source))
            encoded = name.encode("utf-8")
            out.write(struct.pack("<3i", data.ndim, len(encoded), ftype))
            out.write(struct.pack(f"<{data.ndim}i", *reversed(data.shape)))
            out.write(encoded)
            out.write(np.ascontiguousarray(data).tobytes())
            written += 1
    # whisper.cpp refuses a file without every tensor it makes: seven of the
    # encoder's own and fifteen a block, four of the decoder's own and
    # twenty-four a block.
    expected = 7 + 15 * config["encoder_layers"] + 4 + 24 * config["decoder_layers"]
    if written != expected:
        os.remove(partial)
        sys.exit(f"{written} tensors converted, whisper.cpp needs {expected}")
    os.replace(partial, output)
    print(f"{output}: {written} tensors, {len(tokens)} tokens")


if __name__ == "__main__":
    main()
