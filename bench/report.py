#!/usr/bin/env python3
"""Writes the performance report of vexa_tk from one run of vexa_bench.

Reads the benchmark run's JSON output (Google Benchmark, with repetitions)
and, where scripts/bench could make them, perf profiles of the library's side
of each comparison; writes the Markdown report and its chart (an SVG drawn
by gnuplot). Every figure in the report comes from these inputs.
"""

import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import tempfile

TOKEN_TARGET = 1.05  # library time / direct time, at most
VERIFY_TARGET = 1.0  # library throughput / OpenSSL throughput, at least
SOAK_TARGET_KIB = 256  # resident growth after the soak's warm-up, at most
# Soft token throughput / SoftHSM2 throughput through the library, at least.
SOFTHSM2_TARGETS = {"Sign20": 2.0}
SOFTHSM2_TARGET_OTHERS = 1.0

TOKEN_LABELS = {
    "Sign20": "VEXA_Sign, 20 bytes",
    "Sign128": "VEXA_Sign, 128-byte block (raw)",
    "GetPublicKey": "VEXA_GetPublicKey",
    "ReadData956": "VEXA_ReadData, 956 bytes",
    "WriteData956": "VEXA_WriteData, 956 bytes",
    "GenerateRandomBytes32": "VEXA_GenerateRandomBytes, 32 bytes",
    "Encrypt64": "VEXA_Encrypt, 64 bytes",
    "VerifyTokenKey1024": "VEXA_Verify, token's key (1024 bits)",
}
VERIFY_LABELS = {
    "Verify1024": "1024 bits",
    "Verify2048": "2048 bits",
    "VerifyShared1024": "1024 bits, shared library",
    "VerifyShared2048": "2048 bits, shared library",
}
CHART_NAMES = {
    "Sign20": "Sign 20 B",
    "Sign128": "Sign 128 B",
    "GetPublicKey": "GetPublicKey",
    "ReadData956": "ReadData 956 B",
    "WriteData956": "WriteData 956 B",
    "GenerateRandomBytes32": "Random 32 B",
    "Encrypt64": "Encrypt 64 B",
    "VerifyTokenKey1024": "Verify, token key",
    "Verify1024": "Verify 1024",
    "Verify2048": "Verify 2048",
    "VerifyShared1024": "Verify 1024 (.so)",
    "VerifyShared2048": "Verify 2048 (.so)",
}


class Side:
    """The repetitions of one benchmark: seconds per call on both clocks."""

    def __init__(self):
        self.cpu = []
        self.real = []

    def median(self, clock):
        return statistics.median(getattr(self, clock))

    def quartiles(self, clock):
        values = sorted(getattr(self, clock))
        if len(values) < 4:
            return values[0], values[-1]
        q = statistics.quantiles(values, n=4)
        return q[0], q[2]


UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def read_run(path):
    with open(path) as f:
        run = json.load(f)
    pairs = {}
    soak = None
    for bench in run["benchmarks"]:
        if bench.get("run_type") != "iteration" or bench.get("error_occurred"):
            continue
        if bench["run_name"].split("/")[0] == "Soak":
            soak = bench  # one run; its counters are the figures
            continue
        parts = bench["run_name"].split("/")
        if len(parts) < 2:
            continue
        pair, side = parts[0], parts[1]
        scale = UNIT_SECONDS[bench["time_unit"]]
        entry = pairs.setdefault(pair, {}).setdefault(side, Side())
        # A side timed in another process reports that process's CPU time.
        if "other_process_cpu_us" in bench:
            entry.cpu.append(bench["other_process_cpu_us"] * 1e-6)
        else:
            entry.cpu.append(bench["cpu_time"] * scale)
        entry.real.append(bench["real_time"] * scale)
    return run["context"], pairs, soak


def micro(seconds):
    value = seconds * 1e6
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def verdict(ok):
    return "met" if ok else "**missed**"


# ---------------------------------------------------------------- machine


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def os_name():
    try:
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return platform.system()


def memory_total():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    return f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    except OSError:
        pass
    return "unknown"


def machine_rows(context, repetitions, verify_repetitions):
    load = context.get("load_avg", [])
    cpus = context.get("num_cpus", 1)
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB "
        f"(×{cpus // max(c.get('num_sharing', 1), 1)})"
        for c in context.get("caches", []))
    return [
        ("Date of the run", context.get("date", "unknown")),
        ("CPU", f"{cpu_model()}, {context.get('num_cpus')} logical CPUs, "
                f"{context.get('mhz_per_cpu')} MHz nominal"),
        ("Caches", caches or "unknown"),
        ("Memory", memory_total()),
        ("Operating system", f"{os_name()}, kernel {platform.release()}"),
        ("Compiler", f"GCC {context.get('compiler', 'unknown')}, release preset (-O3)"),
        ("OpenSSL", context.get("openssl", "unknown")),
        ("Load average at the start", ", ".join(f"{value:.2f}" for value in load) or "unknown"),
        ("Method", f"Google Benchmark; every token benchmark repeated {repetitions} times, "
                   f"every verifier benchmark {verify_repetitions} times (shorter runs), all "
                   "in one random order; the medians are compared"),
    ]


# ---------------------------------------------------------------- profiles


def profile_rows(path):
    """(percent, dso, symbol) of a perf data file, self time."""
    try:
        out = subprocess.run(
            ["perf", "report", "-i", path, "--stdio", "--no-children", "-q",
             "--sort", "dso,symbol"],
            capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return []
    rows = []
    for line in out.splitlines():
        match = re.match(r"\s*([0-9.]+)%\s+(\S+)\s+\[[.k]\]\s+(.*\S)", line)
        if match:
            # Written to a pipe, perf adds empty source columns ("-").
            symbol = re.sub(r"(\s+-)+$", "", match.group(3))
            rows.append((float(match.group(1)), match.group(2), symbol))
    return rows


def part_of(dso, symbol):
    if dso == "vexa_bench":
        if symbol.startswith("vexa::") and not symbol.startswith("vexa::bench::"):
            return "library"
        if symbol in ("malloc", "free", "calloc", "realloc") or symbol.startswith("__libc_"):
            return "C library"
        return "benchmark"
    if dso.startswith("norvalep11v211"):
        return "soft token"
    if dso.startswith("libcrypto"):
        return "OpenSSL"
    if dso.startswith("[kernel"):
        return "kernel"
    if dso.startswith("libc.") or dso.startswith("ld-linux"):
        return "C library"
    if dso.startswith("libstdc++"):
        return "C++ library"
    return "benchmark"


PARTS = ["library", "soft token", "OpenSSL", "kernel", "C library", "C++ library", "benchmark"]


def shares(rows):
    totals = {part: 0.0 for part in PARTS}
    for percent, dso, symbol in rows:
        totals[part_of(dso, symbol)] += percent
    return totals


def short_symbol(symbol):
    symbol = symbol.replace("(anonymous namespace)::", "")
    symbol = re.sub(r"\(.*", "", symbol)
    symbol = symbol.replace("vexa::verifier::", "")
    symbol = symbol.replace("unsigned long", "u64").replace("unsigned int", "u32")
    symbol = re.sub(r"std::integral_constant<u64, (\d+)ul>", r"Fixed<\1>", symbol)
    return symbol


# ---------------------------------------------------------------- chart


def write_chart(pairs, token_names, verify_names, chart, clock):
    with tempfile.TemporaryDirectory() as work:
        token_data = os.path.join(work, "token.dat")
        verify_data = os.path.join(work, "verify.dat")
        with open(token_data, "w") as f:
            for name in token_names:
                sides = pairs[name]
                softhsm2 = (f'{1 / sides["softhsm2"].median(clock):.6g}' if "softhsm2" in sides
                            else "NaN")
                reference = "direct" if "direct" in sides else "openssl"
                f.write(f'"{CHART_NAMES[name]}" {1 / sides["vexa"].median(clock):.6g} '
                        f'{1 / sides[reference].median(clock):.6g} {softhsm2}\n')
        with open(verify_data, "w") as f:
            for name in verify_names:
                sides = pairs[name]
                f.write(f'"{CHART_NAMES[name]}" {1 / sides["vexa"].median(clock):.6g} '
                        f'{1 / sides["openssl"].median(clock):.6g}\n')
        script = f"""
set terminal svg size 960,900 dynamic noenhanced font "sans,12" background rgb "white"
set output "{chart}"
set multiplot layout 2,1 title "vexa_tk throughput: medians of one run of vexa_bench ({clock} time)"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics
set key top left
set xtics rotate by -20 nomirror
set ylabel "calls per second (log scale)"
set logscale y
set title "Token operations: the library on the soft token, the same PKCS#11 calls made directly, the library on SoftHSM2"
plot "{token_data}" using 2:xtic(1) title "vexa_tk" lc rgb "#2b6cb0", \\
     "" using 3 title "direct PKCS#11 calls (+ OpenSSL for Verify)" lc rgb "#a0aec0", \\
     "" using 4 title "vexa_tk on SoftHSM2" lc rgb "#38a169"
unset logscale y
set key top right
set xtics norotate
set ylabel "verifications per second"
set yrange [0:*]
set title "VEXA_Verify with a caller's key against OpenSSL's raw RSA public operation"
plot "{verify_data}" using 2:xtic(1) title "vexa_tk" lc rgb "#2b6cb0", \\
     "" using 3 title "OpenSSL (EVP_PKEY_verify_recover)" lc rgb "#dd6b20"
unset multiplot
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)


# ---------------------------------------------------------------- report


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--json", required=True)
    parser.add_argument("--profiles", default="")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--chart", required=True)
    args = parser.parse_args()

    context, pairs, soak = read_run(args.json)
    token_names = [name for name in TOKEN_LABELS if name in pairs]
    verify_names = [name for name in VERIFY_LABELS if name in pairs]
    repetitions = max((len(side.cpu) for name in token_names for side in pairs[name].values()),
                      default=0)
    verify_repetitions = max(
        (len(side.cpu) for name in verify_names for side in pairs[name].values()), default=0)
    clock = "cpu"

    lines = []
    add = lines.append
    add("# Performance")
    add("")
    add("Written by `scripts/bench` from one run of the benchmark program `vexa_bench` "
        "(`bench/`); every figure below comes from that run. Run the command again to "
        "measure another machine.")
    add("")
    add("## Machine")
    add("")
    add("| | |")
    add("|---|---|")
    for key, value in machine_rows(context, repetitions, verify_repetitions):
        add(f"| {key} | {value} |")
    add("")
    add(f"![Throughput of vexa_tk and its references]({os.path.basename(args.chart)})")
    add("")

    # Token operations.
    add("## Token operations: what the library adds to the token")
    add("")
    add("Each export against the same PKCS#11 calls (same session procedure, same templates, "
        "same order) made directly through the module's function list, on the same soft token "
        "and store. Before a pair is timed the program checks, with the soft token's call "
        "journal (switched on for that check only), that both sides make exactly the same "
        "calls. The figure is the ratio of the "
        "medians, library over direct, on the process's CPU time (which includes the soft "
        "token's work, done in the process); the wall-clock ratio, which adds the waits for "
        "the disk and for the processor, is shown beside it. On a machine that other work "
        "shares, those waits make the wall-clock ratio far noisier than the CPU-time one.")
    add("")
    add(f"| Operation | vexa_tk, µs per call | direct, µs per call | ratio (CPU) | "
        f"ratio (wall) | target ≤ {TOKEN_TARGET} |")
    add("|---|---:|---:|---:|---:|---|")
    token_ratios = {}
    for name in token_names:
        if name == "VerifyTokenKey1024":
            continue  # in the verifier's table
        sides = pairs[name]
        vexa, direct = sides["vexa"], sides["direct"]
        ratio = vexa.median("cpu") / direct.median("cpu")
        wall = vexa.median("real") / direct.median("real")
        token_ratios[name] = ratio
        add(f"| {TOKEN_LABELS[name]} | {micro(vexa.median('cpu'))} | {micro(direct.median('cpu'))} "
            f"| {ratio:.3f} | {wall:.3f} | {verdict(ratio <= TOKEN_TARGET)} |")
    add("")

    # SoftHSM2.
    add("## The soft token against SoftHSM2, through the library")
    add("")
    softhsm2_names = [name for name in token_names if "softhsm2" in pairs[name]]
    softhsm2_ratios = {}
    if not softhsm2_names:
        add("SoftHSM2 was not measured in this run (Debian package softhsm2 missing at build "
            "time, or its set-up failed).")
    else:
        add("The same export with the same arguments, so the same PKCS#11 call sequence (for "
            "`VEXA_Sign`: open a session, log in with the cached PIN, find the key, sign, log "
            "out, close), on the soft token and on SoftHSM2, in the same run and the same "
            "random order. The library binds one module per process, so SoftHSM2's side runs "
            "in a second process of the benchmark program, bound to SoftHSM2 under the "
            "module's file name, which times its calls itself (`bench/softhsm2.h`); its token "
            "holds a 1024-bit key pair and the 956-byte record, as the soft token's does. The "
            "figure is throughput, soft token over SoftHSM2, on the wall clock (what a caller "
            "waits for, disk writes included) and on the CPU time of the process that made "
            "the calls. SoftHSM2 has no session-key cipher, so `VEXA_Encrypt` is not "
            "compared. Where the soft token's time goes is in the profiles below: where the "
            "wall clock is far above the CPU time, the calls wait for the store's syncs.")
        add("")
        add("| Operation | soft token, µs per call (wall) | SoftHSM2, µs per call (wall) | "
            "throughput ratio (wall) | throughput ratio (CPU) | target |")
        add("|---|---:|---:|---:|---:|---|")
        for name in softhsm2_names:
            sides = pairs[name]
            mine, theirs = sides["vexa"], sides["softhsm2"]
            ratio = theirs.median("real") / mine.median("real")
            cpu = theirs.median("cpu") / mine.median("cpu")
            target = SOFTHSM2_TARGETS.get(name, SOFTHSM2_TARGET_OTHERS)
            softhsm2_ratios[name] = (ratio, target)
            add(f"| {TOKEN_LABELS[name]} | {micro(mine.median('real'))} | "
                f"{micro(theirs.median('real'))} | {ratio:.3f} | {cpu:.3f} | "
                f"≥ {target:g}: {verdict(ratio >= target)} |")
    add("")

    # Verifier.
    add("## VEXA_Verify against OpenSSL")
    add("")
    add("VEXA_Verify with a caller's PublicKeyRecord against OpenSSL's raw RSA public operation "
        "(`EVP_PKEY_verify_recover` without padding, its context made once outside the timed "
        "loop) on the same key (exponent 65537) and value; both results are compared before "
        "timing. With the token's key, VEXA_Verify reads the key from the token itself; the "
        "reference reads it with the same PKCS#11 calls, builds an OpenSSL key of it and "
        "applies it. The rows \"shared library\" call the export of `libvexa_tk_dll.so`, "
        "loaded with `dlopen` and found with `dlsym`, as an application does; the others the "
        "same code built into the benchmark program. Each row has its own OpenSSL side, all "
        "in the same random order. The figure is throughput, library over OpenSSL.")
    add("")
    add(f"| Key | vexa_tk, µs per call | OpenSSL, µs per call | throughput ratio (CPU) | "
        f"throughput ratio (wall) | target ≥ {VERIFY_TARGET} |")
    add("|---|---:|---:|---:|---:|---|")
    verify_ratios = {}
    for name in verify_names + [n for n in ["VerifyTokenKey1024"] if n in pairs]:
        sides = pairs[name]
        vexa, openssl = sides["vexa"], sides["openssl"]
        ratio = openssl.median("cpu") / vexa.median("cpu")
        wall = openssl.median("real") / vexa.median("real")
        verify_ratios[name] = ratio
        label = VERIFY_LABELS.get(name, TOKEN_LABELS.get(name))
        add(f"| {label} | {micro(vexa.median('cpu'))} | {micro(openssl.median('cpu'))} | "
            f"{ratio:.3f} | {wall:.3f} | {verdict(ratio >= VERIFY_TARGET)} |")
    add("")

    # Memory.
    add("## Memory")
    add("")
    memory = {key[len("memory."):]: value for key, value in context.items()
              if key.startswith("memory.")}

    def figure(key, unit=""):
        value = memory.get(key)
        return f"{value}{unit}" if value is not None else "not measured"

    add("| What | Figure |")
    add("|---|---|")
    for bits in ("1024", "2048"):
        add(f"| Heap blocks per VEXA_Verify call, caller's record, {bits} bits | "
            f"{figure(f'verify{bits}.heap_blocks_per_call')} "
            f"({figure(f'verify{bits}.heap_bytes_per_call', ' bytes')}) |")
    if "verify_token_key.heap_blocks_per_call" in memory:
        total = int(memory["verify_token_key.heap_blocks_per_call"])
        token = int(memory.get("token_key_read_direct.heap_blocks_per_call", 0))
        add(f"| Heap blocks per VEXA_Verify call, token's key | {total}, of which the same key "
            f"read made directly takes {token}: {total - token} for the library |")
    for bits in ("1024", "2048"):
        add(f"| Peak stack of VEXA_Verify, caller's record, {bits} bits | "
            f"{figure(f'verify{bits}.peak_stack_bytes', ' bytes')} |")
    add(f"| Peak stack of VEXA_Verify, token's key (soft token's calls included) | "
        f"{figure('verify_token_key.peak_stack_bytes', ' bytes')} |")
    add(f"| Resident size added by loading libvexa_tk_dll.so (dlopen) | "
        f"{figure('resident.library_loaded_kib', ' KiB')} |")
    add(f"| … then by VEXA_Initialize on the soft token (module, OpenSSL, store) | "
        f"{figure('resident.initialized_kib', ' KiB')} |")
    add(f"| … then by the first VEXA_Verify (its code paged in, heap and stack) | "
        f"{figure('resident.first_verify_kib', ' KiB')} |")
    add("")
    add("Heap blocks are counted by the benchmark program's own `malloc`, which every part of "
        "the process goes through. The peak stack is read from a thread whose stack was "
        "painted with a pattern before the call (less what an idle thread uses). Resident "
        "sizes are read from `/proc/self/statm` in a fresh process; the kernel pages in code "
        "a few pages at a time around each touched page, so they are upper bounds for the "
        "code actually run.")
    add("")

    # Soak.
    add("## Soak: resident size over 100,000 operations")
    add("")
    soak_growth = None
    if soak is None:
        add("The soak run (`Soak`) did not run or failed in this run.")
    else:
        soak_growth = soak["resident_growth_kib"]
        peak = soak["resident_peak_growth_kib"]
        add(f"{int(soak['operations']):,} token operations through the library on the soft "
            "token in one process, in a fixed round of 20: a signature (`VEXA_Sign`, 20 bytes) "
            "and a public-key read (`VEXA_GetPublicKey`), one login each, a 956-byte "
            "`VEXA_WriteData`, and 17 cheap calls (`VEXA_ReadData`, "
            "`VEXA_GenerateRandomBytes`, `VEXA_Encrypt`). The resident size is read from "
            f"`/proc/self/statm` after a warm-up of {int(soak['warm_up']):,} operations, "
            "every 1,000 operations after it, and at the end; the soft token's call journal "
            "is off, as in a product.")
        add("")
        add(f"| What | Figure | target ≤ {SOAK_TARGET_KIB} KiB |")
        add("|---|---:|---|")
        add(f"| Resident size after the warm-up | {soak['resident_after_warm_up_kib']:,.0f} KiB "
            "| |")
        add(f"| Growth from the warm-up to the end | {soak_growth:,.0f} KiB | "
            f"{verdict(soak_growth <= SOAK_TARGET_KIB)} |")
        add(f"| Largest growth seen on the way | {peak:,.0f} KiB | "
            f"{verdict(peak <= SOAK_TARGET_KIB)} |")
        add(f"| Time of the run (wall clock, most of it the store's syncs) | "
            f"{soak['real_time'] * UNIT_SECONDS[soak['time_unit']]:,.0f} s | |")
    add("")

    # Profiles.
    profiles = {}
    if args.profiles and os.path.isdir(args.profiles):
        for name in list(pairs):
            path = os.path.join(args.profiles, f"{name}.data")
            if os.path.exists(path):
                rows = profile_rows(path)
                if rows:
                    profiles[name] = rows
    add("## Where the time goes")
    add("")
    if not profiles:
        add("perf could not profile on this machine; no profile in this run.")
        add("")
    for name in verify_names:
        if name not in profiles:
            continue
        add(f"### VEXA_Verify, {VERIFY_LABELS[name]}: self time by function (perf)")
        add("")
        add("| Share | Function |")
        add("|---:|---|")
        merged = {}
        for percent, dso, symbol in profiles[name]:
            key = short_symbol(symbol) if dso == "vexa_bench" else f"{symbol} ({dso})"
            merged[key] = merged.get(key, 0.0) + percent
        for key, percent in sorted(merged.items(), key=lambda item: -item[1])[:10]:
            add(f"| {percent:.1f} % | `{key}` |")
        add("")
    if any(name in profiles for name in verify_names):
        add("`SqrSweep` is the Montgomery squaring (sixteen of them for the exponent 65537), "
            "`MulSweep` the one multiplication by the base, `ReduceSweep` the way out of "
            "Montgomery form (`Fixed<N>`: the straight-line code of N 64-bit limbs) and "
            "`BnDivMod` the base's way in: one long division per call, since "
            "nothing that depends on the key is kept from one call to the next. The rest is the "
            "key's DER encoding and decoding (its heap blocks), the conversions between bytes "
            "and numbers, and the clearing and wiping of the temporaries.")
        add("")
    token_profiled = [name for name in TOKEN_LABELS if name in profiles]
    if token_profiled:
        add("### Token operations: share of each part of the process in the library's side (perf)")
        add("")
        add("| Operation | " + " | ".join(PARTS) + " |")
        add("|---|" + "---:|" * len(PARTS))
        for name in token_profiled:
            totals = shares(profiles[name])
            add(f"| {TOKEN_LABELS[name]} | " +
                " | ".join(f"{totals[part]:.1f} %" for part in PARTS) + " |")
        add("")
        add("\"library\" is vexa_tk's own code (built into the benchmark program from its core); "
            "\"soft token\" the module; \"kernel\" mostly the soft token's file work (the look "
            "at its store's identity on every call that reaches the token, the lock of the calls "
            "that may change it, the rewrite and sync on changes); \"OpenSSL\" the soft "
            "token's cryptography: the RSA operation with the key it keeps loaded, random "
            "bytes, the keyed digest of the PIN at a login it recalls.")
        add("")

    # Targets.
    add("## Targets")
    add("")
    missed_token = [TOKEN_LABELS[n] for n, r in token_ratios.items() if r > TOKEN_TARGET]
    missed_verify = [VERIFY_LABELS.get(n, TOKEN_LABELS.get(n)) for n, r in verify_ratios.items()
                     if r < VERIFY_TARGET]
    add(f"- Token operations, library over direct at most {TOKEN_TARGET}: "
        + ("met by every operation." if not missed_token
           else "missed by " + ", ".join(missed_token) + "."))
    add(f"- VEXA_Verify at least OpenSSL's throughput: "
        + ("met at every size." if not missed_verify
           else "missed for " + ", ".join(missed_verify) + "."))
    if softhsm2_ratios:
        missed = [TOKEN_LABELS[n] for n, (r, t) in softhsm2_ratios.items() if r < t]
        add("- The soft token against SoftHSM2 through the library (VEXA_Sign, 20 bytes, at "
            "least 2× its throughput, every other operation at least 1×): "
            + ("met by every operation." if not missed
               else "missed by " + ", ".join(missed) + "."))
    if soak_growth is not None:
        add(f"- Resident size flat within {SOAK_TARGET_KIB} KiB over the soak after its warm-up: "
            + ("met" if max(soak_growth, soak["resident_peak_growth_kib"]) <= SOAK_TARGET_KIB
               else "missed") + f" ({soak_growth:,.0f} KiB).")
    add("")

    with open(args.markdown, "w") as f:
        f.write("\n".join(lines))
    write_chart(pairs, token_names, verify_names, os.path.abspath(args.chart), clock)


if __name__ == "__main__":
    main()
