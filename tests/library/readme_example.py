"""The C example of the README's library section, as written.

extract README OUT.c: writes the section's C program (its block that starts with #include).
run README PROGRAM GEN: in a scratch folder with the quick start's rec.rmd, runs PROGRAM with
the arguments of each "./first ..." block of the section and compares what it says (standard
output and standard error) with the block that follows it.
"""
import subprocess
import sys
import tempfile

SECTION = "## The library"


def blocks(readme):
    """The indented blocks of the library section, each a list of lines."""
    text = open(readme, encoding="utf-8").read()
    start = text.index("\n" + SECTION + "\n")
    end = text.index("\n## ", start + 1)
    found, block = [], None
    for line in text[start:end].split("\n"):
        if line.startswith("    ") or (block is not None and not line.strip()):
            if block is None:
                block = []
            block.append(line[4:])
        elif block is not None:
            found.append(block)
            block = None
    if block is not None:
        found.append(block)
    for b in found:
        while b and not b[-1].strip():
            b.pop()
    return found


def extract(readme, out):
    programs = [b for b in blocks(readme) if b[0].startswith("#include")]
    if len(programs) != 1:
        sys.exit("the library section has %d C programs, not one" % len(programs))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(programs[0]) + "\n")


def run(readme, program, gen):
    found = blocks(readme)
    runs = [(b[0].split()[1:], found[i + 1]) for i, b in enumerate(found[:-1])
            if b[0].startswith("./first ")]
    if len(runs) < 2:
        sys.exit("the library section shows %d runs of ./first, not two or more" % len(runs))
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([gen, "--signal", "400000", "rec.rmd"], cwd=tmp, check=True)
        for args, shown in runs:
            done = subprocess.run([program, *args], cwd=tmp, capture_output=True, text=True)
            said = (done.stdout + done.stderr).rstrip("\n").split("\n")
            if said != shown:
                sys.exit("FAIL: ./first %s says\n%s\nnot as the README shows\n%s"
                         % (" ".join(args), "\n".join(said), "\n".join(shown)))
            if done.returncode != (1 if done.stderr else 0):
                sys.exit("FAIL: ./first %s exits %d" % (" ".join(args), done.returncode))
    print("readme example: %d runs as the README shows" % len(runs))


if sys.argv[1] == "extract":
    extract(*sys.argv[2:4])
else:
    run(*sys.argv[2:5])
