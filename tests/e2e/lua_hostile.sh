#!/usr/bin/env bash
# A Lua script on a call to the hostile board, with the real binary: its download of the
# board's hostile file names ends with a result the script logs; the files land only in
# the download directory.
set -euo pipefail
source "$(dirname "$0")/hostile_helpers.bash"

cat >"$dir/SCRIPTS/DEMO.LUA" <<'LUA'
korvelt.wait("Case?", 20000)
korvelt.send("n")
local result = korvelt.download()
korvelt.log("download result " .. tostring(result))
local which = korvelt.wait({"Case n is over.", "Case?"}, 30000)
korvelt.log("after the download " .. tostring(which))
korvelt.send("q")
LUA

hostile_start
dial 0
e2e_wait_for call "Dialling Directory" 40
logged " NOTE: download result 0"
logged " NOTE: after the download 1"
[ -n "$(ls -A "$down")" ] || fail "nothing was downloaded"
[ ! -e "$dir/../ESCAPED.TXT" ] && [ ! -e "$e2e_work/ESCAPED.TXT" ] || fail "a file landed outside the download directory"
echo "ok: the Lua script's download and its result"
hostile_quit
