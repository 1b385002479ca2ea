#!/usr/bin/env python3
"""docs/parameters.md is exactly what pellanor-batch --list-fields --format
markdown prints."""
import difflib
import subprocess
import sys

page_path, batch = sys.argv[1], sys.argv[2]
with open(page_path, encoding="utf-8", newline="") as f:
    page = f.read()
generated = subprocess.run([batch, "--list-fields", "--format", "markdown"], check=True,
                           capture_output=True, text=True, encoding="utf-8").stdout
if page != generated:
    sys.stdout.writelines(difflib.unified_diff(page.splitlines(keepends=True), generated.splitlines(keepends=True),
                                               "docs/parameters.md", "pellanor-batch --list-fields"))
    print("\ndocs/parameters.md differs from the table of fields; regenerate it with\n"
          "  build/cli/pellanor-batch --list-fields --format markdown > docs/parameters.md")
    sys.exit(1)
