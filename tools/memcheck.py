#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Runs the programs of a kovix build under valgrind memcheck, one per processor.

    tools/memcheck.py SOURCE-DIR BUILD-DIR START-TIME

Called by tools/memcheck, which builds and writes CTest's list of tests to
BUILD-DIR/tests.json (ctest --show-only=json-v1). Every test that is one of
the build's programs, and every example, runs under valgrind. Fails on any
valgrind error, on a test whose program is missing, and when no test program
is found at all.
"""
import json, os, re, subprocess, sys, tempfile, time
from concurrent.futures import ThreadPoolExecutor

root, build, start = sys.argv[1], sys.argv[2], int(sys.argv[3])
logs = os.path.join(build, "memcheck")
os.makedirs(logs, exist_ok=True)

# Paths compared as resolved, so that a clone under a symlinked folder still
# finds its own programs.
real_build = os.path.realpath(build) + os.sep

def is_program(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF" and os.path.realpath(path).startswith(real_build)
    except OSError:
        return False

# A test is left to CTest only when it runs an interpreter, a script or a
# compiler (compile checks, install consumers run through env); every other
# test must be one of the build's programs, or it is missing here.
interpreters = {"sh", "bash", "cmake", "ctest", "python3", "env",
                "cc", "c++", "gcc", "g++", "clang", "clang++", "gfortran"}
def is_script(command):
    return os.path.basename(command[0]) in interpreters or command[0].endswith(".sh")

def labels(test):
    for prop in test.get("properties", []):
        if prop.get("name") == "LABELS":
            return prop.get("value") or []
    return []

runs, skipped, missing, alone = [], 0, [], set()
for test in json.load(open(os.path.join(build, "tests.json")))["tests"]:
    command = test.get("command") or []
    if command and is_program(command[0]):
        runs.append((test["name"], command))
        if "fresh_process" in labels(test):
            alone.add(test["name"])
    elif command and is_script(command):
        skipped += 1
    else:
        missing.append(test["name"])
test_programs = len(runs)
if missing or test_programs == 0:
    for name in missing:
        print(f"memcheck: {name}: not a program of {build}, not run")
    print(f"memcheck: FAILED: {test_programs} test programs found, "
          f"{test_programs + len(missing)} expected")
    sys.exit(1)
# The tests that CTest runs as one GoogleTest program with a filter each run
# here as one process of that program with all their filters: valgrind's
# start-up (some two seconds a process) would otherwise cost more than the
# tests themselves. Any other difference in the command keeps a test apart,
# and so does the label fresh_process (tests of what a process does first).
def gtest_filter(command):
    filters = [a for a in command[1:] if a.startswith("--gtest_filter=")]
    return filters[0] if len(filters) == 1 else None

groups = {}
for name, command in runs:
    f = gtest_filter(command)
    key = (command[0],) + tuple(a for a in command[1:] if a != f) if f and name not in alone else (name,)
    groups.setdefault(key, []).append((name, command))
runs = []
for members in groups.values():
    name, command = members[0]
    if len(members) > 1:
        f = gtest_filter(command)
        name = os.path.basename(command[0]) + f" ({len(members)} tests)"
        command = [command[0], "--gtest_filter=" + ":".join(gtest_filter(c)[len("--gtest_filter="):]
                                                         for _, c in members)] + \
                  [a for a in command[1:] if a != f]
    runs.append((len(members), name, command))
# The largest first, so that the last to finish is a short one.
runs = [(name, command) for _, name, command in sorted(runs, key=lambda r: -r[0])]

examples = os.path.join(build, "examples")
if os.path.isdir(examples):
    for name in sorted(os.listdir(examples)):
        path = os.path.join(examples, name)
        if name.startswith("example_") and os.access(path, os.X_OK) and is_program(path):
            runs.append((name, [path]))

def check(run):
    name, command = run
    log = os.path.join(logs, re.sub(r"[^A-Za-z0-9_.-]", "_", name) + ".valgrind")
    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run(
            ["valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
             "--errors-for-leak-kinds=definite", "--track-origins=yes", "--error-exitcode=99",
             "--suppressions=" + os.path.join(root, "tools", "valgrind.supp"),
             "--num-callers=40", "--log-file=" + log] + command,
            cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = open(log).read()
    errors = re.findall(r"ERROR SUMMARY: (\d+) errors", text)
    bad = result.returncode != 0 or not errors or errors[-1] != "0"
    if bad:
        with open(log + ".out", "wb") as f:
            f.write(result.stdout)
    return name, bad, result.returncode, errors[-1] if errors else "?", log

# The processors this process may run on (taskset), not all of the machine.
with ThreadPoolExecutor(max(2, len(os.sched_getaffinity(0)))) as pool:
    results = list(pool.map(check, runs))
failed = [r for r in results if r[1]]
for name, _, code, errors, log in failed:
    print(f"memcheck: {name}: exit {code}, {errors} valgrind errors (see {log})")
elapsed = int(time.time()) - start
if failed:
    print(f"memcheck: FAILED: {len(failed)} of {len(results)} programs ({elapsed}s)")
    sys.exit(1)
print(f"memcheck: {len(results)} valgrind runs of {test_programs} tests and the examples clean "
      f"(no invalid access, no definite leak; {skipped} script tests left to CTest), {elapsed}s")
