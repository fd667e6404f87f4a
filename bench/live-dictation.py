#!/usr/bin/env python3
"""Times short dictations as a user makes them, on a private desktop.

Starts Xvfb with openbox and a tray host (trayer), a session bus with the
accessibility bus on, a sound server whose default microphone carries a faint
noise floor, a zenity text field in front, and the application in a fresh
home with a stand-in whisper-server that answers one sentence. Then taps Right
Ctrl to start, plays a spoken sentence into the microphone, taps Right Ctrl
again to stop, N times, and reads from the application's log:

  key press / release -> capture ready
                                 from the tap (held 150 ms) that starts to
                                 "capture-ready committed" (both on the
                                 monotonic clock); the shortcut arms 160 ms
                                 after the press
  stop key -> paste posted / verified, and each stage, from the stop stages
                                 (the keystroke waits until the tap is let go:
                                 a held modifier would join it)
  stop key release -> paste posted / verified
  the start stages (microphone started, first audio, capture ready, the
  correction snapshot frozen)

Prints the median and p90 of each. The field is brought to the front
before every dictation; the paste figures count only the dictations whose
paste was verified in the field (the "pasteVerified" stage), and the others
(sent unchecked, left on the clipboard, failed: "pasteUnverified") are
counted and timed apart.

With ROUNDS=<n> it starts a fresh application n times in one home whose
first-use tour a warm-up start has finished, as a person's later starts
are, and prints the first dictation after each start beside the later
ones; with FRESH=1 as well, each start is a new installation's first, its
first-use tour showing. Before each start another program pastes into the field once, so the
field's own first clipboard fetch is not counted against the application.

With MODEL=<ggml model> the dictations go through the real whisper.cpp
programs (whisper-server and whisper-cli as install-whisper.sh installs them)
and that model, warm in the application's server; CLIP=<16 kHz WAV> with
SENTENCE=<its words> is what is spoken (default: espeak-ng's sentence). Bare
whisper-cli is then timed on the same clip and model, its model load
included, as many times as there are dictations, and printed beside the
application's stop key release -> paste verified.

Usage: [KEEP=<file>] [TAP_MS=150] [ROUNDS=<n> [FRESH=1]] [MODEL=<ggml> [CLIP=<wav> SENTENCE=<text>]]
       bench/live-dictation.py [build folder] [dictations]
  default: build 20
The application is the build's stand-in build of it,
test-programs/velmora_stand_in_models (the application told the size and
digest of the model), and, without MODEL, the stand-in server
test-programs/fake_whisper_server. KEEP keeps the application's log there.
"""

import hashlib
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build")
dictations = int(sys.argv[2]) if len(sys.argv) > 2 else 20
app = os.path.join(build, "test-programs", "velmora_stand_in_models")
fake_server = os.path.join(build, "test-programs", "fake_whisper_server")
for needed in (app,) if os.environ.get("MODEL") else (app, fake_server):
    if not os.path.exists(needed):
        sys.exit(f"missing: {needed}")
for tool in ("Xvfb", "openbox", "trayer", "dbus-run-session", "pulseaudio", "pacat", "sox", "zenity", "xdotool", "espeak-ng", "paplay"):
    if not shutil.which(tool):
        sys.exit(f"missing: {tool}")

SENTENCE = os.environ.get("SENTENCE", "The quarterly report is ready for review.")
real_model = os.environ.get("MODEL")
clip = os.environ.get("CLIP")
whisper_programs = {}
if real_model:
    for name in ("whisper-server", "whisper-cli"):
        found = shutil.which(name) or os.path.expanduser(f"~/.local/bin/{name}")
        if not os.path.exists(found):
            sys.exit(f"missing: {name} (bash scripts/install-whisper.sh)")
        whisper_programs[name] = os.path.realpath(found)
# How long each tap holds Right Ctrl (TAP_MS, default 150).
tap_seconds = int(os.environ.get("TAP_MS", "150")) / 1000
work = tempfile.mkdtemp(prefix="velmora-live-")
home = os.path.join(work, "home")
env = dict(os.environ)
env.update(
    HOME=home,
    XDG_CONFIG_HOME=f"{home}/.config",
    XDG_DATA_HOME=f"{home}/.local/share",
    XDG_CACHE_HOME=f"{home}/.cache",
    XDG_STATE_HOME=f"{home}/.local/state",
    XDG_RUNTIME_DIR=f"{work}/run",
    QT_QPA_PLATFORM="xcb",
    QT_LOGGING_RULES="com.velmora.*.debug=true",
    QT_MESSAGE_PATTERN="%{time boot} %{message}",
    PULSE_RUNTIME_PATH=f"{work}/run/pulse",
)
# Only the stand-in programs are found, not a whisper.cpp installed here.
env["PATH"] = ":".join([f"{home}/.local/bin"] + [p for p in env["PATH"].split(":") if "/.local/bin" not in p])
for d in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
    os.makedirs(env[d], exist_ok=True)
os.chmod(env["XDG_RUNTIME_DIR"], 0o700)

# The stand-ins: whisper-cli is never needed while the server answers; the
# server reads its script from the model file, and the application is told
# that file's size and digest, so the model stays usable once its digest has
# been checked.
bin_dir = f"{home}/.local/bin"
os.makedirs(bin_dir)
models = f"{home}/.cache/whisper-models"
os.makedirs(models)
if real_model:
    # The real programs and model; the application is told the model's size
    # and digest for the small tier, whose file it becomes.
    for name, target in whisper_programs.items():
        os.symlink(target, f"{bin_dir}/{name}")
    shutil.copy(real_model, f"{models}/ggml-small.bin")
    with open(real_model, "rb") as f:
        model = f.read()
else:
    with open(f"{bin_dir}/whisper-cli", "w") as f:
        f.write("#!/bin/sh\nexec sleep 60\n")
    os.chmod(f"{bin_dir}/whisper-cli", 0o755)
    shutil.copy(fake_server, f"{bin_dir}/whisper-server")
    model = ('answer=200 {"task":"transcribe","language":"english","duration":1.0,'
             f'"text":" {SENTENCE}","segments":[{{"id":0,"text":" {SENTENCE}","start":0.0,"end":1.0}}]}}\n').encode()
    with open(f"{models}/ggml-small.bin", "wb") as f:
        f.write(model)
model_identity = f"--whisper-model=small:{len(model)}:{hashlib.sha256(model).hexdigest()}"
del model

children = []


def spawn(args, **kwargs):
    process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, **kwargs)
    children.append(process)
    return process


def cleanup():
    for process in reversed(children):
        try:
            os.killpg(process.pid, signal.SIGTERM) if process.pid == os.getpgid(process.pid) else process.terminate()
        except (ProcessLookupError, PermissionError):
            pass
    for process in children:
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
    subprocess.run(["pulseaudio", "--kill"], env=env, stderr=subprocess.DEVNULL)
    if os.environ.get("KEEP") and os.path.exists(f"{work}/app.log"):
        shutil.copy(f"{work}/app.log", os.environ["KEEP"])
    shutil.rmtree(work, ignore_errors=True)


def xdotool(*args):
    subprocess.run(["xdotool", *args], env=env, check=True)


def median_p90(values):
    values = sorted(values)
    if not values:
        return "-"
    p90 = values[min(len(values) - 1, int(0.9 * (len(values) - 1) + 0.5))]
    return f"median {statistics.median(values):7.1f} ms, p90 {p90:7.1f} ms"


try:
    display = f":{200 + os.getpid() % 500}"
    env["DISPLAY"] = display
    spawn(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
    for _ in range(50):
        if os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
            break
        time.sleep(0.1)
    spawn(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n",
                    "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=speakers",
                    "--load=module-null-sink sink_name=feed",
                    "--load=module-remap-source master=feed.monitor source_name=mic"],
                   env=env, check=True, stderr=subprocess.DEVNULL)
    subprocess.run(["pactl", "set-default-source", "mic"], env=env, check=True)
    subprocess.run(["pactl", "set-default-sink", "speakers"], env=env, check=True)
    # The faint noise floor of a real microphone.
    spawn(["sh", "-c", "sox -q -n -t raw -r 48000 -c 1 -b 16 -e signed - synth noise vol 0.002 | "
                       "pacat --device=feed --raw --rate=48000 --channels=1 --format=s16le --latency-msec=20"],
          start_new_session=True)

    speech = f"{work}/speech.wav"
    if clip:
        shutil.copy(clip, speech)
    else:
        subprocess.run(["espeak-ng", "-w", speech, SENTENCE], env=env, check=True)

    # xdotool presses Control_L as well for the keysym Control_R; the key
    # code names the one key.
    keymap = ""
    if shutil.which("xmodmap"):
        keymap = subprocess.run(["xmodmap", "-pke"], env=env, capture_output=True, text=True).stdout
    found = re.search(r"keycode\s+(\d+) = Control_R", keymap)
    right_ctrl = found.group(1) if found else "105"  # the evdev key code

    release_to_ready = []
    press_to_ready = []
    release_to_posted = []
    release_to_verified = []
    # Dictations whose paste was not verified: their stop stages and stop
    # key release -> paste ended.
    other_stages = []
    release_to_unverified = []
    stop_stages = []
    start_stages = []
    # Per start: stop key -> paste verified of its first dictation, and of the later ones.
    first_verified = []
    later_verified = []
    log_path = f"{work}/app.log"
    logs = []

    def tap():
        """Right Ctrl held for TAP_MS, as a person taps it; the times of the
        press and the release on the monotonic clock, in ms."""
        pressed = time.monotonic() * 1000
        xdotool("keydown", right_ctrl)
        time.sleep(tap_seconds)
        released = time.monotonic() * 1000
        xdotool("keyup", right_ctrl)
        return pressed, released

    def one_start(count, counted=True, paste_first=False, settle=None):
        """A fresh application and field on one session bus, accessibility
        on; `count` dictations into the field, then both are ended."""
        go = f"{work}/go"
        if os.path.exists(go):
            os.remove(go)
        session = spawn(["dbus-run-session", "--", "sh", "-c",
                         "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                         "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                         "variant:boolean:true >/dev/null 2>&1; "
                         'zenity --entry --title="Velmora field" --text=Dictate >/dev/null 2>&1 & '
                         'while [ ! -e "$3" ]; do sleep 0.05; done; exec "$0" "$2" >"$1" 2>&1',
                         app, log_path, model_identity, go],
                        start_new_session=True)

        def activate_field():
            for _ in range(100):
                ids = subprocess.run(["xdotool", "search", "--name", "Velmora field"], env=env,
                                     capture_output=True, text=True).stdout.split()
                if ids:
                    break
                time.sleep(0.1)
            xdotool("windowactivate", "--sync", ids[0])

        if paste_first:
            # Before the application starts, another program pastes into the
            # field once, and the field is emptied again.
            activate_field()
            time.sleep(0.5)
            subprocess.run(["sh", "-c", "printf warm | xclip -selection clipboard -loops 1 & sleep 0.2; "
                            "xdotool key ctrl+v; sleep 0.2; xdotool key ctrl+a BackSpace; wait"],
                           env=env, check=True, timeout=10)
        open(go, "w").close()

        def log():
            try:
                with open(log_path, errors="replace") as f:
                    return f.read()
            except FileNotFoundError:
                return ""

        def wait_for_log(pattern, after_ms, timeout=20):
            """The first line matching `pattern` logged after `after_ms` on the
            monotonic clock (lines start with their time in seconds)."""
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                for m in re.finditer(r"^\s*([\d.]+) " + pattern, log(), re.MULTILINE):
                    if float(m.group(1)) * 1000 >= after_ms:
                        return m
                time.sleep(0.01)
            raise TimeoutError(pattern)

        launched = time.monotonic() * 1000
        wait_for_log(r"GlobalHotKeyService: (grabbed|installed)", launched, 30)
        time.sleep(2)
        # The field in front, focused.
        activate_field()

        for i in range(count):
            # The field in front again before each dictation: a window the
            # application opened (the usage guide after a first dictation)
            # may have taken the focus, and a paste would then end on the
            # clipboard.
            if i > 0:
                activate_field()
                time.sleep(0.3)
            # A tap starts.
            pressed, released = tap()
            ready = wait_for_log(r"Coordinator: capture-ready committed", pressed)
            # Someone speaks.
            subprocess.run(["paplay", "--device=feed", speech], env=env, check=True)
            time.sleep(0.2)
            # A tap stops.
            stop_pressed, stop_released = tap()
            stop = wait_for_log(r"ShortDictationController: stop stages ms (.*)", stop_pressed)
            stop_key = wait_for_log(r"RecordingViewModel: stopRecording requested", stop_pressed)
            verified = re.search(r"pasteVerified=\+[-\d.]+/([\d.]+)", stop.group(2))
            if counted:
                release_to_ready.append(float(ready.group(1)) * 1000 - released)
                press_to_ready.append(float(ready.group(1)) * 1000 - pressed)

                def since_release(stage):
                    since = re.search(stage + r"=\+[-\d.]+/([\d.]+)", stop.group(2))
                    if not since:
                        return None
                    return float(stop_key.group(1)) * 1000 + float(since.group(1)) - stop_released

                # Only a verified paste counts in the paste figures; a paste
                # that ended otherwise (unchecked, on the clipboard, failed)
                # is reported apart.
                if verified:
                    stop_stages.append(stop.group(2))
                    posted = since_release("keystrokePosted")
                    if posted is not None:
                        release_to_posted.append(posted)
                    release_to_verified.append(since_release("pasteVerified"))
                    (first_verified if i == 0 else later_verified).append(float(verified.group(1)))
                else:
                    other_stages.append(stop.group(2))
                    ended = since_release("pasteUnverified")
                    if ended is not None:
                        release_to_unverified.append(ended)
                try:
                    start = wait_for_log(r"RecordingSessionState: start stages ms (.*)", stop_pressed, 1)
                    start_stages.append(start.group(2))
                except TimeoutError:
                    pass  # an application that does not log its start stages
            time.sleep(0.5)
        if settle:
            wait_for_log(settle, 0, 30)
            time.sleep(1)
        text = log()
        logs.append(text)
        os.killpg(session.pid, signal.SIGTERM)
        try:
            session.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(session.pid, signal.SIGKILL)
            session.wait()
        children.remove(session)
        return text

    rounds = int(os.environ.get("ROUNDS", "0"))
    fresh = os.environ.get("FRESH") == "1"
    if rounds > 0 and fresh:
        # Each start is a new installation's first: its tour shows.
        for _ in range(rounds):
            for state in (f"{home}/.config/Velmora", f"{home}/.local/share/Velmora", f"{home}/.local/state/Velmora"):
                shutil.rmtree(state, ignore_errors=True)
            one_start(dictations, paste_first=os.environ.get("PASTE_FIRST", "1") == "1")
    elif rounds > 0:
        # A first start takes the new installation through its first-use
        # tour; the rounds are the later starts of a person who has used it.
        one_start(1, counted=False, settle=r"UsageGuide: shown")
        # ... and the person has since finished the tour and the usage guide.
        defaults_path = f"{home}/.config/Velmora/defaults.json"
        with open(defaults_path) as f:
            defaults = json.load(f)
        defaults["values"]["longSession.completedCoachmarkFlows"] = \
            "homeActions,liveRecording,modelSetup,recordPreparation,recordingResult"
        defaults["values"]["velmora.usageGuide.v4.introSeen"] = True
        with open(defaults_path, "w") as f:
            json.dump(defaults, f)
        for _ in range(rounds):
            one_start(dictations, paste_first=os.environ.get("PASTE_FIRST", "1") == "1")
    else:
        one_start(dictations)

    def stages(lines):
        table = {}
        for line in lines:
            for name, step, since in re.findall(r"(\w+)=\+(-?[\d.]+)/([\d.]+)", line):
                table.setdefault(name, ([], []))
                table[name][0].append(float(step))
                table[name][1].append(float(since))
        return table

    print(f"{dictations} dictations{f' in each of {rounds} starts' if rounds > 0 else ''} of {app}")
    print(f"key press -> capture ready:   {median_p90(press_to_ready)}")
    print(f"key release -> capture ready: {median_p90(release_to_ready)}")
    print("start stages (step from the stage before / since the start key):")
    for name, (steps, since) in stages(start_stages).items():
        print(f"  {name:22s} step {statistics.median(steps):6.1f}  since key {median_p90(since)}")
    print(f"verified pastes: {len(release_to_verified)} of {len(release_to_ready)} counted dictations")
    print(f"stop key release -> paste posted:   {median_p90(release_to_posted)}")
    print(f"stop key release -> paste verified: {median_p90(release_to_verified)}")
    print("stop stages of the verified pastes (step from the stage before / since the stop key):")
    for name, (steps, since) in stages(stop_stages).items():
        print(f"  {name:22s} step {statistics.median(steps):6.1f}  since key {median_p90(since)}")
    if other_stages:
        print(f"not verified (unchecked, on the clipboard or failed): {len(other_stages)}")
        print(f"  stop key release -> paste ended: {median_p90(release_to_unverified)}")
        for name, (steps, since) in stages(other_stages).items():
            print(f"  {name:22s} step {statistics.median(steps):6.1f}  since key {median_p90(since)}")
    if rounds > 0:
        print(f"{rounds} fresh starts, stop key -> paste verified (the application's own stage time):")
        print(f"  first dictation after start: {median_p90(first_verified)}")
        print(f"  later dictations:            {median_p90(later_verified)}")
    field_lines = sum(len(re.findall(r"AccessibilityWriter: .*status=verified", text)) for text in logs)
    print(f"verified pastes in the writer's log (all starts): {field_lines}")
    if real_model:
        # Bare whisper-cli on the same clip: a process, its model load and
        # the recognition, as a person would run it by hand.
        cli_ms = []
        cli_text = ""
        threads = str(min(4, os.cpu_count() or 4))
        for _ in range(max(1, dictations)):
            started = time.monotonic()
            done = subprocess.run([whisper_programs["whisper-cli"], "-m", real_model, "-f", speech, "-l", "en",
                                   "-t", threads, "-nt", "-np"], env=env, capture_output=True, text=True)
            cli_ms.append((time.monotonic() - started) * 1000)
            cli_text = done.stdout.strip()
        print(f"model {os.path.basename(real_model)}, clip {os.path.basename(clip or 'espeak-ng')}: {SENTENCE!r}")
        print(f"bare whisper-cli, model load included: {median_p90(cli_ms)}; it heard {cli_text!r}")
        if release_to_verified and cli_ms:
            ratio = statistics.median(release_to_verified) / statistics.median(cli_ms)
            print(f"stop key release -> paste verified / bare whisper-cli: {ratio:.2f}x")
finally:
    cleanup()
