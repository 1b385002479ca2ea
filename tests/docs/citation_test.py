#!/usr/bin/env python3
"""CITATION.cff parses as YAML, has the fields a citation needs (a release
date, keywords, the ODD protocol among its references), and names the
version that pellanor-batch --version prints."""
import datetime
import subprocess
import sys

import yaml

citation_path, batch = sys.argv[1], sys.argv[2]
with open(citation_path, encoding="utf-8") as f:
    citation = yaml.safe_load(f)

problems = []
for key in ("cff-version", "message", "title", "version", "license", "authors", "abstract"):
    if key not in citation:
        problems.append(f"missing key {key}")
if citation.get("cff-version") != "1.2.0":
    problems.append(f"cff-version is {citation.get('cff-version')!r}, not '1.2.0'")
if not isinstance(citation.get("version"), str):
    problems.append("version must be a string (quoted), not a number")
authors = citation.get("authors") or []
if [a.get("name") for a in authors] != ["The Pellanor developers"]:
    problems.append(f"authors are {authors!r}")

released = citation.get("date-released")
if not isinstance(released, (datetime.date, str)) or not str(released)[:4].isdigit():
    problems.append(f"date-released is {released!r}")
else:
    try:
        datetime.date.fromisoformat(str(released))
    except ValueError:
        problems.append(f"date-released {released!r} is not a YYYY-MM-DD date")
if len(citation.get("keywords") or []) < 3:
    problems.append("fewer than three keywords")
odd = [r for r in citation.get("references") or [] if "ODD protocol" in r.get("title", "")]
if not odd or not odd[0].get("doi") or not odd[0].get("authors") or not odd[0].get("year"):
    problems.append("no references entry for the ODD protocol with authors, year and DOI")

printed = subprocess.run([batch, "--version"], check=True, capture_output=True, text=True).stdout
first = printed.splitlines()[0] if printed else ""
expected = f"pellanor-batch {citation.get('version')}"
if first != expected:
    problems.append(f"--version prints {first!r}, CITATION.cff says {expected!r}")

for p in problems:
    print(f"CITATION.cff: {p}")
sys.exit(1 if problems else 0)
