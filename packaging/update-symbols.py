#!/usr/bin/env python3
"""Writes debian/libzu5.symbols from a package build, in C++ form.

    packaging/update-symbols.py PACKAGE_BUILD_DIR

PACKAGE_BUILD_DIR is the source copy that dpkg-buildpackage built (./run
package leaves it in build-deb/ARCH/src). dpkg-gensymbols lists the exported
symbols of the three libraries against the committed file: a symbol already
there keeps the version that introduced it, a new one gets the project's
version. Symbols are written demangled, "(c++)", so that the file holds for
every architecture. A symbol that is gone is reported: removing one breaks
the ABI and needs a new SONAME, not a new symbols file.
"""
import pathlib
import re
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    source = pathlib.Path(__file__).resolve().parent.parent
    symbols = source / "debian" / "libzu5.symbols"
    package = build / "debian" / "libzu5"
    libraries = sorted(package.glob("usr/lib/*/zu5/lib/libzu*.so.5"))
    if not libraries:
        sys.exit(f"update-symbols: no libraries in {package}; build the packages first")
    version = subprocess.run(
        ["dpkg-parsechangelog", "-l", str(source / "debian" / "changelog"), "-S", "Version"],
        check=True, capture_output=True, text=True).stdout.strip().rsplit("-", 1)[0]

    with tempfile.NamedTemporaryFile("r", suffix=".symbols") as output:
        command = ["dpkg-gensymbols", "-q", "-c0", "-plibzu5", f"-P{package}", f"-v{version}",
                   f"-O{output.name}"]
        if symbols.exists():
            command.append(f"-I{symbols}")
        command += [f"-e{library}" for library in libraries]
        subprocess.run(command, check=True, cwd=source)
        generated = output.read()

    entries = [re.match(r"^ (_Z\S+)@(\S+) (\S+)$", line) for line in generated.splitlines()]
    mangled = [entry.group(1) for entry in entries if entry]
    demangled = iter(subprocess.run(["c++filt"], input="\n".join(mangled) + "\n", check=True,
                                    capture_output=True, text=True).stdout.splitlines())
    lines = []
    for line, entry in zip(generated.splitlines(), entries):
        if line.startswith("#MISSING:"):
            print(f"update-symbols: gone (an ABI break): {line}", file=sys.stderr)
        elif entry:
            lines.append(f' (c++)"{next(demangled)}@{entry.group(2)}" {entry.group(3)}')
        else:
            lines.append(line)
    # Sorted within each library, so that a refresh shows only what changed;
    # each library names the development package that its users build with.
    sections = []
    for line in lines:
        if line.startswith(" ") and sections:
            sections[-1][1].append(line)
        elif line.startswith("*") and sections:
            sections[-1][0].append(line)
        else:
            sections.append(([line], []))
    text = ""
    for header, entries in sections:
        if not any(meta.startswith("* Build-Depends-Package:") for meta in header):
            header.append("* Build-Depends-Package: libzu5-dev")
        text += "".join(line + "\n" for line in header + sorted(entries))
    symbols.write_text(text)
    print(f"update-symbols: wrote {symbols}")


if __name__ == "__main__":
    main()
