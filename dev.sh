#!/usr/bin/env bash
# Developer entry point.
#   ./dev.sh test    install what is missing, build the product and check every source's
#                    warnings with gcc, install that build into build/install and build the
#                    consumer project of tests/consumer against it (find_package and
#                    pkg-config), then build an ASan + UBSan tree with clang and run
#                    every test suite there (unit, integration, e2e) and a short bounded
#                    fuzz run of every target from its committed seeds
#   ./dev.sh demo    install, build, run the product end to end against the emulator
#                    (a guest is logged in); ./dev.sh demo guest-off: guest login is
#                    off and the game logs in through the first-login screen; ./dev.sh
#                    demo store: the game buys and cancels through the store's sheet;
#                    ./dev.sh demo pay: the game pays through the SDK's payment flow
#                    (store channel, then web channel) and the ledger's credits are shown
#   ./dev.sh play [default|guest-off|channel] [options]
#                    install, build, and run the app in a desktop window (the simulator)
#                    against the emulator with that scenario; the mouse is the finger,
#                    F1 lists the keys; options: --device=notched-phone|button-phone|tablet,
#                    --orientation=portrait|landscape, --zoom=N, --language=TAGS,
#                    --screenshot-dir=DIR (default build/screenshots), --no-overlays
#   ./dev.sh gallery [options]
#                    install, build, and draw every SDK screen in every language, device
#                    profile, orientation and theme into build/gallery/ (PNG files and
#                    index.html with the fit and contrast warnings); options go to
#                    screen_gallery (--screens=a,b --languages=en --devices=tablet
#                    --orientations=portrait --themes=bundle --scale=2 --list)
#   ./dev.sh tsan    the unit and integration suites in a clang ThreadSanitizer build
#                    (not part of test; suppressions: cmake/tsan_suppressions.txt)
#   ./dev.sh build   install and build only
#   ./dev.sh bench   build and run the benchmark programs (Release)
#   ./dev.sh fuzz    long fuzz runs (FUZZ_TIME seconds per target, default 600; FUZZ_TARGETS
#                    to pick some) that keep what they find in FUZZ_CORPUS_DIR
#   ./dev.sh deps    install the Debian packages only
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
BUILD=${BUILD_DIR:-$ROOT/build}
ASAN_BUILD=${ASAN_BUILD_DIR:-$ROOT/build-asan}
TSAN_BUILD=${TSAN_BUILD_DIR:-$ROOT/build-tsan}

# Every Debian package the build, the tests, the demo and the benchmarks need.
PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  zlib1g-dev libssl-dev nlohmann-json3-dev libcurl4-openssl-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  clang libclang-rt-14-dev lld
  libcairo2-dev libpango1.0-dev fontconfig fonts-dejavu-core fonts-noto-color-emoji
  libcpp-httplib-dev
  fonts-inter iso-codes curl python3
  mosquitto libmosquitto-dev
  libwebkit2gtk-4.1-dev xvfb xauth libgl1-mesa-dri
  libsdl2-dev xdotool
)

log() { printf '== %s\n' "$*" >&2; }

install_deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  log "installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# A compiler cache when one is installed (GS_CCACHE=0 turns it off; CCACHE_DISABLE=1 as
# well, for a cold-cache measurement). Its sloppiness lets precompiled headers be cached.
compiler_cache_args() {
  if [ "${GS_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
    CACHE_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  else
    CACHE_ARGS=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
  fi
}
configure() {
  local dir=$1; shift
  compiler_cache_args
  cmake -S "$ROOT" -B "$dir" -G Ninja "${CACHE_ARGS[@]}" "$@" >/dev/null
}

# gcc: the product optimised (the demo runs it; gcc's warnings that need the optimiser see
# it; -O2 compiles a fifth slower) without debug information, the benchmarks, and every
# test source checked for gcc's warnings without being built (-fsyntax-only). The
# precompiled header only for the test sources: optimised product files gain nothing from
# it. Every target compiles in unity batches (GS_UNITY: the headers and inline code a
# batch shares are read once per batch), the test sources' checks too: a quarter less
# compiler time on a 2-core machine. A test's missing include hides inside its batch
# here; the dev tree (no batches) shows it.
build_main() {
  configure "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DGS_PCH=TESTS -DGS_TEST_SYNTAX_ONLY=ON -DGS_UNITY=ON
  cmake --build "$BUILD" -j "$JOBS"
}

# The installed SDK as a studio uses it: build/ installed into build/install (headers,
# libraries, the CMake and pkg-config packages, the app bundle), and the consumer project
# of tests/consumer built against it once through find_package and once through
# pkg-config (-j2: one small source each), its host run.
check_consumer() {
  local prefix="$BUILD/install" route dir
  rm -rf "$prefix"
  cmake --install "$BUILD" --prefix "$prefix" >/dev/null
  compiler_cache_args
  for route in cmake pkgconfig; do
    dir="$BUILD/consumer-$route"
    # Afresh each time: pkg-config's answer is cached in the tree and would keep an older
    # package's library list.
    rm -rf "$dir"
    log "consumer project through $route"
    cmake -S "$ROOT/tests/consumer" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" -DGS_CONSUMER_ROUTE="$route" "${CACHE_ARGS[@]}" >/dev/null
    cmake --build "$dir" -j 2
    rm -rf "$dir/container"
    "$dir/consumer_host" "$prefix/lib/gameshell/GameShell.app" "$dir/container"
  done
}

# ASan + UBSan with clang for every test suite and the fuzz targets (one tree for both):
# unoptimised, the quickest to compile, with line tables only, enough for readable
# reports; precompiled headers; every target, tests included, in unity batches.
build_asan() {
  configure "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
    -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" -DGS_SANITIZE=ON -DGS_BENCH=OFF -DGS_UNITY=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  cmake --build "$ASAN_BUILD" -j "$JOBS"
}

# ThreadSanitizer with clang for the unit and integration suites: its own tree (TSan and
# ASan cannot share one), no fuzz targets or benchmarks.
build_tsan() {
  local flags="-fsanitize=thread -fno-omit-frame-pointer"
  configure "$TSAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DGS_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
  cmake --build "$TSAN_BUILD" -j "$JOBS"
}

# The publisher emulator in the background for a demo or a play session: its database and
# logs in DIR, the scenario file of server/scenarios, any further arguments passed on
# (--broker-dir). Waits for its "listening" line (kept in port_line); stopped when the
# script exits.
start_emulator() {
  local dir=$1 scenario=$2
  shift 2
  "$BUILD/bin/publisher_emulator" --db "$dir/emulator.sqlite" --scenario "$ROOT/server/scenarios/$scenario" \
    --app-dir "$BUILD/GameShell.app" "$@" >"$dir/emulator.out" 2>"$dir/emulator.log" &
  EMULATOR_PID=$!
  trap 'kill "$EMULATOR_PID" 2>/dev/null || true' EXIT
  port_line=
  for _ in $(seq 1 100); do
    port_line=$(grep -m 1 "^listening" "$dir/emulator.out" 2>/dev/null || true)
    [ -n "$port_line" ] && break
    if ! kill -0 "$EMULATOR_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$port_line" ]; then
    echo "the publisher emulator did not start (is port 8480 in use?):" >&2
    cat "$dir/emulator.log" >&2
    exit 1
  fi
  log "publisher emulator: $port_line"
}

# The product end to end: the publisher emulator on loopback with a scenario, and the app
# bundle running a sample-game script against it. Variants: the default one (demo.json,
# demo.game), guest-off (guest_off.json, guest_off.game: the first-login screen) and store
# (demo.json, store.game: a purchase and a cancellation on the store's sheet) and pay
# (pay.json, pay.game: two purchases through the payment flow, store then web channel;
# the emulator's ledger is printed at the end).
run_demo() {
  local dir app port_line scenario script status=0
  case "${1:-default}" in
    default) scenario=demo.json; script=demo.game ;;
    guest-off) scenario=guest_off.json; script=guest_off.game ;;
    channel) scenario=channel.json; script=channel.game ;;
    store) scenario=demo.json; script=store.game ;;
    pay) scenario=pay.json; script=pay.game ;;
    *) echo "usage: $0 demo [guest-off|channel|store|pay]" >&2; return 2 ;;
  esac
  local broker_args=()
  dir=$(mktemp -d "${TMPDIR:-/tmp}/gameshell-demo.XXXXXX")
  [ "$script" = channel.game ] && broker_args=(--broker-dir "$dir/broker")
  app="$BUILD/GameShell.app"
  log "demo folder: $dir"
  start_emulator "$dir" "$scenario" "${broker_args[@]}"
  sed "s|\${DEMO_DIR}|$dir|g" "$ROOT/app/demo/$script" >"$dir/$script"
  log "running the game: $app/GameShell --game-script=$dir/$script"
  GS_CONTAINER_DIR="$dir/container" "$app/GameShell" --game-script="$dir/$script" \
    --game-output="$dir/game.jsonl" >"$dir/sdk-console.log" 2>"$dir/bridge.log" || status=$?
  echo
  echo "What the game received (one JSON line each):"
  cat "$dir/game.jsonl" 2>/dev/null || true
  echo
  echo "The bridge's log (NSLog lines):"
  cat "$dir/bridge.log"
  echo
  echo "Day log files (scrambled): $dir/container/Library/Caches"
  echo "Decoded with: $BUILD/bin/log_decode --container $dir/container --app $app"
  "$BUILD/bin/log_decode" --container "$dir/container" --app "$app" | tail -n 25 || true
  echo
  echo "Screenshots: $(cd "$dir" && ls -- *.png 2>/dev/null | sed "s|^|$dir/|" | tr '\n' ' ')"
  echo "Emulator log: $dir/emulator.log"
  if [ "$script" = pay.game ]; then
    echo
    echo "The emulator's ledger (GET /admin/orders): one credit per paid order"
    local base=${port_line#listening }
    curl -s "$base/admin/orders" | python3 -c '
import json, sys
ledger = json.load(sys.stdin)
for order in ledger["orders"]:
    print("order %s  %s  %s %s  paid=%s" % (order["orderId"], order["productId"], order["price"],
                                           order["currency"], order["paid"]))
for credit in ledger["credits"]:
    print("credit %s  %s %s  source=%s  store transaction=%s" % (credit["orderId"], credit["price"],
          credit["currency"], credit["source"], credit["storeTransactionId"]))
print("%d credit(s) for %d order(s)" % (len(ledger["credits"]), len(ledger["orders"])))
' || echo "the ledger could not be read" >&2
  fi
  if [ $status -ne 0 ]; then echo "the game ended with status $status" >&2; fi
  return $status
}

# The simulator: the emulator on loopback with a scenario, as for the demo, and the app in
# a desktop window (GameShellSimulator.app) running app/simulator/play.game, which starts
# the SDK and asks for a login; the player does the rest. Arguments after the scenario go
# to the simulator.
run_play() {
  local dir app port_line scenario status=0
  case "${1:-default}" in
    default) scenario=demo.json ;;
    guest-off) scenario=guest_off.json ;;
    channel) scenario=channel.json ;;
    -*) scenario=demo.json; set -- default "$@" ;;
    *) echo "usage: $0 play [default|guest-off|channel] [simulator options]" >&2; return 2 ;;
  esac
  shift || true
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display: run ./dev.sh play in a desktop session (or under xvfb-run -a)" >&2
    return 2
  fi
  local broker_args=()
  dir=$(mktemp -d "${TMPDIR:-/tmp}/gameshell-play.XXXXXX")
  [ "$scenario" = channel.json ] && broker_args=(--broker-dir "$dir/broker")
  app="$BUILD/GameShellSimulator.app"
  if [ ! -x "$app/GameShellSimulator" ]; then
    echo "the build has no simulator (is libsdl2-dev installed?)" >&2
    return 1
  fi
  log "play folder: $dir"
  start_emulator "$dir" "$scenario" "${broker_args[@]}"
  log "the game's output: $dir/game.jsonl; the SDK's console: $dir/sdk-console.log"
  GS_CONTAINER_DIR="$dir/container" "$app/GameShellSimulator" --game-script="$ROOT/app/simulator/play.game" \
    --game-output="$dir/game.jsonl" --screenshot-dir="$BUILD/screenshots" "$@" >"$dir/sdk-console.log" || status=$?
  echo
  echo "What the game received (one JSON line each):"
  cat "$dir/game.jsonl" 2>/dev/null || true
  echo "Screenshots: $BUILD/screenshots"
  if [ $status -ne 0 ]; then echo "the app ended with status $status" >&2; fi
  return $status
}

# Long fuzz runs: each target in turn for FUZZ_TIME seconds, starting from its committed
# seeds and the corpus of earlier runs, which it grows (FUZZ_CORPUS_DIR, outside the tree).
# New finds worth keeping go into fuzz/seeds/<target> through libFuzzer's -merge=1.
run_fuzz() {
  local corpus=${FUZZ_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/gameshell-fuzz}
  local time=${FUZZ_TIME:-600} status=0 target name
  for target in "$ASAN_BUILD"/fuzz/*_fuzz; do
    name=$(basename "$target")
    if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
    mkdir -p "$corpus/$name"
    log "$name: ${time}s, corpus $corpus/$name"
    "$target" -max_total_time="$time" -rss_limit_mb=2048 -artifact_prefix="$corpus/$name-" \
      "$corpus/$name" "$ROOT/fuzz/seeds/$name" || status=1
  done
  return $status
}

cmd=${1:-test}
case "$cmd" in
  deps)
    install_deps ;;
  build)
    install_deps; build_main ;;
  test)
    install_deps
    build_main
    check_consumer
    build_asan
    log "running the test suites under ASan and UBSan"
    status=0
    ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS" -L 'unit|integration|e2e' || status=1
    log "running the fuzz targets (bounded, from their seeds)"
    ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS" -L fuzz || status=1
    exit $status ;;
  tsan)
    install_deps
    build_tsan
    log "running the unit and integration suites under ThreadSanitizer"
    TSAN_OPTIONS="suppressions=$ROOT/cmake/tsan_suppressions.txt second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
      ctest --test-dir "$TSAN_BUILD" --output-on-failure -j "$JOBS" -L 'unit|integration' ;;
  fuzz)
    install_deps
    build_asan
    run_fuzz ;;
  bench)
    install_deps
    # -O2: at CMake's default -O3, gcc 12 raises a false -Wstringop-overflow inside
    # std::string copies of atomic_file.cc (with the precompiled header only).
    configure "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
    cmake --build "$ROOT/build-bench" -j "$JOBS"
    for b in "$ROOT"/build-bench/bench/*; do
      [ -f "$b" ] && [ -x "$b" ] || continue
      log "$(basename "$b")"
      "$b" "${@:2}"
    done ;;
  demo)
    install_deps
    build_main
    run_demo "${@:2}" ;;
  play)
    install_deps
    build_main
    run_play "${@:2}" ;;
  gallery)
    install_deps
    build_main
    "$BUILD/bin/screen_gallery" --out="$BUILD/gallery" --jobs="${GALLERY_JOBS:-$JOBS}" "${@:2}" ;;
  *)
    echo "usage: $0 {test|tsan|demo [guest-off|channel|store|pay]|play [scenario] [options]|gallery [options]|build|bench|fuzz|deps}" >&2; exit 2 ;;
esac
