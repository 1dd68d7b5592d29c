// The reference JavaScript Fluent implementation doing the work of l10n_bench:
// @fluent/syntax parses the real-world resource, @fluent/bundle formats messages.
// Prints one JSON object: nanoseconds per operation, best of five timed runs.
"use strict";
const fs = require("fs");
const path = require("path");

const [depsDir, geckoPath, englishPath] = process.argv.slice(2);
const modules = path.join(depsDir, "node_modules");
const { parse } = require(path.join(modules, "@fluent/syntax"));
const { FluentBundle, FluentResource } = require(path.join(modules, "@fluent/bundle"));

function nanosecondsPerOperation(operation) {
  const runFor = (ms) => {
    let count = 0;
    const start = process.hrtime.bigint();
    const end = start + BigInt(ms) * 1000000n;
    let now = start;
    while (now < end) {
      for (let i = 0; i < 16; i++) operation();
      count += 16;
      now = process.hrtime.bigint();
    }
    return Number(now - start) / count;
  };
  runFor(500); // warm-up: let the JIT settle
  let best = Infinity;
  for (let run = 0; run < 5; run++) best = Math.min(best, runFor(400));
  return best;
}

const gecko = fs.readFileSync(geckoPath, "utf8");
const bundle = new FluentBundle("en", { useIsolating: false });
const errors = bundle.addResource(new FluentResource(fs.readFileSync(englishPath, "utf8")));
if (errors.length) throw new Error("resource errors: " + errors.join("; "));

function formatter(id, args) {
  return () => {
    const formatErrors = [];
    const message = bundle.getMessage(id);
    const text = bundle.formatPattern(message.value, args, formatErrors);
    if (formatErrors.length) throw new Error(id + ": " + formatErrors.join("; "));
    return text;
  };
}

const result = {
  parse: nanosecondsPerOperation(() => parse(gecko, { withSpans: false })),
  format_text_args: nanosecondsPerOperation(
    formatter("chat-global", { player: "Ann", message: "Good game, everyone!" })),
  format_number_args: nanosecondsPerOperation(
    formatter("main-reconnecting-as-attempt", { username: "Ann", attempt: 3 })),
  format_plural: nanosecondsPerOperation(
    formatter("main-buffer-info", { name: "Chat", status: "", count: 5 })),
};
process.stdout.write(JSON.stringify(result) + "\n");
