// zempelc demo [--runs N] [DIR]: the arguments of the demo (demo.cpp).
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "demo.h"

namespace cli {

// Turns the demo's arguments into one call of runDemo: a help request is answered first, then at
// most one directory and the run count are read, and runDemo's result is returned as the command's
// own.
const char kDemoHelp[] =
    "usage: zempelc demo [--runs N] [DIR]\n"
    "\n"
    "Makes a test chart in memory (fine lines, checkerboards, rings, ramps, gradients, a zone plate),\n"
    "runs every operation on it with several factor pairs, writes the chart, each result and a\n"
    "contact sheet of them all to DIR (default zempelc-demo/, created if missing), and prints a\n"
    "table of each call's geometry, time and throughput, then the files written.\n"
    "\n"
    "  --runs N   time each call over exactly N runs (default: as many as fit in 25 ms, at least 3)\n";

int runDemoCommand(const CommandArgs& args) {
    const Arguments a("demo", args, {{"--runs", nullptr, true}});
    if (a.help()) {
        std::fputs(kDemoHelp, stdout);
        return 0;
    }
    a.expectCount(0, 1, "at most one DIR");
    // 0 lies below the smallest accepted count, so it can only mean that --runs was left out;
    // runDemo then times by duration.
    const int32_t runs = a.integer("--runs", 1, 1000000, 0);
    return runDemo(a.positional().empty() ? "zempelc-demo/" : a.positional()[0], runs);
}

}  // namespace cli
