#!/usr/bin/env python3
"""CPU time and memory of a 60 s recording of a PulseAudio monitor, next to parecord recording
the same source at the same time.

bench/audio_capture.sh runs it under the test services, which provide the server and the null sink.
Needs a build: build/velmora-invoke, or the driver named by VELMORA_INVOKE (use an optimised
build for a fair comparison). Not part of the tests.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INVOKE = os.environ.get("VELMORA_INVOKE", os.path.join(ROOT, "build", "velmora-invoke"))
SECONDS = int(sys.argv[1]) if len(sys.argv) > 1 else 60
SOURCE = "test_sink.monitor"


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def wait_usage(proc):
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    if subprocess.run(["pactl", "info"], capture_output=True).returncode != 0:
        sys.exit("No PulseAudio server; run under scripts/with-test-services.sh")
    work = tempfile.mkdtemp(prefix="velmora-bench-")
    try:
        noise = os.path.join(work, "noise.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", noise, "synth", str(SECONDS + 15),
                        "whitenoise", "vol", "0.3"], check=True)
        player = subprocess.Popen(["paplay", "-d", "test_sink", noise])
        time.sleep(0.5)

        ours_file = os.path.join(work, "ours.wav")
        settings = {"sample_rate": 44100, "channels": 2, "format": "wav"}
        script = (f"start_system_audio_recording {json.dumps({'outputPath': ours_file, 'settings': settings})}\n"
                  f"sleep {SECONDS * 1000}\nstop_system_audio_recording {{}}\n")
        env = dict(os.environ, HOME=work)
        ours = subprocess.Popen([INVOKE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=env, text=True)
        ours.stdin.write(script)
        ours.stdin.close()
        reference_file = os.path.join(work, "parecord.wav")
        reference = subprocess.Popen(["parecord", "-d", SOURCE, "--file-format=wav", reference_file])

        samples = []
        started = time.monotonic()
        while time.monotonic() - started < SECONDS:
            time.sleep(5)
            samples.append(rss_kib(ours.pid))
        reference.send_signal(signal.SIGINT)
        ref_cpu, ref_rss = wait_usage(reference)
        answers = ours.stdout.read()
        our_cpu, our_rss = wait_usage(ours)
        player.terminate()
        player.wait()

        print(f"recording of {SOURCE}, {SECONDS} s")
        print(f"  velmora-invoke: cpu {our_cpu:.3f} s, peak rss {our_rss} KiB, file {os.path.getsize(ours_file)} bytes")
        print(f"  parecord:       cpu {ref_cpu:.3f} s, peak rss {ref_rss} KiB, file {os.path.getsize(reference_file)} bytes")
        print(f"  cpu ratio (target <= 1.5): {our_cpu / ref_cpu:.2f}" if ref_cpu > 0 else "  parecord used no cpu")
        ratio = f"{our_cpu / ref_cpu:.2f}" if ref_cpu > 0 else "-"
        print(f"RESULT|capture CPU, {SECONDS} s recording|{our_cpu:.2f} s|parecord {ref_cpu:.2f} s|{ratio}|<= 1.5")
        # The driver's own start-up (worker pool, command table), measured alone, is not recording work.
        idle = subprocess.Popen([INVOKE], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env, text=True)
        idle.stdin.write("is_system_audio_recording {}\n")
        idle.stdin.close()
        idle_cpu, _ = wait_usage(idle)
        if ref_cpu > 0:
            print(f"  cpu ratio without the driver's start-up ({idle_cpu:.3f} s): {(our_cpu - idle_cpu) / ref_cpu:.2f}")
        print(f"  velmora rss every 5 s (KiB): {samples}")
        if "ERR" in answers:
            print("  driver answered an error:", answers.strip())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
