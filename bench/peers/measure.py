#!/usr/bin/env python3
"""Times our effects and their LV2 peers as whole processes and prints the comparison.

Every job renders the same stereo file in 512-frame blocks and writes its output. A job's figure
is its process's CPU time (user + system, from wait4) per stereo frame, the best of all rounds,
less its host's pass-through (the same host moving the audio through no real work). The jobs
run in turn within each round, so a change in the machine's load touches every job alike.
"""

import argparse
import os
import subprocess
import sys
import tempfile

LSP_LIMITER = "http://lsp-plug.in/plugins/lv2/limiter_stereo"
CALF_FILTER = "http://calf.sourceforge.net/plugins/Filter"
UNITY = "http://gareus.org/oss/lv2/balance"  # at its defaults: unity gain, no delay

# (name, effect, qsd-render options); the first is the pass-through.
OURS = [
    ("pass-through", None, []),
    ("PX9", "PX9", []),
    ("PX9 HQ", "PX9", ["--set", "HQMode=On"]),
    ("Dorrel", "Dorrel", []),
    ("Dorrel HQ", "Dorrel", ["--set", "HQMode=On"]),
    ("Okrel", "Okrel", []),
    ("Okrel HQ", "Okrel", ["--set", "HQMode=On"]),
    ("Ambrin", "Ambrin", []),
    ("NW4", "NW4", []),
    ("Fennic", "Fennic", []),
]

# (ours, peer description, goal as the largest ratio ours/peer)
PAIRS = [
    ("Okrel", "LSP limiter stereo, no oversampling", 3.0),
    ("Okrel HQ", "LSP limiter stereo, full x4 oversampling", 2.5),
    ("Dorrel", "calf Filter + LSP limiter stereo", 2.5),
    ("Dorrel HQ", "calf Filter + LSP limiter stereo, full x4", 2.5),
]


def peer_chains(oversampling):
    limiter = ["--plugin", LSP_LIMITER]
    limiter_x4 = limiter + ["--set", "ovs=%d" % oversampling]
    return [
        ("pass-through", []),
        (PAIRS[0][1], limiter),
        (PAIRS[1][1], limiter_x4),
        (PAIRS[2][1], ["--plugin", CALF_FILTER] + limiter),
        (PAIRS[3][1], ["--plugin", CALF_FILTER] + limiter_x4),
        # For reference beside the bare host's pass-through: a plug-in that leaves the audio as it is.
        ("unity", ["--plugin", UNITY]),
    ]


def cpu_seconds(command):
    """Runs command to its end and returns its user + system CPU seconds."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    message = process.stderr.read().decode(errors="replace").strip()
    process.stderr.close()
    if process.returncode != 0:
        sys.exit("measure.py: %s failed (%d): %s" % (" ".join(command), process.returncode, message))
    return usage.ru_utime + usage.ru_stime


def stereo_frames(path):
    """Frames and rate of a stereo WAV file, from its chunks."""
    with open(path, "rb") as f:
        header = f.read(12)
        if header[:4] != b"RIFF" or header[8:12] != b"WAVE":
            sys.exit("measure.py: %s is not a WAV file" % path)
        channels = bits = rate = None
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                sys.exit("measure.py: %s has no data chunk" % path)
            size = int.from_bytes(chunk[4:], "little")
            if chunk[:4] == b"fmt ":
                fmt = f.read(size)
                channels = int.from_bytes(fmt[2:4], "little")
                rate = int.from_bytes(fmt[4:8], "little")
                bits = int.from_bytes(fmt[14:16], "little")
                f.seek(size % 2, 1)
            elif chunk[:4] == b"data":
                if channels != 2:
                    sys.exit("measure.py: %s is not stereo" % path)
                return size // (channels * bits // 8), rate
            else:
                f.seek(size + size % 2, 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", required=True, help="qsd-render")
    parser.add_argument("--host", required=True, help="qsd-lv2-host")
    parser.add_argument("--pass-effect", required=True, help="the bundle that passes audio through")
    parser.add_argument("--input", required=True, help="stereo WAV file")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--lsp-oversampling", type=int, default=16, help="LSP limiter 'ovs' for the x4 rows")
    args = parser.parse_args()

    frames, rate = stereo_frames(args.input)
    load_before = open("/proc/loadavg").read().split()[:3]
    with tempfile.TemporaryDirectory(prefix="qsd-peers-") as scratch:
        output = os.path.join(scratch, "out.wav")
        jobs = []
        for name, effect, options in OURS:
            command = [args.render, effect or args.pass_effect, args.input, output, "--quiet"] + options
            jobs.append((("ours", name), command))
        for name, chain in peer_chains(args.lsp_oversampling):
            jobs.append((("peer", name), [args.host, args.input, output] + chain))

        best = {}
        for round_number in range(args.rounds):
            print("round %d of %d" % (round_number + 1, args.rounds), file=sys.stderr)
            for key, command in jobs:
                seconds = cpu_seconds(command)
                best[key] = min(best.get(key, seconds), seconds)
    load_after = open("/proc/loadavg").read().split()[:3]

    def ns(seconds):
        return seconds * 1e9 / frames

    passes = {side: ns(best[(side, "pass-through")]) for side in ("ours", "peer")}
    net = {key: ns(seconds) - passes[key[0]] for key, seconds in best.items()}

    print("Whole-process CPU (user + system) per stereo frame, best of %d interleaved rounds;" % args.rounds)
    print("%d stereo frames at %d Hz, 512-frame blocks; load %s before, %s after."
          % (frames, rate, " ".join(load_before), " ".join(load_after)))
    print("Pass-through: qsd-render %.1f ns/frame (test effect), qsd-lv2-host %.1f ns/frame (no plug-in);"
          % (passes["ours"], passes["peer"]))
    print("every figure below has its host's pass-through taken off.")
    print()
    print("| ours | ns/frame | peer | ns/frame | ratio | goal |")
    print("|---|---:|---|---:|---:|---:|")
    for ours, peer, goal in PAIRS:
        a, b = net[("ours", ours)], net[("peer", peer)]
        ratio = "%.2fx" % (a / b) if b > 0 else "n/a"
        print("| %s | %.1f | %s | %.1f | %s | <= %gx |" % (ours, a, peer, b, ratio, goal))
    print()
    others = [name for name, _, _ in OURS[1:] if name not in {p[0] for p in PAIRS}]
    print("Our other effects (ns/frame): " + ", ".join("%s %.1f" % (n, net[("ours", n)]) for n in others))
    print("An LV2 plug-in at unity (x42 balance, defaults): %.1f ns/frame above the bare host" % net[("peer", "unity")])


if __name__ == "__main__":
    main()
