#!/usr/bin/env python3
"""Runs the benchmarks that compare the engine with a peer, one after another in
one run (each benchmark lets both sides take turns itself), and prints the
table of ratios: the engine over its peer, lower is faster.

    bench/compare.py [BUILD_DIR]      (default build/rel; build the bench target first)

A row whose peer is missing on this machine says so. This is a measurement,
not a test: it fails nothing.
"""
import json
import os
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/rel"


def run(program, bench_filter):
    """The counters of each benchmark of one program, by name."""
    path = os.path.join(BUILD, program)
    if not os.access(path, os.X_OK):
        print(f"{program}: not built in {BUILD}", file=sys.stderr)
        return {}
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        out_path = out.name
    try:
        subprocess.run([path, f"--benchmark_filter={bench_filter}", f"--benchmark_out={out_path}",
                        "--benchmark_out_format=json"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False)
        with open(out_path, encoding="utf-8") as f:
            text = f.read()
        data = json.loads(text) if text.strip() else {"benchmarks": []}
    except (OSError, ValueError) as e:
        print(f"{program}: {e}", file=sys.stderr)
        return {}
    finally:
        os.unlink(out_path)
    return {b["name"].split("/")[0]: b for b in data.get("benchmarks", [])}


def get(results, name, counter):
    value = results.get(name, {}).get(counter)
    return value if isinstance(value, (int, float)) and value > 0 else None


def main():
    vm = run("bench_vm", "BM_Fib30|BM_StringBuild|BM_ScriptCallTable")
    js = run("bench_json", ".")
    physics = run("bench_physics", "BM_PhysicsPile")
    startup = run("bench_startup", "BM_StartupVsRead")
    draw = run("bench_draw_path", "^Sprites/|^DrawPath/")
    memory = run("bench_draw_path", "^InstanceMemory/")
    strings = run("bench_js_strings", ".")
    idle = run("bench_idle", "^Idle/")

    rows = []

    def ratio(work, peer, value, goal):
        rows.append((work, peer, f"{value:.2f}x" if value else "no peer / not run", goal))

    headless = get(idle, "Idle", "idle_headless")
    love_idle = get(idle, "Idle", "x_love_idle")
    rows.append(("idle at 60 fps, headless, title room", "LOVE's empty loop",
                 (f"{headless * 100:.1f}% of a core" if headless else "not run") +
                 (f" ({love_idle:.2f}x)" if love_idle else " (no peer)"), "<= 1% of a core"))
    ratio("idle at 60 fps in a window (Xvfb), title room", "plain SDL2 still 1280x720 frame",
          get(idle, "Idle", "x_sdl_title"), "<= 1.0x")
    ratio("idle at 60 fps in a window (Xvfb), level room", "plain SDL2 still 1280x720 frame",
          get(idle, "Idle", "x_sdl_level"), "<= 1.0x")
    ratio("script calls through script_execute", "Lua 5.4", get(vm, "BM_ScriptCallTable", "x_lua"), "<= 0.9x")
    ratio("fib(30)", "LuaJIT -joff", get(vm, "BM_Fib30", "x_luajit_joff"), "<= 1.0x")
    ratio("string build", "Lua 5.4", get(vm, "BM_StringBuild", "x_lua"), "<= 0.3x")
    ratio("JSON decode of a 1 MB document", "json-c", get(js, "BM_JsonDecode1MB", "x_jsonc"), "<= 1.3x")
    ratio("JSON encode of the same", "json-c", get(js, "BM_JsonEncode1MB", "x_jsonc"), "-")
    ratio("a 1,000-box physics pile", "plain Box2D 2.4.1, the same scene", get(physics, "BM_PhysicsPile", "x_box2d"),
          "<= 1.05x")
    ratio("the same pile", "LOVE's physics (its own Box2D)", get(physics, "BM_PhysicsPile", "x_love"), "-")
    ratio("start-up to the main loop, processor time", "cat of the data file",
          get(startup, "BM_StartupVsRead", "x_read"), "<= 1.2x")
    ratio("bytes per instance, 10,000 instances", "LOVE", get(memory, "InstanceMemory", "x_love_bytes"), "<= 1.0x")
    for name, work in (("BM_RegExpTest", "RegExp test, 1,000 lines"),
                       ("BM_RegExpExecGroups", "RegExp exec with two groups, 1,000 lines"),
                       ("BM_RegExpReplaceAll", "replace(/\\d+/g) of 16 KB"),
                       ("BM_RegExpSplit", "split(/\\s*,\\s*/) of 16 KB"),
                       ("BM_RegExpMatchAll", "match(/[a-z]+\\d+/gi) of 16 KB"),
                       ("BM_RegExpSearchMiss", "search of 16 KB, no match")):
        ratio(work, "PCRE2", get(strings, name, "x_pcre2"), "-")
    for name, work in (("BM_StringIndexOf", "String indexOf, 1 KB"),
                       ("BM_StringSubstring", "String substring"),
                       ("BM_StringUpperCase", "String toUpperCase, 1 KB"),
                       ("BM_StringLowerCase", "String toLowerCase, 1 KB"),
                       ("BM_StringSplit", "String split(\",\"), 1 KB"),
                       ("BM_StringReplaceText", "String replace of a text, 1 KB"),
                       ("BM_StringCharCodeAt", "String charCodeAt")):
        ratio(work, "Lua 5.4 string library", get(strings, name, "x_lua"), "-")
    sdl = get(draw, "Sprites", "x_sdl_opaque")  # SDL2's time over ours
    ratio("opaque sprites, software device", "SDL2 software, opaque texture", 1 / sdl if sdl else None, "<= 0.5x")

    print("| work | peer | ratio | goal |")
    print("|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
