#!/usr/bin/env python3
"""A table of the interface stalls the watchdog noted (CORVANTA_STALL_LOG lines, or the
end-to-end suite's report, build/e2e-stalls.jsonl): one row per kind of stall, by the
handler and the longest thing that ran inside it, with how often, the longest and the
median time, and the tests it was seen in.

    tools/stall_report.py build/e2e-stalls.jsonl [--min-ms 50]
"""

import argparse
import collections
import json
import re
import statistics


def shorten(what):
    """The readable part of a handler's label: lambdas by the function they were written in."""
    what = re.sub(r"wxEventFunctorFunctor<wxEventTypeTag<(\w+)>, ", r"\1 handler ", what)
    what = re.sub(r"std::function<[^>]*>", "", what)
    what = re.sub(r"\(\) const", "", what)
    what = re.sub(r"::\{lambda\([^)]*\)#(\d+)\}", r" lambda \1", what)
    what = re.sub(r"\([^()]*\)", "", what)  # argument lists
    return re.sub(r"\s+", " ", what).strip()


def cause(stall):
    inside = stall.get("inside") or []
    return shorten(inside[0]["what"]) if inside else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("report")
    parser.add_argument("--min-ms", type=float, default=0.0)
    args = parser.parse_args()
    groups = collections.OrderedDict()
    with open(args.report) as source:
        for line in source:
            line = line.strip()
            if not line:
                continue
            stall = json.loads(line)
            if stall["ms"] < args.min_ms:
                continue
            key = (shorten(stall["what"]), cause(stall))
            groups.setdefault(key, []).append(stall)
    rows = sorted(groups.items(), key=lambda item: -max(s["ms"] for s in item[1]))
    total = sum(len(stalls) for _, stalls in rows)
    print("%d stalls of %d kinds" % (total, len(rows)))
    print("| count | longest ms | median ms | handler | longest inside | tests |")
    print("|---|---|---|---|---|---|")
    for (what, inside), stalls in rows:
        times = [s["ms"] for s in stalls]
        tests = sorted({s.get("test", "?").split(".")[-1] for s in stalls})
        print("| %d | %.0f | %.0f | %s | %s | %s |" % (len(stalls), max(times), statistics.median(times), what,
                                                      inside, ", ".join(tests[:3]) + (" …" if len(tests) > 3 else "")))


if __name__ == "__main__":
    main()
