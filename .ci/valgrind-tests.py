#!/usr/bin/env python3
"""Runs CTest's test cases of chosen suites, each under valgrind memcheck.

Every GoogleTest case runs as its own process, as under CTest, with the test's
environment and working directory taken from `ctest --show-only=json-v1`; the
suites' shared private bus (the CTest fixture "dbus") is started first. The
programs the tests start (zu-position) run under memcheck too; the simulator,
the bus daemon and system tools do not. Fails when any case fails, reports an
error, or leaks memory definitely.

usage: valgrind-tests.py BUILD_DIR SUPPRESSIONS JOBS SUITE...
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import time

VALGRIND = [
    "valgrind", "--quiet", "--error-exitcode=1", "--leak-check=full",
    "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite", "--track-fds=no",
    "--trace-children=yes",
    "--trace-children-skip=*/zu-geoclue-sim,*dbus-daemon*,/bin/*,/usr/*,/sbin/*",
]


def load_tests(build_dir):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    return json.loads(listing)["tests"]


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def environment_of(test):
    env = dict(os.environ)
    for entry in properties(test).get("ENVIRONMENT", []):
        name, _, value = entry.partition("=")
        env[name] = value
    # Waits in the tests are bounded for a native run; memcheck is slower.
    env["ZU_TEST_WATCHDOG_SECONDS"] = "600"
    return env


def run_case(test, suppressions):
    command = VALGRIND + ["--suppressions=" + suppressions] + test["command"]
    started = time.monotonic()
    result = subprocess.run(command, cwd=properties(test).get("WORKING_DIRECTORY"),
                            env=environment_of(test), capture_output=True, text=True,
                            timeout=900)
    return test["name"], result.returncode, result.stdout + result.stderr, \
        time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("suppressions")
    parser.add_argument("jobs", type=int)
    parser.add_argument("suites", nargs="+")
    args = parser.parse_args()
    suppressions = os.path.abspath(args.suppressions)
    tests = load_tests(args.build_dir)
    by_name = {t["name"]: t for t in tests}
    chosen = [t for t in tests
              if os.path.basename(t.get("command", [""])[0]) in args.suites]
    suites, jobs = args.suites, args.jobs
    if not chosen:
        print("valgrind: no test cases found for " + " ".join(suites), file=sys.stderr)
        return 1

    bus = by_name.get("bus.start")
    if bus:
        subprocess.run(bus["command"], check=True)
    failed = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(run_case, t, suppressions) for t in chosen]
            for future in concurrent.futures.as_completed(futures):
                name, status, output, seconds = future.result()
                if status == 0 and "[  SKIPPED ]" in output:
                    print(f"valgrind: skipped {name}")
                elif status == 0:
                    print(f"valgrind: ok     {name} ({seconds:.1f} s)")
                else:
                    failed.append(name)
                    print(f"valgrind: FAILED {name} (exit {status})\n{output}")
    finally:
        stop = by_name.get("bus.stop")
        if stop:
            subprocess.run(stop["command"])
    print(f"valgrind: {len(chosen) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
