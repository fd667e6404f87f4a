/*
 * Holds the Python helper as one string and hands it out as a QString. When run, the helper moves
 * its protocol output off descriptor 1 before importing the model libraries, loads the model named
 * by its first argument, tries a short pass over silence and reports ready. It then answers one
 * input line at a time, so replies come in request order. A request that raises an exception is
 * answered with ok false and the loop goes on, while a failed model load ends the process before
 * any ready line.
 */
#include "VelmoraTrovik/engines/qwen/QwenLiveHelperScript.h"

namespace velmora {

namespace {

// Protocol lines go to a duplicate of descriptor 1, opened as UTF-8 whatever
// the locale; anything the libraries print lands on standard error.
const char kScript[] = R"PY(import io
import json
import os
import sys
import time

_protocol = io.open(os.dup(1), "w", buffering=1, encoding="utf-8", newline="\n")
sys.stdout = sys.stderr
_requests = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", errors="replace")

import numpy as np
from mlx_audio.stt.utils import load_model

_MARKER = "<asr_text>"
_HEADER = "language "


def emit(obj, request_id=None):
    if request_id is not None:
        obj["request_id"] = request_id
    _protocol.write(json.dumps(obj, ensure_ascii=False) + "\n")
    _protocol.flush()


def _elapsed_ms(start):
    return round((time.perf_counter() - start) * 1000)


def _positive_int(value):
    return isinstance(value, int) and not isinstance(value, bool) and value > 0


def _normalize_lang(value):
    if isinstance(value, list):
        seen = []
        for item in value:
            normalized = _normalize_lang(item)
            if normalized is not None and normalized not in seen:
                seen.append(normalized)
        return ",".join(seen) if seen else None
    if not isinstance(value, str):
        return None
    stripped = value.strip()
    if not stripped or stripped.lower() == "none":
        return None
    return stripped


def _decode_records(records, tokenizer, explicit_language, partial):
    pieces = []
    found = None
    last = len(records) - 1
    for index, record in enumerate(records):
        ids = record["token_ids"]
        if not ids:
            continue
        decoded = tokenizer.decode(ids, skip_special_tokens=True)
        trim_tail = partial and index == last
        if _MARKER in decoded:
            header, body = decoded.split(_MARKER, 1)
            body = body.replace(_MARKER, "")
            if header.startswith(_HEADER):
                language = _normalize_lang(header[len(_HEADER):])
                if found is None and language is not None:
                    found = language
            if trim_tail:
                body = body.rstrip("\ufffd")
            pieces.append(body)
            continue
        if (explicit_language is None and len(ids) <= 10
                and (_HEADER.startswith(decoded) or decoded.startswith(_HEADER))):
            continue
        if trim_tail:
            decoded = decoded.rstrip("\ufffd")
        pieces.append(decoded)
    return "".join(pieces), found


def _silence_pass(model):
    return model.generate(np.zeros(4000, dtype=np.float32), max_tokens=1,
                          chunk_duration=30.0, prefill_step_size=2048)


def _find_stream_target(model):
    generate = getattr(model, "generate", None)
    target = getattr(generate, "__self__", None)
    if target is None:
        target = model
        while getattr(target, "_model", None) is not None:
            target = target._model
    stream_generate = getattr(target, "stream_generate", None)
    own = "stream_generate" in getattr(target, "__dict__", {})
    tokenizer = getattr(target, "_tokenizer", None)
    if tokenizer is None:
        tokenizer = getattr(model, "_tokenizer", None)
    return target, stream_generate, own, tokenizer


def _serve_transcription(model, request, request_id, started, stream_info):
    target, stream_generate, own, tokenizer = stream_info
    audio = request["audio"]
    max_tokens = 8192
    if _positive_int(request.get("max_tokens")):
        max_tokens = request["max_tokens"]
    options = {"max_tokens": max_tokens, "chunk_duration": 30.0, "prefill_step_size": 2048}
    language = _normalize_lang(request.get("language"))
    if language is not None:
        options["language"] = language
    context = request.get("context")
    if context:
        options["system_prompt"] = context
    stream = bool(request.get("stream_partials", True))

    text = ""
    detected_language = language
    raw_language = None
    generation_tokens = None
    streamed = 0
    records = []
    can_decode = tokenizer is not None and hasattr(tokenizer, "decode")

    wrapped = callable(stream_generate)
    if wrapped:
        def _wrapped_stream_generate(*args, **kwargs):
            budget = kwargs.get("max_tokens")
            record = {"budget": budget if _positive_int(budget) else None, "token_ids": []}
            records.append(record)
            for pair in stream_generate(*args, **kwargs):
                try:
                    record["token_ids"].append(int(pair[0]))
                except Exception:
                    pass
                yield pair

        setattr(target, "stream_generate", _wrapped_stream_generate)
    try:
        if stream:
            for result in model.generate(audio, stream=True, **options):
                result_language = _normalize_lang(getattr(result, "language", None))
                if result_language is not None:
                    detected_language = result_language
                if getattr(result, "is_final", False):
                    tokens = getattr(result, "generation_tokens", None)
                    if isinstance(tokens, int) and not isinstance(tokens, bool):
                        generation_tokens = tokens
                    continue
                piece = getattr(result, "text", None) or ""
                if not piece:
                    continue
                streamed += 1
                if records and can_decode:
                    rebuilt, found = _decode_records(records, tokenizer, language, True)
                    if found is not None:
                        detected_language = found
                    if not rebuilt:
                        continue
                    text = rebuilt
                else:
                    text += piece
                emit({"partial": text, "detected_language": detected_language}, request_id)
        else:
            result = model.generate(audio, **options)
            text = getattr(result, "text", None) or ""
            result_language = _normalize_lang(getattr(result, "language", None))
            if result_language is not None:
                detected_language = result_language
            tokens = getattr(result, "generation_tokens", None)
            if isinstance(tokens, int) and not isinstance(tokens, bool):
                generation_tokens = tokens
    finally:
        if wrapped:
            if own:
                setattr(target, "stream_generate", stream_generate)
            elif "stream_generate" in getattr(target, "__dict__", {}):
                delattr(target, "stream_generate")

    if records and can_decode:
        rebuilt, found = _decode_records(records, tokenizer, language, False)
        if stream:
            text = rebuilt
        if found is not None:
            raw_language = found
            detected_language = found

    final_text = text.strip()
    raw_tokens = sum(len(record["token_ids"]) for record in records) if records else None
    hit_token_limit = (
        any(record["budget"] is not None and len(record["token_ids"]) >= record["budget"]
            for record in records)
        or (generation_tokens is not None and generation_tokens >= max_tokens)
        or (generation_tokens is None and not records and streamed >= max_tokens)
        or len(final_text) >= 7000
    )
    emit({"ok": True, "text": final_text, "detected_language": detected_language,
          "raw_language": raw_language, "raw_tokens": raw_tokens, "token_budget": max_tokens,
          "hit_token_limit": hit_token_limit, "generate_ms": _elapsed_ms(started)}, request_id)


def _serve_line(model, line, stream_info):
    request_id = None
    started = None
    try:
        started = time.perf_counter()
        request = json.loads(line)
        request_id = request.get("request_id")
        if request.get("warmup"):
            _silence_pass(model)
            emit({"ok": True, "text": "", "detected_language": None, "hit_token_limit": False,
                  "generate_ms": _elapsed_ms(started)}, request_id)
            return
        _serve_transcription(model, request, request_id, started, stream_info)
    except Exception as error:
        emit({"ok": False, "error": str(error),
              "generate_ms": _elapsed_ms(started) if started is not None else None}, request_id)


def main():
    start = time.perf_counter()
    model = load_model(sys.argv[1])
    try:
        _silence_pass(model)
    except Exception:
        pass
    stream_info = _find_stream_target(model)
    emit({"ready": True, "load_ms": _elapsed_ms(start)})
    for raw in _requests:
        line = raw.strip()
        if not line:
            continue
        _serve_line(model, line, stream_info)
    return 0


if __name__ == "__main__":
    sys.exit(main())
)PY";

} // namespace

// In the script, each transcription temporarily replaces the model's stream_generate with a
// wrapper that records token ids, and the finally block puts the old state back even after an
// error. Text is rebuilt from all recorded ids on each partial, so a partial replaces the one
// before it and is not a piece to append. With no language requested, a pass of at most ten tokens
// that reads like "lang" or "language English" is held back as an unfinished header. Trailing
// U+FFFD is cut from the last pass in partials only, since a character's bytes may be split
// between tokens.
QString qwenLiveHelperScriptText()
{
    return QString::fromUtf8(kScript);
}

} // namespace velmora
