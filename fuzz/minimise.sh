#!/usr/bin/env bash
# Shrinks a target's committed corpus to at most MAX inputs (default 40) that
# together keep as much of the coverage as possible. The inputs of
# fuzz/corpus/<target> and of the working corpus build/fuzz/corpus/<target>
# (what run.sh found) are each measured alone, then taken greedily: first
# each adding the most code edges not yet covered, then, while there is room,
# the most of libFuzzer's finer features. Inputs named finding-* (the
# fuzzers' findings, kept as regressions) always stay.
#   bash fuzz/minimise.sh transpose_window 40
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
max=${2:-40}
source fuzz/clang.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "build/fuzz/corpus/$target"
# A merge records only what an input adds to those run before it in the same
# process, so each input gets a merge of its own: its features (FT) and code
# edges (COV).
n=0
for f in fuzz/corpus/"$target"/* build/fuzz/corpus/"$target"/*; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  mkdir -p "$work/in$n" "$work/out$n"
  cp "$f" "$work/in$n/"
  ./build/fuzz/fuzz/fuzz_"$target" -merge=1 -merge_control_file="$work/control$n" "$work/out$n" "$work/in$n" \
    >/dev/null 2>&1 || true
done
python3 - "$work" "$n" "$max" "fuzz/corpus/$target" <<'PY'
import hashlib, os, sys
work, n, limit, corpus = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
inputs = {}  # content -> (name, features, edges)
for k in range(1, n + 1):
    path = os.path.join(work, f"control{k}")
    if not os.path.exists(path):
        continue
    name = os.listdir(os.path.join(work, f"in{k}"))[0]
    data = open(os.path.join(work, f"in{k}", name), "rb").read()
    sets = {"FT": set(), "COV": set()}
    for line in open(path).read().split("\n"):
        parts = line.split()
        if len(parts) >= 2 and parts[0] in sets:
            sets[parts[0]] |= set(parts[2:])
    if data not in inputs or name.startswith("finding-"):
        inputs[data] = (name, sets["FT"], sets["COV"])
items = [(data,) + rest for data, rest in inputs.items()]  # (data, name, features, edges)
chosen = [i for i, item in enumerate(items) if item[1].startswith("finding-")]
for column in (3, 2):  # code edges first, then the finer features
    covered = set().union(*(items[i][column] for i in chosen)) if chosen else set()
    candidates = [i for i in range(len(items)) if i not in chosen]
    while len(chosen) < limit and candidates:
        best = max(candidates, key=lambda i: (len(items[i][column] - covered), -len(items[i][0])))
        gain = items[best][column] - covered
        if not gain:
            break
        covered |= gain
        chosen.append(best)
        candidates.remove(best)
edges = set().union(*(items[i][3] for i in chosen)) if chosen else set()
total = set().union(*(item[3] for item in items)) if items else set()
for name in os.listdir(corpus):
    if not name.startswith("finding-"):
        os.remove(os.path.join(corpus, name))
for i in chosen:
    data, name = items[i][0], items[i][1]
    if not name.startswith("finding-"):
        name = hashlib.sha1(data).hexdigest()
    open(os.path.join(corpus, name), "wb").write(data)
print(f"{corpus}: {len(chosen)} inputs keep {len(edges)} of {len(total)} edges")
PY
