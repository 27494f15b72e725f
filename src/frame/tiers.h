// Tier tables: each operation keeps its row functions in one constant table,
// a row each {name, tier, keys, function}, in order of preference (widest
// instructions first). The chooser takes the first row whose keys (a factor,
// a step, a block width, a strategy: the table says which) hold the key and
// whose tier this processor runs. The accelerated entries look the choice up
// in a PelTierChoices made once at first use, so a call pays an index, not a
// search (Tuning decisions F1, bench/RESULTS.md); the tests walk the same
// tables, and pelTierReport lists what each table chose on this processor.
// Tables exist on x86-64 only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu.h"

// The instruction-set tiers, each including the ones below it.
enum class PelTier : uint8_t { sse2, ssse3, avx2, avx512bw };

// The tier's name as pelCpuTierName() gives it.
const char* pelTierName(PelTier tier);

// The widest tier the entries choose from: the widest this processor runs
// (sse2 at least on x86-64, and sse2 on other processors, which have no
// tables: their entries decline), or the limit below when it is lower. Fixed
// at first use for the life of the process, so the tables' choices are made
// once.
PelTier pelCpuTier();

// The widest tier this processor runs, whatever the limit.
PelTier pelCpuTopTier();

// Caps the tier the entries choose from at `ceiling`, so that a benchmark
// can time a lower tier's rows through the exports. True when the limit
// holds; false once pelCpuTier() has been fixed at another tier (some entry
// ran first) or when the processor does not run `ceiling`.
bool pelTierLimit(PelTier ceiling);

// The tier named `name` as pelTierName gives it; false for other names.
bool pelTierFromName(const char* name, PelTier* tier);

constexpr int32_t kPelTierKeysUp = INT32_MAX;  // keyMax of rows for every key from keyMin on

template <class Fn>
struct PelTierRow {
    const char* name;
    PelTier tier;
    int32_t keyMin, keyMax;  // the keys the row is made for
    Fn fn;
};

template <class Fn>
struct PelTierTable {
    const char* operation;
    const char* key;  // what the keys count
    // The report lists the keys from keyFirst to keyLast. For tables whose
    // choices are made once (PelTierChoices), keys from keyLast on all choose
    // what keyLast chooses: a row's keyMax is below keyLast or kPelTierKeysUp.
    int32_t keyFirst, keyLast;
    const PelTierRow<Fn>* rows;
    size_t count;

    const PelTierRow<Fn>* begin() const { return rows; }
    const PelTierRow<Fn>* end() const { return rows + count; }
};

// The first row for `key` of a tier no wider than `ceiling`, or null.
template <class Fn>
const PelTierRow<Fn>* pelTierChoose(const PelTierTable<Fn>& table, int32_t key, PelTier ceiling) {
    for (const PelTierRow<Fn>& row : table)
        if (row.keyMin <= key && key <= row.keyMax && row.tier <= ceiling) return &row;
    return nullptr;
}

// Keys beyond a table's choices: at most this many keys from 0.
constexpr int32_t kPelTierMaxKeys = 32;

// A table's choices on a processor of tier `ceiling` for every key, made
// once: a call looks its key up by index (negative keys as 0).
template <class Fn>
class PelTierChoices {
public:
    PelTierChoices(const PelTierTable<Fn>& table, PelTier ceiling) : last_(table.keyLast) {
        for (int32_t k = 0; k <= last_ && k < kPelTierMaxKeys; ++k) {
            const PelTierRow<Fn>* row = pelTierChoose(table, k, ceiling);
            fn_[k] = row ? row->fn : Fn{};
        }
    }

    Fn operator()(int32_t key) const { return fn_[key < 0 ? 0 : key > last_ ? last_ : key]; }

private:
    int32_t last_;
    Fn fn_[kPelTierMaxKeys]{};
};

// One line of the report: the row `operation` chose for `key` (and for all
// keys above it where `andUp`) on this processor; row and tier null where
// none did (the portable kernel runs).
struct PelTierLine {
    const char* operation;
    const char* keyName;
    int32_t key;
    bool andUp;
    const char* row;
    const char* tier;
};

struct PelTierReport {
    static constexpr size_t kMaxLines = 64;
    PelTierLine lines[kMaxLines];
    size_t count;
};

// What every operation's table chose on this processor, key by key (no
// line on processors without tables).
PelTierReport pelTierReport();

// Appends `table`'s choices under `ceiling` to `report`.
template <class Fn>
void pelTierReportTable(const PelTierTable<Fn>& table, PelTier ceiling, PelTierReport* report) {
    for (int32_t k = table.keyFirst; k <= table.keyLast && report->count < PelTierReport::kMaxLines; ++k) {
        const PelTierRow<Fn>* row = pelTierChoose(table, k, ceiling);
        report->lines[report->count++] = PelTierLine{table.operation,
                                                     table.key,
                                                     k,
                                                     k == table.keyLast,
                                                     row ? row->name : nullptr,
                                                     row ? pelTierName(row->tier) : nullptr};
    }
}
