# One entry point for building, running and testing Zerv 2006.
PACKAGES := build-essential cmake ninja-build ccache pkg-config libsdl2-dev libfreetype-dev \
	libjpeg-dev zlib1g-dev libsqlite3-dev liblzma-dev libvorbisidec-dev googletest libgtest-dev \
	sqlite3 zip unzip libbenchmark-dev libcairo2-dev fonts-dejavu-core unicode-data libjpeg-turbo-progs \
	xvfb xauth xdotool x11-apps python3 fontconfig-config python3-pykml libexpat1-dev \
	libosmium2-dev libprotozero-dev osmium-tool clang libosmesa6-dev libbluetooth3 libusb-1.0-0 \
	espeak-ng sox libsox-fmt-base vorbis-tools libxml2-utils libclang-rt-dev lld strace

# `make fuzz` needs clang's libFuzzer runtime, which comes with its sanitizer runtimes (the
# sanitizer tree needs those too, so they are in PACKAGES).
FUZZ_PACKAGES := libclang-rt-dev

# Only `make bench-peers` needs these: the routers the route search is compared with (never
# linked into zerv, never installed for CI). Navit joins with NAVIT=1.
BENCH_PEER_PACKAGES := routino libroutino-dev
NAVIT_PEER_PACKAGES := navit maptool dbus
NAVIT ?= 0

BUILD_DIR ?= build
# Test peers taken out of Debian packages that are never installed whole (see `peers`).
PEERS_DIR ?= build-peers
GPX10_XSD := usr/share/zoph/www/php/xml/gpx10.xsd
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
CMAKE_FLAGS ?=

.PHONY: all deps peers install-missing configure build run test asan-configure asan-build asan tsan bench clean \
	format xtest layers alone alone-headers fuzz bench-peers screens test-busy

all: build

deps:
	@$(MAKE) --no-print-directory install-missing LIST="$(PACKAGES)"
	@$(MAKE) --no-print-directory peers

# gpsdecode (gpsd 3.22), the independent NMEA decoder the parser's tests compare with. Only
# Debian's gpsd-clients has it, which would bring Python plotting and GTK along: its program
# alone is taken out of the package, which is never installed (its libraries are in PACKAGES).
peers: $(PEERS_DIR)/usr/bin/gpsdecode $(PEERS_DIR)/$(GPX10_XSD)

$(PEERS_DIR)/usr/bin/gpsdecode:
	@rm -rf $(PEERS_DIR)/deb && mkdir -p $(PEERS_DIR)/deb
	cd $(PEERS_DIR)/deb && { apt-get download gpsd-clients || \
		{ $(SUDO) apt-get update && apt-get download gpsd-clients; }; }
	dpkg-deb --fsys-tarfile $(PEERS_DIR)/deb/gpsd-clients_*.deb | tar -x -C $(PEERS_DIR) ./usr/bin/gpsdecode
	@rm -rf $(PEERS_DIR)/deb
	@touch $@

# The GPX 1.0 schema the track export is validated against (xmllint). Of Debian's packages only
# zoph ships it, a web application that needs a web server and a database: the schema alone is
# taken out of the package, which is never installed.
$(PEERS_DIR)/$(GPX10_XSD):
	@rm -rf $(PEERS_DIR)/deb-zoph && mkdir -p $(PEERS_DIR)/deb-zoph
	cd $(PEERS_DIR)/deb-zoph && { apt-get download zoph || \
		{ $(SUDO) apt-get update && apt-get download zoph; }; }
	dpkg-deb --fsys-tarfile $(PEERS_DIR)/deb-zoph/zoph_*.deb | tar -x -C $(PEERS_DIR) ./$(GPX10_XSD)
	@rm -rf $(PEERS_DIR)/deb-zoph
	@touch $@

install-missing:
	@missing=""; for p in $(LIST); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		$(SUDO) apt-get update && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	cd $(BUILD_DIR)/app && ./zerv

# The whole-program runs (labels "program" and "program-asan") and the suites labelled "waits"
# spend most of their time waiting on a clock (drives, timed input, a paced stream, a virtual X
# server), so they run in a pool of their own
# beside the suites, which keep every processor busy: together they take the time of the
# longer, not the sum. The suites run at a lower priority: the drives' checks read the screen
# at the program's own times, which a processor taken by a suite would delay. The pool's report
# follows the suites'.
#   $(call two_pools,CTEST OPTIONS,LABEL REGEX OF THE PROGRAMS TO RUN,RETRY)
# With RETRY 1 a test of the programs' pool that failed runs once more (tools/ctest_pool.py):
# one that then passes is named with its first try's last lines at the end of the pool's
# report and in second_tries.txt. The suites never get a second try. CTEST_ARGS adds to both.
# The programs' pool follows the machine's size: twice as many at once as the suites' (JOBS,
# the machine's processors unless told), as they mostly wait (on two processors the pool took
# 222 s with 4 at once, 382 s with 2).
PROGRAM_JOBS ?= $(shell echo $$((2 * $(JOBS))))
PROGRAM_RETRY ?= 0
CTEST_ARGS ?=
two_pools = rm -f programs.log second_tries.txt && \
	{ python3 $(CURDIR)/tools/ctest_pool.py $(if $(filter 1,$(3)),--retry) --second-tries second_tries.txt \
		-- --output-on-failure -j $(PROGRAM_JOBS) $(CTEST_ARGS) $(1) -L '$(2)' > programs.log 2>&1 & \
	  pid=$$!; nice -n 10 ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS) $(1) -LE '^(program|program-asan|waits)$$'; rc=$$?; \
	  wait $$pid; prc=$$?; echo "=== whole-program runs"; cat programs.log; \
	  [ $$rc = 0 ] && [ $$prc = 0 ]; }
test: build
	@cd $(BUILD_DIR) && $(call two_pools,--timeout 300,^(program|program-asan|waits)$$,$(PROGRAM_RETRY))

# `make test` beside real work: a build of the sanitizer tree from nothing, made over and over
# (its own tree, build-busyload), with no second try for any test (tools/test_busy.sh). The
# load that made waits lose their races: BUSY_ROUNDS=3 runs the tests three times in a row,
# BUSY_CPUS=0,1 holds them to two processors that the load shares, as on CI.
test-busy: build
	@BUILD_DIR=$(BUILD_DIR) tools/test_busy.sh

# A picture of every state of the bundled skins, upright and on its side, by day and by night,
# drawn by the skin's check (SKINLOOK*) into $(BUILD_DIR)/screens: to look at before a skin
# change is committed. The check's findings are printed as it runs; the pictures are written
# either way, and the target fails when the check does.
screens: build
	@rm -rf $(BUILD_DIR)/screens && mkdir -p $(BUILD_DIR)/screens
	@cd $(BUILD_DIR) && ZQ_SCREENS_DIR=$(CURDIR)/$(BUILD_DIR)/screens SDL_VIDEODRIVER=dummy \
		SDL_AUDIODRIVER=dummy tests/test_src_view --gtest_filter='*SKINLOOK*'; rc=$$?; \
		echo "pictures in $(BUILD_DIR)/screens"; \
		[ $$rc = 0 ] || echo "the skin's check failed (status $$rc)"; exit $$rc

# The library graph: fails on an include of an undeclared library or a cycle.
layers: deps $(BUILD_DIR)/build.ninja
	python3 tools/check_layers.py . $(BUILD_DIR)/zq_layers.txt --graph

# Input tests that need a real window: run under a virtual X server.
xtest: build
	xvfb-run -a env SDL_VIDEODRIVER=x11 $(BUILD_DIR)/tests/test_lumora_platform_linux_shell \
		--gtest_filter='INPUTFROMSDL*'

# Every header and every source file of our code compiled on its own (the build batches them),
# with clang: the check of the whole tree under the second compiler, whose front end is quick.
alone: deps $(BUILD_DIR)/build.ninja
	python3 tools/check_alone.py $(BUILD_DIR) -j $(JOBS) --cxx clang++

# The same check where the sanitizer tree did most of it: that tree is built by clang file by
# file (but for the test programs, batched by folder), so its build compiled every source of
# the engine and the tools on its own under the second compiler; what is left is every header
# on its own, with that tree's commands. The test files on their own: `make alone`.
alone-headers: deps $(ASAN_DIR)/build.ninja
	python3 tools/check_alone.py $(ASAN_DIR) -j $(JOBS) --headers-only

# The sanitizer tree: -O1 keeps the tests quick and the reports exact (line tables only); it
# has no benchmarks, which no test runs. It is built by clang in unity batches as the normal
# tree is, so that it is also the clang build of the whole tree; `make alone-headers` compiles
# every header on its own with its commands, and `make alone` every file.
$(ASAN_DIR)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DZQ_SYSTEM_HEAP=ON \
		-DZQ_SANITIZE=ON -DZQ_BENCH=OFF $(CMAKE_FLAGS)

asan-configure: deps $(ASAN_DIR)/build.ninja

asan-build: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)

# The whole-program runs (label "program") are left out here but for the one drive labelled
# "program-asan": the sanitizers check the engine's code, which the suites reach in-process.
# So are the two window suites (the program in a real window under Xvfb): the normal tree runs
# them, and here a loaded two-processor machine takes minutes over each start and frame.
# ASAN_PROGRAMS=1 runs them all.
ASAN_PROGRAMS ?= 0
ASAN_PROGRAM_LABELS = $(if $(filter 1,$(ASAN_PROGRAMS)),^(program|program-asan|waits)$$,^(program-asan|waits)$$)
ASAN_LEFT_OUT = $(if $(filter 1,$(ASAN_PROGRAMS)),,-E '^(ZERVXVFB|MAPWINDOW)$$')
asan: asan-build
	@cd $(ASAN_DIR) && export ASAN_OPTIONS=detect_leaks=1:malloc_context_size=10 LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan.supp \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 && \
		$(call two_pools,--timeout 600 $(ASAN_LEFT_OUT),$(ASAN_PROGRAM_LABELS))

# The sound suites under ThreadSanitizer, in a tree of their own (it does not mix with ASan):
# the platform layer's audio outputs, the mixer and the sound system, whose threads (the one
# that prepares the backend, SDL's audio thread, the capture's writer) share locks with the
# main thread. A report (a race, or locks taken in an order that can deadlock) fails its suite.
TSAN_SUITES = ^(ZQOSAUDIO[A-Z]*(\..*)?|OGGTOWAV|SOUND[A-Za-z]*)$$
$(TSAN_DIR)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
		-DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
		-DZQ_SYSTEM_HEAP=ON -DZQ_STATIC_PROGRAM=OFF -DZQ_BENCH=OFF $(CMAKE_FLAGS)

tsan: deps $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j $(JOBS) --target test_lumora_platform_linux test_src_sound
	cd $(TSAN_DIR) && TSAN_OPTIONS=second_deadlock_stack=1 ctest --output-on-failure \
		-j $(JOBS) --timeout 300 -R '$(TSAN_SUITES)'

# Every harness of tests/fuzz under libFuzzer with ASan and UBSan, FUZZ_SECONDS each. New
# inputs go to $(FUZZ_DIR)/corpus, findings to $(FUZZ_DIR)/findings; the seed corpora in the
# tree are only read. A finding stops the run with the harness's failure, and so does a harness
# that ends early without one (an input that ended the process, which libFuzzer cannot keep).
fuzz: deps
	@$(MAKE) --no-print-directory install-missing LIST="$(FUZZ_PACKAGES)"
	@[ -f $(FUZZ_DIR)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_SYSTEM_HEAP=ON -DZQ_SANITIZE=ON -DZQ_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) --target zq_fuzzers -j $(JOBS)
	@mkdir -p $(FUZZ_DIR)/findings
	@set -e; for seeds in tests/fuzz/corpus/*/; do \
		name=$$(basename $$seeds); mkdir -p $(FUZZ_DIR)/corpus/$$name; \
		echo "== fuzz_$$name for $(FUZZ_SECONDS) s"; \
		ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan.supp \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 SDL_VIDEODRIVER=dummy \
		$(FUZZ_DIR)/tests/fuzz/fuzz_$$name -max_total_time=$(FUZZ_SECONDS) -timeout=30 \
			-rss_limit_mb=2560 -print_final_stats=1 \
			-artifact_prefix=$(CURDIR)/$(FUZZ_DIR)/findings/$$name- \
			$(FUZZ_DIR)/corpus/$$name $$seeds > $(FUZZ_DIR)/findings/$$name.log 2>&1 || true; \
		[ -z "$$(ls $(FUZZ_DIR)/findings/$$name-* 2>/dev/null)" ] || { \
			tail -40 $(FUZZ_DIR)/findings/$$name.log; echo "finding for $$name in $(FUZZ_DIR)/findings"; exit 1; }; \
		grep -E "^Done [0-9]+ runs" $(FUZZ_DIR)/findings/$$name.log || { \
			tail -20 $(FUZZ_DIR)/findings/$$name.log; \
			echo "fuzz_$$name ended before its time without a finding: the process ended from inside an input"; exit 1; }; \
	done

# Benchmarks that put the engine beside a peer run their repetitions interleaved at random
# and report medians, so that both sides meet the same moments of a shared machine (whose
# processors can change speed from one minute to the next).
SIDE_BY_SIDE = --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	--benchmark_display_aggregates_only=true

bench: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) --target zq_bench_heap -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_heap
	cmake --build $(BUILD_DIR) --target zq_bench_repaint -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_repaint
	cmake --build $(BUILD_DIR) --target zq_bench_memory -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_memory $(SIDE_BY_SIDE)
	cmake --build $(BUILD_DIR) --target zq_bench_raster -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_raster $(SIDE_BY_SIDE)
	cmake --build $(BUILD_DIR) --target zq_bench_mapview -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_mapview $(SIDE_BY_SIDE)
	cmake --build $(BUILD_DIR) --target zq_bench_mapframe -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_mapframe $(SIDE_BY_SIDE)
	cmake --build $(BUILD_DIR) --target zq_bench_uiparser -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_uiparser
	cmake --build $(BUILD_DIR) --target zq_bench_geodb -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_geodb
	cmake --build $(BUILD_DIR) --target zq_bench_demomap -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_demomap
	cmake --build $(BUILD_DIR) --target zq_bench_addressmodel -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_addressmodel
	cmake --build $(BUILD_DIR) --target zq_bench_convert -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_convert
	cmake --build $(BUILD_DIR) --target zq_bench_roads -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_roads
	cmake --build $(BUILD_DIR) --target zq_bench_search -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_search
	cmake --build $(BUILD_DIR) --target zq_bench_searchscale -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_searchscale
	cmake --build $(BUILD_DIR) --target zq_bench_ui -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_ui
	cmake --build $(BUILD_DIR) --target zq_bench_widgets -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_widgets
	cmake --build $(BUILD_DIR) --target zq_bench_xml -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_xml
	cmake --build $(BUILD_DIR) --target zq_bench_xml_system -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_xml_system
	cmake --build $(BUILD_DIR) --target zq_bench_lists -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_lists
	cmake --build $(BUILD_DIR) --target zq_bench_kmlimport -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_kmlimport
	cmake --build $(BUILD_DIR) --target zq_bench_nmea -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_nmea
	cmake --build $(BUILD_DIR) --target zq_bench_nmeastream -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_nmeastream
	cmake --build $(BUILD_DIR) --target zq_bench_sirf -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_sirf
	cmake --build $(BUILD_DIR) --target zq_bench_gpsdriver -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_gpsdriver
	cmake --build $(BUILD_DIR) --target zq_bench_sockpacket -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_sockpacket
	cmake --build $(BUILD_DIR) --target zq_bench_filetransfer -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_filetransfer
	cmake --build $(BUILD_DIR) --target zq_bench_tracksync -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_tracksync
	cmake --build $(BUILD_DIR) --target zq_bench_tracks -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_tracks
	cmake --build $(BUILD_DIR) --target zq_bench_listmodels -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_listmodels
	cmake --build $(BUILD_DIR) --target zq_bench_packlists -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_packlists
	cmake --build $(BUILD_DIR) --target zq_bench_tmc -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_tmc
	cmake --build $(BUILD_DIR) --target zq_bench_startup -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_startup $(BUILD_DIR)/app
	cmake --build $(BUILD_DIR) --target zq_bench_3d -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_3d $(SIDE_BY_SIDE)
	cmake --build $(BUILD_DIR) --target zq_bench_mapmanager -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_mapmanager
	cmake --build $(BUILD_DIR) --target zq_bench_route -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_route
	cmake --build $(BUILD_DIR) --target zq_bench_mapmatcher -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_mapmatcher
	cmake --build $(BUILD_DIR) --target zq_bench_routesim -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_routesim
	cmake --build $(BUILD_DIR) --target zq_bench_sound -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_sound $(BUILD_DIR)/packstage/voice/english_m1_us/audio
	cmake --build $(BUILD_DIR) --target zq_bench_poisearch -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_poisearch
	cmake --build $(BUILD_DIR) --target zq_bench_mainviewtick -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_mainviewtick
	cmake --build $(BUILD_DIR) --target zq_bench_maincommands -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_maincommands
	cmake --build $(BUILD_DIR) --target zq_bench_predictor -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_predictor
	cmake --build $(BUILD_DIR) --target zq_bench_findpathto -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_findpathto
	cmake --build $(BUILD_DIR) --target zq_bench_voicetest -j $(JOBS)
	$(BUILD_DIR)/bench/zq_bench_voicetest

# The route search beside Routino (and Navit with NAVIT=1) on the Liechtenstein and Monaco
# extracts: the same pairs of road points, medians and ratios, route lengths compared. By hand
# only, never in CI.
bench-peers: deps $(BUILD_DIR)/build.ninja
	@$(MAKE) --no-print-directory install-missing LIST="$(BENCH_PEER_PACKAGES)"
	@[ "$(NAVIT)" != 1 ] || $(MAKE) --no-print-directory install-missing LIST="$(NAVIT_PEER_PACKAGES)"
	NAVIT=$(NAVIT) JOBS=$(JOBS) bash bench/route_peers.sh $(BUILD_DIR)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
