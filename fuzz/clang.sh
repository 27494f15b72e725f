# Sourced by the fuzz scripts: configures and builds the fuzz preset with
# clang, or with the newest versioned clang-N where no plain `clang` is on
# PATH (Debian installs clang-14 and the like without the plain name).
cc=clang cxx=clang++
if ! command -v clang >/dev/null; then
  for v in 20 19 18 17 16 15 14; do
    if command -v "clang-$v" >/dev/null && command -v "clang++-$v" >/dev/null; then
      cc=clang-$v cxx=clang++-$v
      break
    fi
  done
fi
cmake --preset fuzz -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null && cmake --build --preset fuzz >/dev/null
