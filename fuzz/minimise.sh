#!/usr/bin/env bash
# Shrinks a target's committed corpus to at most MAX inputs (default 40) that
# together keep as much of the coverage as possible: the inputs of
# fuzz/corpus/<target> and of the working corpus build/fuzz/corpus/<target>
# (what run.sh found) are merged, and inputs are then taken greedily, each
# adding the most coverage features not yet covered. Inputs named finding-*
# (the fuzzers' findings, kept as regressions) always stay.
#   bash fuzz/minimise.sh transpose_window 40
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
max=${2:-40}
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/merged" "build/fuzz/corpus/$target"
./build/fuzz/fuzz/fuzz_"$target" -merge=1 -merge_control_file="$work/control" "$work/merged" \
  "fuzz/corpus/$target" "build/fuzz/corpus/$target" >/dev/null 2>&1
python3 - "$work/control" "$max" "fuzz/corpus/$target" <<'EOF'
import hashlib, os, shutil, sys
control, limit, corpus = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(control).read().split("\n")
count = int(lines[0])
files = lines[2:2 + count]
features = {}
for line in lines[2 + count:]:
    if line.startswith("FT "):
        parts = line.split()
        features[int(parts[1])] = set(parts[2:])
keep = [i for i, f in enumerate(files) if os.path.basename(f).startswith("finding-")]
covered = set().union(*(features.get(i, set()) for i in keep)) if keep else set()
chosen = list(keep)
candidates = [i for i in features if i not in keep]
while len(chosen) < limit and candidates:
    best = max(candidates, key=lambda i: (len(features[i] - covered), -os.path.getsize(files[i])))
    gain = features[best] - covered
    if not gain:
        break
    covered |= gain
    chosen.append(best)
    candidates.remove(best)
total = set().union(*features.values()) if features else set()
data = {i: open(files[i], "rb").read() for i in chosen}
for name in os.listdir(corpus):
    if not name.startswith("finding-"):
        os.remove(os.path.join(corpus, name))
for i in chosen:
    if not os.path.basename(files[i]).startswith("finding-"):
        name = hashlib.sha1(data[i]).hexdigest()
        open(os.path.join(corpus, name), "wb").write(data[i])
print(f"{corpus}: {len(chosen)} inputs keep {len(covered)} of {len(total)} features")
EOF
