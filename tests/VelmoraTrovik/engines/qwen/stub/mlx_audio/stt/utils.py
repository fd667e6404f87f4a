# A scripted model. The model folder may hold "stub.json" (load behaviour);
# the "audio" path of a request names a JSON scenario of chunks and tokens:
#   {"chunks": [[token, ...], ...], "language": ..., "text": ..., "generation_tokens": N,
#    "log": path}
# A token is a text piece, {"hex": "e4bd"} for raw bytes, {"repeat": "x", "count": n},
# {"sleep": seconds}, {"raise": message}, {"exit": status} or {"close_stdin": marker}.
# A real WAVE file instead is "heard": the stub says "听到<N>毫秒" (its length in
# whole milliseconds, in Chinese) and, when stub.json names a "wave_log", appends
# "<rate> <channels> <bits> <frames>" to it.
import json
import os
import struct
import sys
import time


class Result:
    def __init__(self, text="", language=None, is_final=False, generation_tokens=None):
        self.text = text
        self.language = language
        self.is_final = is_final
        self.generation_tokens = generation_tokens


class Tokenizer:
    def __init__(self):
        self.pieces = {}

    def id_for(self, data):
        token_id = 1000 + len(self.pieces)
        self.pieces[token_id] = data
        return token_id

    def decode(self, ids, skip_special_tokens=False):
        return b"".join(self.pieces[i] for i in ids).decode("utf-8", errors="replace")


def _wave_facts(path):
    """(rate, channels, bits, frames) of a RIFF/WAVE file, or None for anything else."""
    with open(path, "rb") as handle:
        data = handle.read()
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    at = 12
    fmt = None
    while at + 8 <= len(data):
        name = data[at:at + 4]
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if name == b"fmt ":
            _, channels, rate, _, block, bits = struct.unpack("<HHIIHH", body[:16])
            fmt = (rate, channels, bits, block)
        elif name == b"data" and fmt:
            rate, channels, bits, block = fmt
            return rate, channels, bits, len(body) // block
        at += 8 + size + (size & 1)
    return None


def _expand(tokens):
    for token in tokens:
        if isinstance(token, dict) and "repeat" in token:
            for _ in range(token["count"]):
                yield token["repeat"]
        else:
            yield token


class Model:
    def __init__(self, config):
        self.config = config
        self._tokenizer = Tokenizer()

    def stream_generate(self, tokens, max_tokens=None, **kwargs):
        produced = 0
        for token in _expand(tokens):
            if isinstance(token, dict):
                if "sleep" in token:
                    time.sleep(token["sleep"])
                    continue
                if "raise" in token:
                    raise RuntimeError(token["raise"])
                if "close_stdin" in token:
                    # The helper stops reading requests but stays up.
                    os.close(0)
                    open(token["close_stdin"], "w").close()
                    continue
                if "exit" in token:
                    sys.stdout.flush()
                    os._exit(token["exit"])
                data = bytes.fromhex(token["hex"])
            else:
                data = token.encode("utf-8")
            if max_tokens is not None and produced >= max_tokens:
                return
            produced += 1
            yield self._tokenizer.id_for(data), None

    def _run(self, scenario, max_tokens):
        for chunk in scenario.get("chunks", []):
            for token_id, _ in self.stream_generate(chunk, max_tokens=max_tokens):
                yield self._tokenizer.decode([token_id])

    def generate(self, audio, max_tokens=8192, chunk_duration=1200.0, prefill_step_size=2048,
                 language=None, system_prompt=None, stream=False):
        if not isinstance(audio, str):
            self.silence_passes = getattr(self, "silence_passes", 0) + 1
            if self.config.get("warmup_log"):
                with open(self.config["warmup_log"], "a") as log:
                    log.write("warmup\n")
            if self.silence_passes > 1 and self.config.get("touch_delay"):
                time.sleep(self.config["touch_delay"])
            if self.config.get("warmup_raise"):
                raise RuntimeError("warm-up failed")
            return Result(text="")
        wave = _wave_facts(audio)
        if wave is not None:
            rate, channels, bits, frames = wave
            if self.config.get("wave_log"):
                with open(self.config["wave_log"], "a") as log:
                    log.write("%d %d %d %d\n" % wave)
            heard = "听到%d毫秒" % round(frames * 1000 / rate)
            scenario = {"chunks": [["language Chinese<asr_text>", heard]]}
        else:
            with open(audio, encoding="utf-8") as handle:
                scenario = json.load(handle)
        if scenario.get("log"):
            with open(scenario["log"], "a", encoding="utf-8") as log:
                log.write(json.dumps({"max_tokens": max_tokens, "chunk_duration": chunk_duration,
                                      "prefill_step_size": prefill_step_size, "language": language,
                                      "system_prompt": system_prompt, "stream": stream},
                                     ensure_ascii=False) + "\n")
        print("stub model noise on standard output")
        if stream:
            return self._stream(scenario, max_tokens)
        pieces = list(self._run(scenario, max_tokens))
        return Result(text=scenario.get("text", "".join(pieces)), language=scenario.get("language"),
                      generation_tokens=scenario.get("generation_tokens"))

    def _stream(self, scenario, max_tokens):
        for piece in self._run(scenario, max_tokens):
            yield Result(text=piece, language=scenario.get("language"))
        yield Result(is_final=True, language=scenario.get("language"),
                     generation_tokens=scenario.get("generation_tokens"))


def load_model(path):
    config = {}
    config_path = os.path.join(path, "stub.json")
    if os.path.exists(config_path):
        with open(config_path, encoding="utf-8") as handle:
            config = json.load(handle)
    if config.get("ignore_term"):
        import signal
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if config.get("load_log"):
        # Notes every start, and any earlier helper still alive at that moment.
        log_path = config["load_log"]
        earlier = []
        if os.path.exists(log_path):
            with open(log_path) as log:
                earlier = [int(line.split()[0]) for line in log if line.strip()]
        overlap = False
        for pid in earlier:
            try:
                os.kill(pid, 0)
                overlap = True
            except OSError:
                pass
        with open(log_path, "a") as log:
            log.write("%d%s\n" % (os.getpid(), " overlap" if overlap else ""))
    if config.get("load_delay"):
        time.sleep(config["load_delay"])
    if config.get("load_error"):
        raise RuntimeError(config["load_error"])
    return Model(config)
