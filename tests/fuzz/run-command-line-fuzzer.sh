#!/usr/bin/env bash
# Builds the option-reading fuzzer with clang's libFuzzer against an existing build folder's
# VemloCore (for JUCE), and runs it. Only the option reader is instrumented.
#   tests/fuzz/run-command-line-fuzzer.sh BUILD_DIR [SECONDS]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-300}"
out="$build_dir/fuzz"
mkdir -p "$out/corpus"

defines=(-DNDEBUG=1 -DJUCE_STANDALONE_APPLICATION=1 -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
         -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_MODULE_AVAILABLE_juce_events=1
         -DJUCE_MODULE_AVAILABLE_juce_audio_basics=1 -DJUCE_MODULE_AVAILABLE_juce_audio_devices=1
         -DJUCE_ALSA=1 -DJUCE_JACK=1 -DJUCE_USE_CURL=1 -DJUCE_WEB_BROWSER=0 -DLINUX=1)
flags=(-std=c++17 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$here/src" -I/usr/share/juce/modules)

clang++ "${flags[@]}" "${defines[@]}" -c "$here/src/app/CommandLineOptions.cpp" -o "$out/CommandLineOptions.o"
clang++ "${flags[@]}" "${defines[@]}" -c "$here/src/app/ProcessArguments.cpp" -o "$out/ProcessArguments.o"
clang++ "${flags[@]}" "${defines[@]}" -c "$here/tests/fuzz/CommandLineOptionsFuzzer.cpp" -o "$out/CommandLineOptionsFuzzer.o"
clang++ -fsanitize=fuzzer,address,undefined "$out/CommandLineOptionsFuzzer.o" "$out/CommandLineOptions.o" "$out/ProcessArguments.o" \
    "$build_dir/src/libVemloCore.a" -lasound -lfreetype -lcurl -ljack -lexpat -lz -lpthread -ldl -lrt \
    -o "$out/command-line-options-fuzzer"

# Seeds: a few real command lines, arguments separated by NUL bytes.
printf -- '-d\0loop\0-i\0003\0-ib\0101\0-r\00048000\0-rk\00048\0-b\000256\0-w\0000' > "$out/corpus/seed-1"
printf -- '-ii\0002\0-oi\0001024\0-f\0CSV\0-op\0 out.csv \0-e\0-m\0-cp\0-lb\0-lr' > "$out/corpus/seed-2"
printf -- '--inputs\0001,2\0--outputsbinary\0001021\0--rate\0inf\0--buffer\00099999999999' > "$out/corpus/seed-3"

ASAN_OPTIONS="detect_leaks=0" "$out/command-line-options-fuzzer" "$out/corpus" \
    -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 -print_final_stats=1
