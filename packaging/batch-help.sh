#!/bin/sh
# Runs the batch tool named by $PELLANOR_BATCH with the given arguments and
# joins the continuation lines of each usage ("Usage:" and "or:" lines) into
# one line: the manual page writer reads every line of a usage as a separate
# way to call the tool.
set -e
text=$("$PELLANOR_BATCH" "$@")
printf '%s\n' "$text" | awk '
  /^Usage:/ || (usage && /^[ \t]*or:/) { if (usage) print line; usage = 1; line = $0; next }
  usage && /^[ \t]+[^ \t]/ { sub(/^[ \t]+/, ""); line = line " " $0; next }
  usage { print line; usage = 0 }
  { print }
  END { if (usage) print line }'
