#!/usr/bin/env bash
# `make test-busy`: every test of `make test` on a machine doing other real work, as CI's shared
# machines and a newcomer's desktop are. Waits that lose a race only under load showed there
# beside compilers, linkers and other test runs, not beside spinning processes: so the load is
# a build of the sanitizer tree from nothing (clang, no compiler cache, every processor), made
# over and over while the tests run. The whole-program runs get no second try here.
#
#   tools/test_busy.sh
#
# BUSY_ROUNDS (1): how many times the tests run in a row; every round must pass.
# BUSY_CPUS: processors the tests are held to (taskset list, e.g. "0,1": two processors
#   shared with the load, as on CI); the load always has every processor.
# BUSY_LOAD_DIR (build-busyload): the load's build tree, configured on the first run.
# JOBS, PROGRAM_JOBS, BUILD_DIR: as for `make test`.
set -u
cd "$(dirname "$0")/.."
rounds=${BUSY_ROUNDS:-1}
load_dir=${BUSY_LOAD_DIR:-build-busyload}
build_dir=${BUILD_DIR:-build}
processors=$(nproc)

if [ ! -f "$load_dir/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$load_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DZQ_SYSTEM_HEAP=ON \
        -DZQ_SANITIZE=ON -DZQ_BENCH=OFF > "$load_dir.configure.log" 2>&1 ||
        { cat "$load_dir.configure.log"; exit 2; }
fi

# The load, in a process group of its own so that it ends whole.
start_load() {
    set -m # a background job of its own process group: its pid is the group's
    bash -c '
        while :; do
            ninja -C "$1" -t clean > /dev/null
            CCACHE_DISABLE=1 ninja -C "$1" -j "$2" > /dev/null 2>&1
        done' load "$load_dir" "$processors" &
    load_pid=$!
    set +m
    # Under way once ninja runs its first command (the tree's CMake run again after a change
    # of the sources, or a compiler) beside the loop's shell.
    for _ in $(seq 1800); do
        [ "$(pgrep -g "$load_pid" | wc -l)" -gt 2 ] && return 0
        sleep 0.1
    done
    echo "the load did not start"
    return 1
}
stop_load() {
    [ -n "${load_pid:-}" ] && kill -TERM -- "-$load_pid" 2> /dev/null
    wait "$load_pid" 2> /dev/null
    load_pid=
}
trap stop_load EXIT

pin=()
[ -n "${BUSY_CPUS:-}" ] && pin=(taskset -c "$BUSY_CPUS")
status=0
for round in $(seq "$rounds"); do
    start_load || exit 2
    echo "=== round $round of $rounds beside a build of $load_dir on $processors processors" \
        "${BUSY_CPUS:+(the tests on processors $BUSY_CPUS)}"
    log="$build_dir/test_busy.$round.log"
    start=$SECONDS
    "${pin[@]}" make --no-print-directory test PROGRAM_RETRY=0 > "$log" 2>&1
    rc=$?
    echo "=== round $round: status $rc after $((SECONDS - start)) s; load: $(uptime)"
    stop_load
    failed=$(grep -E "^\s+[0-9]+ - \S+ \(" "$log" | sed -E 's/^\s+[0-9]+ - //' | sort -u)
    if [ "$rc" != 0 ]; then
        status=1
        echo "failed:"
        echo "${failed:-  (none named: see $log)}" | sed 's/^/  /'
    else
        grep -E "tests passed|tests failed" "$log" | sed 's/^/  /'
    fi
done
[ "$status" = 0 ] && echo "=== every round passed" || echo "=== some round failed (logs: $build_dir/test_busy.*.log)"
exit $status
