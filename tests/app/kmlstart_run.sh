#!/usr/bin/env bash
# KML files of 10, 20 and 50 MB in the storage card's folder "POI" (made here, one placemark
# after another in folders of a thousand) never end the start: the map is reached, each large
# file is imported as far as the engine's memory allows (its POIs traced) and one cut short or
# refused is told in one box that names it, no "Memory full!" box is shown, a small file read
# before them (files are read in name order) is imported without a word, and SIGTERM ends the
# run with status 0.
set -u
zerv=$1
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, wait_for, stop_program
source "$here/drive_common.sh"
enter_program_folder "$zerv"
mkdir POI || exit 1
python3 - << 'PYTHON' || exit 1
def write(name, megabytes):
    with open("POI/" + name, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<kml><Document><name>%s</name>\n' % name)
        size, n = 0, 0
        while size < megabytes << 20:
            if n % 1000 == 0:
                if n:
                    f.write("</Folder>\n")
                f.write("<Folder><name>F%d</name>\n" % (n // 1000))
            line = ("<Placemark><name>P%d</name><description>Place %d</description><Point>"
                    "<coordinates>%.6f,%.6f,0</coordinates></Point></Placemark>\n"
                    % (n, n, 9.50 + (n % 300) * 0.0001, 47.13 + (n // 300 % 300) * 0.0001))
            f.write(line)
            size += len(line)
            n += 1
        f.write("</Folder>\n</Document></kml>\n")
write("big10.kml", 10)
write("big20.kml", 20)
write("big50.kml", 50)
with open("POI/0small.kml", "w") as f:
    f.write('<kml><Document><name>Small</name><Placemark><name>Town hall</name><Point>'
            '<coordinates>9.5209,47.1410,0</coordinates></Point></Placemark></Document></kml>\n')
PYTHON
printf '0 key RETURN\n' > input.txt
start_program
wait_for "MAIN SCREEN SHOWN" 900 || fail "the start never reached the map"
sleep 1
stop_program
grep -q "Memory full!" "$errors" && fail "the memory ran out"
# A box is one line of the error output per line of its text: the warning names the file
# ("POI\big10.kml:0") two lines after its condition. An imported file traces its POIs.
imported=0
for name in big10 big20 big50; do
    n=$(grep -c "POI.$name\.kml:0" "$errors")
    pois=$(sed -n "s/^KML POI.$name\.kml: \([0-9]*\) POIs imported/\1/p" "$errors")
    imported=$((imported + ${pois:-0}))
    if [ "$n" = 0 ]; then
        [ -n "$pois" ] && [ "$pois" -gt 0 ] || fail "$name.kml: neither imported nor refused"
        continue
    fi
    [ "$n" = 1 ] || fail "$name.kml: $n boxes, expected one that names it"
    grep -B2 "POI.$name\.kml:0" "$errors" | grep -q "too large for the memory\|too many user POIs" ||
        fail "$name.kml: the box does not say the file is too large"
done
# Read as a stream, the 10 MB file alone holds 73,483 placemarks: at least 50,000 POIs in all.
[ "$imported" -ge 50000 ] || fail "only $imported POIs imported from the large files"
grep -q "^KML POI.0small\.kml: 1 POIs imported" "$errors" || fail "the small file was not imported"
grep -q "small\.kml:0" "$errors" && fail "the small file was refused"
echo "the start reached the map; $imported POIs imported from the large KML files, each one cut short or refused told in one box naming it"
