#!/usr/bin/env bash
# The route search beside other routers on the same OpenStreetMap extracts (by hand or with
# `make bench-peers`; never in CI):
#
#   bench/route_peers.sh [BUILD_DIR] [EXTRACT[=COUNTRY] ...]
#
# Per extract each router compiles it, and the same pairs of road points (fixed seed, car,
# quickest, both ends on the road network and, when COUNTRY names the extract's country
# boundary (admin level 2, by its name), inside it) are planned with the database loaded once,
# on one thread. Without extracts on the command line: Liechtenstein from third_party/osm and
# Monaco from the shared extracts when they are there. An argument ending in .pbf or .osm is an
# extract; another is the build folder.
#
#   - ours: zq_osm2tzq converts the extract, zq_route_peers plans every pair (the search
#     alone, of which the leg's finish (route indexes and itinerary) is timed apart, and the
#     whole query: AddPoint start and destination, FindPathStep until 0, "route.dat" written
#     once at its end);
#   - Routino 3.3.3: planetsplitter builds its database, bench/routino_peer.c times
#     Routino_CalculateRoute alone and the whole route (both Routino_FindWaypoint calls too)
#     through the library's documented calls;
#   - Navit 0.5.6, when NAVIT=1: see navit_country below.
# It prints the medians and their ratios, the ratio of each further extract's median search to
# the first's for each router, every pair whose route length differs from Routino's by over 15 %,
# and how many still do when Routino routes at our road speeds without its preferences. Everything it writes goes into a temporary folder, removed at the end.
#
# A pair still apart is taken apart with `zq_route_peers route MAP LAT1 LON1 LAT2 LON2` (our
# route entry by entry, its cost beside the oracle's least cost with and without the
# roundabout entry charge) and Routino's `routino-router --output-text-all` on the same
# points. The causes found so far on SEED 62 are the peers' differences, not faults of ours:
# Routino removes a small group of roads that cars reach only over private roads (a living
# street behind a private quay) and snaps the point to a road 120 m off, where we drive out
# over the private road; we charge a roundabout entry, Routino does not; untagged tracks are
# open to our cars, not to Routino's; a residential road posted above its class speed is
# driven at the posted speed by us, at the class speed by Routino; and two routes of equal
# cost.
#
# Environment: PAIRS (1000), SEED (62), PASSES (3), NAVIT (0), SHARED_OSM_DIR
# (../shared/data/osm).
set -euo pipefail
# The extracts are named from the caller's folder.
EXTRACTS=()
BUILD_DIR=
for arg in "$@"; do
    case "${arg%%=*}" in
    *.pbf | *.osm)
        [ -f "${arg%%=*}" ] || { echo "route_peers: no extract ${arg%%=*}"; exit 1; }
        EXTRACTS+=("$(realpath "${arg%%=*}")$([ "$arg" = "${arg%%=*}" ] || echo "=${arg#*=}")")
        ;;
    *)
        [ -z "$BUILD_DIR" ] || { echo "usage: route_peers.sh [BUILD_DIR] [EXTRACT[=COUNTRY] ...]"; exit 1; }
        BUILD_DIR=$arg
        ;;
    esac
done
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PAIRS=${PAIRS:-1000}
PASSES=${PASSES:-3}
SEED=${SEED:-62}
NAVIT=${NAVIT:-0}
SHARED_OSM_DIR=${SHARED_OSM_DIR:-../shared/data/osm}
ROUTINO_XML=/usr/share/routino

for tool in planetsplitter osmium cc python3; do
    command -v $tool > /dev/null || { echo "route_peers: $tool is missing (make bench-peers installs the peers)"; exit 1; }
done
[ -f /usr/include/routino.h ] || { echo "route_peers: libroutino-dev is missing"; exit 1; }
if [ "$NAVIT" = 1 ]; then
    for tool in navit maptool dbus-daemon gdbus; do
        command -v $tool > /dev/null || { echo "route_peers: $tool is missing (make bench-peers NAVIT=1)"; exit 1; }
    done
fi
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target zq_route_peers zq_osm2tzq -j "${JOBS:-3}" > /dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/route_peers.XXXXXX")
NAVIT_PIDS=()
cleanup() {
    for pid in "${NAVIT_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
cc -O2 -Wall -Wextra -Werror -std=c11 bench/routino_peer.c -lroutino -o "$WORK/routino_peer"

seconds() { python3 -c 'import time; print("%.3f" % time.monotonic())'; }

# The country's boundary in the extract (admin level 2, by its name) as rings of "lat lon"
# lines: osmium assembles it, whatever our converter made of it.
outline() {
    local extract=$1 country=$2 dir=$3
    osmium tags-filter "$extract" r/boundary=administrative,land_area -o "$dir/boundaries.osm.pbf"
    osmium export "$dir/boundaries.osm.pbf" --geometry-types=polygon -f geojson \
        -o "$dir/boundaries.json" 2> /dev/null
    python3 - "$dir/boundaries.json" "$country" > "$dir/outline.txt" << 'EOF_PY'
import json, sys
for f in json.load(open(sys.argv[1]))["features"]:
    p = f["properties"]
    if p.get("name") == sys.argv[2] and p.get("admin_level") == "2":
        for polygon in f["geometry"]["coordinates"]:
            for ring in polygon:
                print("\n".join("%.7f %.7f" % (lat, lon) for lon, lat in ring) + "\n")
        break
EOF_PY
    [ -s "$dir/outline.txt" ] || { echo "route_peers: no boundary of $country in $extract"; exit 1; }
}

# country NAME EXTRACT COUNTRY [converter options]: compiles, picks the pairs (inside the
# country's boundary unless COUNTRY is empty), runs every router.
country() {
    local name=$1 extract boundary=$3
    extract=$(realpath "$2")
    shift 3
    local dir=$WORK/$name
    mkdir -p "$dir/routino"
    echo "$name" >> "$WORK/names.txt"
    echo "== $name: $(basename "$extract")${boundary:+ (inside $boundary)}"
    local t0 t1 t2
    t0=$(seconds)
    "$BUILD_DIR/tools/zq_osm2tzq" "$@" "$extract" "$dir/map.tzq" data/config > "$dir/osm2tzq.log"
    t1=$(seconds)
    planetsplitter --dir="$dir/routino" --tagging=$ROUTINO_XML/tagging.xml "$extract" \
        > "$dir/planetsplitter.log" 2>&1
    t2=$(seconds)
    python3 -c "print('  compile: zq_osm2tzq %.2f s, planetsplitter %.2f s' % ($t1 - $t0, $t2 - $t1))"
    local inside=()
    if [ -n "$boundary" ]; then
        outline "$extract" "$boundary" "$dir"
        inside=("$dir/outline.txt")
    fi
    "$BUILD_DIR/bench/zq_route_peers" pairs "$dir/map.tzq" "$PAIRS" "$SEED" "${inside[@]}" \
        > "$dir/pairs.txt"
    # The two routers take turns, pass by pass, so that both meet the same moments of a shared
    # machine; each pair keeps its quickest pass.
    local pass
    for pass in $(seq 1 "$PASSES"); do
        "$BUILD_DIR/bench/zq_route_peers" run "$dir/map.tzq" "$dir/pairs.txt" > "$dir/ours.$pass"
        # Routino writes its route files into the working folder.
        (cd "$dir" && "$WORK/routino_peer" "$dir/routino" "" $ROUTINO_XML/profiles.xml \
            $ROUTINO_XML/translations.xml "$dir/pairs.txt" > "$dir/routino.$pass")
    done
    # The lengths once more, untimed, with Routino at our road classes' speeds and without its
    # preferences: what is left apart then is not the two routers' cost models.
    (cd "$dir" && "$WORK/routino_peer" "$dir/routino" "" "$WORK/profiles_ours.xml" \
        $ROUTINO_XML/translations.xml "$dir/pairs.txt" > "$dir/routino_ours")
    if [ "$NAVIT" = 1 ]; then navit_country "$name" "$extract" "$dir"; fi
}

# Routino's car profile at the routing speeds of our road classes (tools/osm2tzq: motorway 120
# km/h down to residential 40, service 20, track 15), its preferences for road classes at
# 100 % and for properties (tunnels, bridges, lanes) neutral. Its own profile prefers main
# roads strongly (primary 96 km/h at 90 %, residential 48 km/h at 50 %), even for its shortest
# routes, where ours costs a road by its length and speed alone.
python3 - $ROUTINO_XML/profiles.xml "$WORK/profiles_ours.xml" << 'EOF_PY'
import re, sys
text = open(sys.argv[1]).read()
start = text.index('<profile name="motorcar"')
end = text.index("</profile>", start)
car = text[start:end]
for highway, kph in (("motorway", 120), ("trunk", 100), ("primary", 80), ("secondary", 70),
                     ("tertiary", 60), ("unclassified", 50), ("residential", 40),
                     ("service", 20), ("track", 15)):
    car = re.sub(r'(<speed highway="%s"\s+kph=")\d+' % highway, r"\g<1>%d" % kph, car)
    car = re.sub(r'(<preference highway="%s"\s+percent=")\d+' % highway, r"\g<1>100", car)
car = re.sub(r'(<property type="\w+"\s+percent=")\d+', r"\g<1>50", car)
open(sys.argv[2], "w").write(text[:start] + car + text[end:])
EOF_PY

# Navit 0.5.6 has no library to call: maptool compiles the extract, and Navit runs headless
# (null graphics) with its D-Bus binding on a private session bus, both ended by process id.
# A route could only be timed through the binding (set the destination, wait for the route's
# status to say it is built). With null graphics, though, Navit runs its own event loop, and
# the binding, which hangs on GLib's main loop, never answers: the script checks that the
# binding answers at all, and skips Navit with the reason when it does not.
navit_country() {
    local name=$1 extract=$2 dir=$3
    local nv=$dir/navit
    mkdir -p "$nv/home"
    local t0 t1
    t0=$(seconds)
    # maptool leaves its working files in the current folder.
    (cd "$nv" && maptool --protobuf -i "$extract" map.bin > maptool.log 2>&1)
    t1=$(seconds)
    python3 -c "print('  Navit: maptool %.2f s' % ($t1 - $t0))"
    sed -e 's|libbinding_dbus.so" active="no"|libbinding_dbus.so" active="yes"|' \
        -e 's|libgraphics_null.so" active="no"|libgraphics_null.so" active="yes"|' \
        -e 's|<graphics type="gtk_drawing_area"/>|<graphics type="null"/>|' \
        -e 's|<traffic type="null"/>||' \
        -e 's|source="gpsd://localhost" gpsd_query="w+xj">|source="null://">|' \
        -e "s|<xi:include href=\"\$NAVIT_SHAREDIR/maps/\*.xml\"/>|<map type=\"binfile\" enabled=\"yes\" data=\"$nv/map.bin\"/>|" \
        /etc/navit/navit.xml > "$nv/navit.xml"
    dbus-daemon --session --fork --print-address=1 --print-pid=1 > "$nv/bus.txt"
    NAVIT_PIDS+=("$(sed -n 2p "$nv/bus.txt")")
    local bus
    bus=$(head -1 "$nv/bus.txt")
    DBUS_SESSION_BUS_ADDRESS=$bus HOME=$nv/home navit -c "$nv/navit.xml" > "$nv/navit.log" 2>&1 &
    NAVIT_PIDS+=("$!")
    local answer=""
    for _ in 1 2 3 4 5; do
        sleep 1
        answer=$(DBUS_SESSION_BUS_ADDRESS=$bus timeout 5 gdbus introspect --session \
            --dest org.navit_project.navit --object-path /org/navit_project/navit/default_navit \
            2> /dev/null || true)
        [ -z "$answer" ] || break
    done
    for pid in "${NAVIT_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
    wait 2> /dev/null || true
    NAVIT_PIDS=()
    if [ -z "$answer" ]; then
        echo "  Navit: skipped (headless with null graphics, its D-Bus binding never answers, so" \
            "it cannot tell when a route is built)"
    else
        echo "  Navit: skipped (its D-Bus binding answers, but this script has no route timing" \
            "for it)"
    fi
}

if [ ${#EXTRACTS[@]} -eq 0 ]; then
    country liechtenstein third_party/osm/liechtenstein.osm.pbf Liechtenstein --country-code LIE \
        --country-name Liechtenstein --start Vaduz --map-id 0x0A4C0400
    if [ -f "$SHARED_OSM_DIR/monaco.osm.pbf" ]; then
        country monaco "$SHARED_OSM_DIR/monaco.osm.pbf" Monaco
    else
        echo "== monaco: $SHARED_OSM_DIR/monaco.osm.pbf is not there, skipped"
    fi
else
    # Each extract's folder is named after its file, numbered where two files share a name.
    n=0
    for entry in "${EXTRACTS[@]}"; do
        n=$((n + 1))
        path=${entry%%=*}
        boundary=
        [ "$entry" = "$path" ] || boundary=${entry#*=}
        name=$(basename "$path" | sed -e 's/\.osm\.pbf$//' -e 's/\.pbf$//' -e 's/\.osm$//' \
            -e 's/[^A-Za-z0-9_-]/_/g')
        [ ! -d "$WORK/$name" ] || name=${name}_$n
        country "$name" "$path" "$boundary"
    done
fi
[ -s "$WORK/names.txt" ] || { echo "route_peers: no extract to compare on"; exit 1; }

python3 - "$WORK" "$PASSES" << 'EOF'
import os, statistics, sys

work, passes = sys.argv[1], int(sys.argv[2])
names = [line.strip() for line in open(os.path.join(work, "names.txt")) if line.strip()]


def rows(stem):
    """Per pair: index, search, query, length; the times the quickest of the passes."""
    runs = []
    for n in range(1, passes + 1):
        with open("%s.%d" % (stem, n)) as f:
            runs.append([[float(x) for x in line.split()] for line in f if line.strip()])
    return [[r[0][0], min(x[1] for x in r), min(x[2] for x in r), r[0][3]] +
            ([min(x[4] for x in r)] if len(r[0]) > 4 else []) for r in zip(*runs)]


medians = {}
print()
for name in names:
    d = os.path.join(work, name)
    if not os.path.exists(os.path.join(d, "routino.1")):
        continue
    pairs = [line.split() for line in open(os.path.join(d, "pairs.txt"))]
    ours, peer = rows(os.path.join(d, "ours")), rows(os.path.join(d, "routino"))
    both = [(o, p) for o, p in zip(ours, peer) if o[3] >= 0 and p[3] >= 0]
    print("%s: %d pairs, ours found %d, Routino %d, both %d" % (
        name, len(pairs), sum(o[3] >= 0 for o in ours), sum(p[3] >= 0 for p in peer), len(both)))
    if not both:
        continue
    ms = statistics.median(o[1] for o, p in both)
    mq = statistics.median(o[2] for o, p in both)
    rs = statistics.median(p[1] for o, p in both)
    rq = statistics.median(p[2] for o, p in both)
    medians[name] = (ms, rs)
    mf = statistics.median(o[4] for o, p in both)
    mp = statistics.median(max(0.0, o[1] - o[4]) for o, p in both)
    print("  median search:  ours %8.1f us   Routino_CalculateRoute %8.1f us   ratio %.2f" % (ms, rs, ms / rs))
    print("    of it the leg's finish (route indexes and itinerary): median %.1f us" % mf)
    print("  search proper:  ours %8.1f us   Routino_CalculateRoute %8.1f us   ratio %.2f"
          "   goal < 1: %s" % (mp, rs, mp / rs, "met" if mp < rs else "NOT MET"))
    print("  median query:   ours %8.1f us   Routino whole route    %8.1f us   ratio %.2f" % (mq, rq, mq / rq))
    print("  median length:  ours %8.0f m    Routino %8.0f m" % (
        statistics.median(o[3] for o, p in both), statistics.median(p[3] for o, p in both)))
    off = [(int(o[0]), o[3], p[3]) for o, p in both if abs(o[3] - p[3]) > 0.15 * p[3]]
    share = 100.0 * len(off) / len(both)
    print("  lengths over 15 %% apart: %d of %d pairs (%.1f %%)   goal < 5 %%: %s" % (
        len(off), len(both), share, "met" if share < 5 else "NOT MET"))
    flat = [float(line.split()[3]) for line in open(os.path.join(d, "routino_ours"))]
    # Beside each, Routino's length at our road speeds without its preferences ("*": still
    # over 15 % apart then, so not Routino's preferences).
    kept = 0
    for i, lo, lp in off:
        lf = flat[i]
        still = lf >= 0 and abs(lo - lf) > 0.15 * lf
        kept += still
        print("    pair %4d  %s  ours %6.0f m  Routino %6.0f m  (%+.0f %%)  no preferences %6.0f m%s" % (
            i, " ".join(pairs[i]), lo, lp, 100.0 * (lo - lp) / lp, lf, "  *" if still else ""))
    print("  of them still over 15 %% apart without Routino's preferences: %d" % kept)
    same = [(o[3], flat[int(o[0])]) for o, p in both if flat[int(o[0])] >= 0]
    apart = sum(1 for lo, lp in same if abs(lo - lp) > 0.15 * lp)
    print("  lengths over 15 %% apart from Routino at our road speeds, no preferences: %d of %d "
          "(%.1f %%)" % (apart, len(same), 100.0 * apart / max(1, len(same))))
first = next((n for n in names if n in medians), None)
for name in names:
    if name == first or name not in medians:
        continue
    ours = medians[name][0] / medians[first][0]
    peer = medians[name][1] / medians[first][1]
    print("%s/%s median search: ours %.2f, Routino %.2f; ours over Routino's %.2f"
          % (name.capitalize(), first.capitalize(), ours, peer, ours / peer))
EOF
