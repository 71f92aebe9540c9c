#!/usr/bin/env python3
"""Writes debian/libzu5.symbols from package builds of several architectures.

    packaging/update-symbols.py PACKAGE_BUILD_DIR...

Each PACKAGE_BUILD_DIR is a source copy that dpkg-buildpackage built (./run
package leaves it in build-deb/ARCH/src); ./run abi --update gives a 64-bit
one (the machine's) and a 32-bit one (armhf). The exported symbols of the
three libraries are written demangled, "(c++)". A demangled signature holds
for every architecture with the same type sizes, but not across them: int64_t
is long on a 64-bit architecture and long long on a 32-bit one, size_t and
ssize_t likewise. So a symbol that every build has is written untagged, one
that only the builds of one word size have gets "arch-bits=64" or
"arch-bits=32" (and one that only some architectures of a word size have,
"arch=..."). A symbol already listed keeps the version that introduced it, a
new one gets the project's version. A listed symbol that a build of its
architectures lacks is reported: removing one breaks the ABI and needs a new
SONAME, not a new symbols file.
"""
import pathlib
import re
import subprocess
import sys
import tempfile

ENTRY = re.compile(r'^ \((c\+\+)(?:\|([^)]*))?\)"(.*)" (\S+)$')


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def architecture_of(build):
    """The Debian architecture of a build, from debhelper's build tree obj-GNU_TYPE."""
    trees = sorted(build.glob("obj-*"))
    if len(trees) != 1:
        sys.exit(f"update-symbols: no single obj-* build tree in {build}")
    return run(["dpkg-architecture", f"-t{trees[0].name[4:]}", "-qDEB_HOST_ARCH"]).strip()


def exported(package, architecture, libraries):
    """{soname: {demangled name: count}} of one build, from dpkg-gensymbols."""
    with tempfile.NamedTemporaryFile("r", suffix=".symbols") as output:
        run(["dpkg-gensymbols", "-q", "-c0", "-plibzu5", f"-P{package}", f"-a{architecture}",
             "-v0", f"-O{output.name}"] + [f"-e{library}" for library in libraries])
        generated = output.read()
    sections = {}
    mangled = []
    for line in generated.splitlines():
        if line and not line.startswith((" ", "*", "#")):
            soname = line.split()[0]
            sections[soname] = {}
        elif match := re.match(r"^ (\S+)@Base \S+$", line):
            mangled.append((soname, match.group(1)))
    names = run(["c++filt"], input="".join(name + "\n" for _, name in mangled)).splitlines()
    for (soname, _), name in zip(mangled, names):
        sections[soname][name] = sections[soname].get(name, 0) + 1
    return sections


def committed(path):
    """{soname: {demangled name: (tags, version)}} and the header lines of each library."""
    entries, headers, soname = {}, {}, None
    if not path.exists():
        return entries, headers
    for line in path.read_text().splitlines():
        if match := ENTRY.match(line):
            entries[soname][match.group(3).removesuffix("@Base")] = (match.group(2) or "",
                                                                     match.group(4))
        elif line.startswith("*") and soname:
            headers[soname].append(line)
        elif line and not line.startswith((" ", "#")):
            soname = line.split()[0]
            entries[soname], headers[soname] = {}, [line]
    return entries, headers


def applies(tags, architecture, bits):
    for tag in filter(None, tags.split("|")):
        key, _, value = tag.partition("=")
        if key == "arch-bits" and value != bits:
            return False
        if key == "arch" and architecture not in value.split():
            return False
    return True


def tag_for(present, builds):
    """The tag of a symbol that the builds in present have (all: none)."""
    if present == set(builds):
        return ""
    for bits in sorted({bits for _, bits in builds.values()}):
        if present == {b for b, (_, each) in builds.items() if each == bits}:
            return f"arch-bits={bits}"
    return "arch=" + " ".join(sorted(builds[b][0] for b in present))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    source = pathlib.Path(__file__).resolve().parent.parent
    symbols = source / "debian" / "libzu5.symbols"
    version = run(["dpkg-parsechangelog", "-l", str(source / "debian" / "changelog"), "-S",
                   "Version"]).strip().rsplit("-", 1)[0]

    builds, found = {}, {}
    for directory in sys.argv[1:]:
        package = pathlib.Path(directory).resolve() / "debian" / "libzu5"
        libraries = sorted(package.glob("usr/lib/*/zu5/lib/libzu*.so.5"))
        if not libraries:
            sys.exit(f"update-symbols: no libraries in {package}; build the packages first")
        architecture = architecture_of(package.parent.parent)
        bits = run(["dpkg-architecture", f"-a{architecture}", "-qDEB_HOST_ARCH_BITS"]).strip()
        builds[directory] = (architecture, bits)
        found[directory] = exported(package, architecture, libraries)
    # From one word size alone the other's signatures are not known, and what
    # is tagged for it would be lost.
    if len({bits for _, bits in builds.values()}) < 2:
        sys.exit("update-symbols: give the builds of a 64-bit and a 32-bit architecture "
                 "(./run abi --update does)")

    listed, headers = committed(symbols)
    text = ""
    for soname in sorted({s for sections in found.values() for s in sections}):
        old = listed.get(soname, {})
        for name, (tags, _) in sorted(old.items()):
            for directory, (architecture, bits) in builds.items():
                if applies(tags, architecture, bits) and name not in found[directory].get(soname, {}):
                    print(f"update-symbols: gone on {architecture} (an ABI break): {soname} {name}",
                          file=sys.stderr)
        names = {}
        for directory in builds:
            for name, count in found[directory].get(soname, {}).items():
                present, most = names.get(name, (set(), 0))
                names[name] = (present | {directory}, max(most, count))
        lines = []
        for name, (present, count) in names.items():
            tag = tag_for(present, builds)
            since = old[name][1] if name in old else version
            lines += [f' (c++{"|" + tag if tag else ""})"{name}@Base" {since}'] * count
        header = headers.get(soname, [f"{soname} libzu5 #MINVER#"])
        if not any(meta.startswith("* Build-Depends-Package:") for meta in header):
            header.append("* Build-Depends-Package: libzu5-dev")
        # Sorted by name within each library, so that a refresh shows only what changed.
        lines.sort(key=lambda line: (ENTRY.match(line).group(3), line))
        text += "".join(line + "\n" for line in header + lines)
    symbols.write_text(text)
    print(f"update-symbols: wrote {symbols}")


if __name__ == "__main__":
    main()
