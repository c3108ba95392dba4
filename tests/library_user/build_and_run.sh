# Sourced by the install and package tests. library_users builds library_user.c against the
# installed library twice, through `pkg-config --cflags --libs tracetext` and through a CMake
# project's find_package(tracetext), and runs each on a recording: what it writes must be the
# converter's text of the same recording, and the library it loads the one installed.
# The caller sets PKG_CONFIG_PATH, CMAKE_PREFIX_PATH and LD_LIBRARY_PATH as its installation needs,
# and CFLAGS (which CMake takes too) where the library was built with flags its users need.
# Usage: library_users WORK RECORDING EXPECTED_TEXT VERSION LIBDIR
library_user_source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

library_users() {
  local work=$1 recording=$2 expected=$3 version=$4 libdir=$5
  local major=${4%%.*} found
  mkdir -p "$work"
  [ "$(pkg-config --modversion tracetext)" = "$version" ] ||
    { echo "pkg-config finds tracetext $(pkg-config --modversion tracetext), not $version" >&2; exit 1; }
  # shellcheck disable=SC2046,SC2086 # the flags are words
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror ${CFLAGS:-} -o "$work/by-pkg-config" \
    "$library_user_source/library_user.c" $(pkg-config --cflags --libs tracetext)
  library_user_runs "$work/by-pkg-config" "$@"

  cmake -S "$library_user_source" -B "$work/cmake" -DTRACETEXT_WANTED="$major.0" \
    >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; echo "find_package(tracetext) failed" >&2; exit 1; }
  found=$(sed -n 's/^tracetext_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
  [ "$found" = "$libdir/cmake/tracetext" ] || { echo "find_package found $found" >&2; exit 1; }
  cmake --build "$work/cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
  library_user_runs "$work/cmake/library_user" "$@"
  # Another major version has another SONAME: the package refuses to stand for it.
  if cmake -S "$library_user_source" -B "$work/cmake-next" -DTRACETEXT_WANTED="$((major + 1)).0" \
    >"$work/next.log" 2>&1; then
    echo "find_package(tracetext $((major + 1)).0) took $version" >&2
    exit 1
  fi
}

# Runs the program built, as library_users was called.
library_user_runs() { # PROGRAM WORK RECORDING EXPECTED_TEXT VERSION LIBDIR
  local program=$1 work=$2 recording=$3 expected=$4 version=$5 libdir=$6 said loaded
  loaded=$(ldd "$program" | awk '$1 == "libtracetext.so.1" { print $3 }')
  [ -n "$loaded" ] && [ "$loaded" -ef "$libdir/libtracetext.so.1" ] ||
    { echo "${program##*/} loads \"$loaded\", not $libdir/libtracetext.so.1" >&2; exit 1; }
  rm -f "$work/samples.txt"
  said=$(cd "$work" && "$program" "$recording" samples.txt) || { echo "${program##*/} failed" >&2; exit 1; }
  [ "$said" = "tracetext $version, $(wc -l <"$expected") samples" ] ||
    { echo "${program##*/} said: $said" >&2; exit 1; }
  cmp "$expected" "$work/samples.txt" || { echo "${program##*/} read other samples" >&2; exit 1; }
}
