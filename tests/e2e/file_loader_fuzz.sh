#!/usr/bin/env bash
# Builds the libFuzzer target of the program's file loaders (KORVELT.CFG, the .PHN
# directories, KORVELT.MAC, KORVELT.PTL, KORVELT.IEM, .AUT control files, FILE= lists)
# with clang and runs it for a few seconds from seeds the program's own writers made
# (tools/loader_seeds); a crash, a sanitizer report, a file rewritten by loading or a load
# that does not survive a save fails the test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_helpers.bash"
fuzz_init file_loader_fuzz
seconds="${KORVELT_FUZZ_SECONDS:-5}"
# The loaders, then what they are built on.
loaders=(core/settings directory/directory_file automation/macro_file core/protocol_table iemsi/iemsi_packet
  autodial/control_file automation/file_list)
# The protocol table's menu and the file list's editor bring in the toolkit.
sources=("${loaders[@]}" platform/files toolkit/colours toolkit/box toolkit/line_editor toolkit/pick_menu
  platform/screen_buffer toolkit/ui automation/script_text toolkit/list_keys core/child_programs toolkit/key_source
  platform/process_runner platform/process_signals)
no_libraries=()
fuzz_build fuzz_file_loader file_loader_fuzz no_libraries "${sources[@]}"
corpus="$fuzz_work/corpus"
mkdir -p "$corpus"
"${KORVELT_BUILD_DIR:?}/loader_seeds" "$corpus"
fuzz_run fuzz_file_loader "$corpus" "$seconds" 8192
fuzz_coverage fuzz_file_loader file_loader_fuzz no_libraries "$corpus" loaders "${sources[@]}"
echo "the file loader fuzz target ran clean"
