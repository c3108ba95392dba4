#!/usr/bin/env bash
# A csv output as a spreadsheet opens it: LibreOffice Calc, headless, makes an xlsx of it under a
# German and an English locale, and openpyxl reads every cell back as the number the text holds,
# the header as text and not one row more or less. The README's filter options are the ones run.
# Usage: spreadsheet_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$(cd "$1" && pwd)
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
cli=$build/src/cli/tracetext-cli
gen=$build/bench/tracetext-gen
for program in "$cli" "$gen"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done
python=/usr/bin/python3
if ! command -v soffice >/dev/null || ! "$python" -c "import openpyxl" 2>/dev/null; then
  # Under CI=true a missing tool fails: there the set-up installs every one.
  [ "${CI:-}" = true ] && { echo "FAIL: soffice or openpyxl is missing, and CI installs them"; exit 1; }
  echo "SKIP: LibreOffice Calc (soffice) or python3-openpyxl is not installed"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# Scales and offsets that change often, so that millivolts have decimals and reach 10^10.
"$gen" --records --seed=4 40000 rec.rmd

# LOCALE CSV XLSX [FILTER]: LibreOffice under LOCALE, with a fresh profile each run, makes XLSX.
calc() {
  local locale=$1 csv=$2 xlsx=$3 filter=${4:-}
  rm -rf out
  LC_ALL=$locale soffice "-env:UserInstallation=file://$tmp/profile-$RANDOM$RANDOM" --headless \
    ${filter:+"--infilter=$filter"} --convert-to xlsx --outdir out "$csv" >calc.log 2>&1 ||
    { cat calc.log; exit 1; }
  mv "out/${csv%.csv}.xlsx" "$xlsx"
}

# CSV XLSX: every cell of XLSX is what CSV says, a number under the header.
same() {
  "$python" - "$1" "$2" <<'EOF'
import sys, openpyxl
csv, xlsx = sys.argv[1:]
text = open(csv, newline='').read()
assert text.endswith('\r\n') and '\n' not in text.replace('\r\n', ''), 'CR LF lines'
lines = text.split('\r\n')[:-1]
sep = ';' if ';' in lines[0] else ','
decimal = ',' if sep == ';' else '.'
rows = list(openpyxl.load_workbook(xlsx, read_only=True).active.iter_rows(values_only=True))
assert len(rows) == len(lines), (len(rows), len(lines))
assert list(rows[0]) == lines[0].split(sep), (rows[0], lines[0])
for n, (line, row) in enumerate(zip(lines[1:], rows[1:]), 2):
    fields = line.split(sep)
    assert len(row) == len(fields), (n, row, line)
    for field, cell in zip(fields, row):
        assert type(cell) in (int, float), (n, field, cell)
        assert cell == float(field.replace(decimal, '.')), (n, field, cell)
print(csv, len(rows), 'rows')
EOF
}

options=(-q -t csv --index --rate=44.1k)
LC_ALL=de_DE.UTF-8 "$cli" "${options[@]}" -o de.csv rec.rmd
LC_ALL=en_US.UTF-8 "$cli" "${options[@]}" -o en.csv rec.rmd
head -c 22 de.csv | grep -q '^index;t\[s\];A\[mV\];B' || { echo "de.csv: $(head -1 de.csv)"; exit 1; }
head -c 22 en.csv | grep -q '^index,t\[s\],A\[mV\],B' || { echo "en.csv: $(head -1 en.csv)"; exit 1; }

# As the user's own locale has it: LibreOffice reads numbers by its locale's language.
calc de_DE.UTF-8 de.csv de-own.xlsx "CSV:59,34,76,1"
same de.csv de-own.xlsx
calc en_US.UTF-8 en.csv en-own.xlsx
same en.csv en-own.xlsx
# The README's filters, which name the language and so hold under any locale.
filter() {
  grep -o "infilter=\"CSV:$1[^\"]*\"" "$readme" | head -1 | sed 's/^infilter="//; s/"$//'
}
comma=$(filter 59) point=$(filter 44)
[ -n "$comma" ] && [ -n "$point" ] || { echo "the README has no filters"; exit 1; }
calc C.UTF-8 de.csv de-named.xlsx "$comma"
same de.csv de-named.xlsx
calc de_DE.UTF-8 en.csv en-named.xlsx "$point"
same en.csv en-named.xlsx
# Reduced rows too, under German separators given explicitly.
LC_ALL=C "$cli" -q -t csv -d , -s semicolon --reduce=50 --rate=3 -o rows.csv rec.rmd
calc C.UTF-8 rows.csv rows.xlsx "$comma"
same rows.csv rows.xlsx
echo ok
