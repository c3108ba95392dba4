#!/usr/bin/env bash
# The README's examples run as written after its quick start: the quick start's PATH line names
# the folders the programs are built in, and every indented block that is a command a user types
# runs, in README order, in one scratch folder, with the built programs on that PATH. A block is
# run when its first word is a program the README calls by name (or an assignment such as
# n=$(...)), or as Python when it starts with an import; a synopsis (a first line with
# "[OPTION]"-like words), the set-up scripts, the window and the Windows section's blocks are not.
# The Python section's blocks that are not commands are the cells of one notebook: each runs
# with the cells before it, with PYTHONPATH as its one PYTHONPATH line sets it.
# A file the examples write that docs/ holds too (the pictures) must be the same bytes.
# Usage: readme_test.sh SOURCE_DIR BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
src=$1 build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# One file per block to run, numbered in README order (.sh or .py); the PATH line's folders.
/usr/bin/python3 - "$src/README.md" "$tmp/blocks" "$tmp/path" "$tmp/pythonpath" <<'PY'
import os, re, sys
readme, out, path_file, pythonpath_file = sys.argv[1:]
os.makedirs(out)
commands = {"tracetext-cli", "tracetext-gen", "python3", "sox", "soffice", "libreoffice",
            "ls", "cat", "head", "tail", "wc", "cmp", "diff", "printf", "echo", "for"}
synopsis = re.compile(r"\s\[[-A-Z]")
section, blocks, block, prev_blank = "", [], None, True
for line in open(readme, encoding="utf-8").read().split("\n"):
    if block is not None and (line.startswith("    ") or not line.strip()):
        block.append(line[4:])
        continue
    if block is not None:
        blocks.append((section, block))
        block = None
    if line.startswith("## "):
        section = line[3:]
    elif line.startswith("    ") and prev_blank:
        block = [line[4:]]
    prev_blank = not line.strip()
if block is not None:
    blocks.append((section, block))
paths, pythonpaths, cells, n = [], [], [], 0
for section, lines in blocks:
    while lines and not lines[-1].strip():
        lines.pop()
    text = "\n".join(lines) + "\n"
    first = lines[0]
    word = first.split()[0]
    if word == "export" and first.startswith('export PATH="'):
        paths.append(first)
        continue
    if word == "export" and first.startswith('export PYTHONPATH="'):
        pythonpaths.append(first)
        continue
    if section.startswith("Windows") or synopsis.search(first):
        kind = None
    elif section == "Python" and word not in commands:
        cells.append(text)
        text = "".join(cells)
        kind = "py"
    elif re.match(r"(import|from) \w", first):
        kind = "py"
    elif word in commands or re.match(r"[A-Za-z_]\w*=", word):
        kind = "sh"
    else:
        kind = None
    if kind is None:
        print("not run:", first)
        continue
    n += 1
    with open(os.path.join(out, "%03d.%s" % (n, kind)), "w", encoding="utf-8") as f:
        f.write(text)
if len(paths) != 1:
    sys.exit("the README has %d PATH lines, not one" % len(paths))
m = re.fullmatch(r'export PATH="((?:\$PWD/build/[^:"]+:)+)\$PATH"', paths[0])
if not m:
    sys.exit("the PATH line is not $PWD/build/...:$PATH: " + paths[0])
open(path_file, "w").write(m.group(1) + "\n")
if len(pythonpaths) != 1:
    sys.exit("the README has %d PYTHONPATH lines, not one" % len(pythonpaths))
m = re.fullmatch(r'export PYTHONPATH="\$PWD/build/([^:"]+)"', pythonpaths[0])
if not m:
    sys.exit("the PYTHONPATH line is not $PWD/build/...: " + pythonpaths[0])
open(pythonpath_file, "w").write(m.group(1) + "\n")
PY

# The PATH line's folders, in this build: each must hold one of the programs the README calls.
IFS=: read -ra dirs <"$tmp/path"
path=
for d in "${dirs[@]}"; do
  d=${d/#\$PWD\/build/$build}
  [ -d "$d" ] || fail "the PATH line names ${d#"$build"/}, which is not in the build"
  path+="$d:"
done
export PATH="$path/usr/bin:/bin" LC_ALL=C
# The PYTHONPATH line's folder, in this build: the built package is there.
PYTHONPATH="$build/$(cat "$tmp/pythonpath")"
[ -f "$PYTHONPATH/tracetext/__init__.py" ] || fail "the PYTHONPATH line names no built package"
# matplotlib's caches in the scratch folder, not in the user's home.
export PYTHONPATH MPLCONFIGDIR="$tmp/matplotlib" PYTHONDONTWRITEBYTECODE=1
for program in tracetext-cli tracetext-gen; do
  where=$(command -v "$program") || fail "$program is not on the quick start's PATH"
  [ "${where#"$build"/}" != "$where" ] || fail "$program on that PATH is $where, not the build's"
done

# Python loads a sanitized build's library only after the sanitizers' runtimes.
python=(python3)
if grep -qx 'TRACETEXT_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  python=(env "LD_PRELOAD=$("$compiler" -print-file-name=libasan.so) $("$compiler" -print-file-name=libubsan.so)"
    ASAN_OPTIONS=detect_leaks=0 python3)
fi

mkdir "$tmp/run"
count=0
for block in "$tmp"/blocks/*; do
  if [[ $block == *.py ]]; then
    runner=("${python[@]}" "$block")
  else
    word=$(head -n 1 "$block" | cut -d ' ' -f 1)
    if ! [[ $word == *=* ]] && ! command -v "$word" >/dev/null; then
      # Under CI=true a missing tool fails: there the set-up installs every one.
      [ "${CI:-}" = true ] && fail "$word is missing, and CI installs it"
      echo "SKIP: $word is not installed"
      exit 77
    fi
    runner=(bash -euo pipefail "$block")
  fi
  status=0
  (cd "$tmp/run" && timeout 120 "${runner[@]}") >"$tmp/log" 2>&1 || status=$?
  [ "$status" = 0 ] || { cat "$block" "$tmp/log"; fail "this README example exits $status"; }
  count=$((count + 1))
done

# What the README shows of the examples is what they make.
shown=0
for f in "$src"/docs/*; do
  name=$(basename "$f")
  [ -e "$tmp/run/$name" ] || continue
  cmp "$f" "$tmp/run/$name" || fail "docs/$name is not what the README's example makes"
  shown=$((shown + 1))
done
echo "readme: $count examples ran as written, $shown of them shown in docs/ as made"
