"""Prints, as one deb822 sources file, the Debian bookworm entries of this
machine's apt sources (the release, its updates and its security suite), so
that a fresh system fetches from the same mirrors. The first entry holds the
release itself; other archives (a vendor's own) are left out.
Exits 1 when no entry holds bookworm.
"""
import glob
import re
import sys

SUITES = ("bookworm", "bookworm-updates", "bookworm-security")
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def one_line_entries(text):
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line.startswith("deb "):
            continue
        line = re.sub(r"\[[^]]*\]", "", line)  # options such as [signed-by=...]
        words = line.split()
        if len(words) >= 4:
            yield {"URIs": [words[1]], "Suites": [words[2]], "Components": words[3:], "Enabled": "yes"}


def deb822_entries(text):
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace():
                continue
            name, value = line.split(":", 1)
            fields[name.strip()] = value.split()
        if "deb" in fields.get("Types", []):
            fields["Enabled"] = " ".join(fields.get("Enabled", ["yes"]))
            yield fields


entries = []
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        entries += one_line_entries(open(path).read())
    except OSError:
        pass
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    entries += deb822_entries(open(path).read())

stanzas = []
for entry in entries:
    suites = [s for s in entry.get("Suites", []) if s in SUITES]
    if not suites or entry["Enabled"] == "no" or not entry.get("URIs"):
        continue
    stanza = (f"Types: deb\nURIs: {entry['URIs'][0]}\nSuites: {' '.join(suites)}\n"
              f"Components: {' '.join(entry.get('Components', ['main']))}\nSigned-By: {KEYRING}\n")
    if "bookworm" in suites:
        stanzas.insert(0, stanza)
    else:
        stanzas.append(stanza)

if not any("bookworm" in entry.get("Suites", []) and entry["Enabled"] != "no" for entry in entries):
    sys.exit(1)
print("\n".join(stanzas), end="")
