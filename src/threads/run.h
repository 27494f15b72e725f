// The kernel runner of the threading library: a window operation's job over
// rows (see frame/run.h), split into bands planned once for the whole call
// and run on the pool. The operations make every choice that depends on the
// size of the work, and ask the hook, before the job, so the bands write
// what one kernel run over the whole region writes. Work of less than a
// band's worth runs on the calling thread.
#pragma once

#include "../frame/run.h"

class PelThreadedRun final : public PelKernelRun {
public:
    // threads: 1 or more, at most kPelMaxThreads.
    explicit PelThreadedRun(int32_t threads) : threads_(threads) {}

    int32_t run(const PelRowJob& job) const override;

private:
    int32_t threads_;
};

// Tests: the least traffic per band, so that small regions split into many
// bands; 0 restores the library's own.
void pelThreadedBandBytesForTesting(double bytes);

// Tests: how the last job this thread ran through a PelThreadedRun was
// split: its bands and the threads (the caller's included) the pool was
// given for them.
struct PelBandSplit {
    int32_t bands;
    int32_t threads;
};
PelBandSplit pelThreadedLastSplitForTesting();
