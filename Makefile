# make       — installs what is missing and builds the release build and its data
#              (build/release, what make run plays), without starting the game.
# make run   — installs what is missing, builds the release build and its data, plays.
# make test  — what CI runs (.ci/run): installs what is missing, then runs its parts one
#              after the other and prints the time each took (scripts/test-parts):
#                test-asan   the ASan/UBSan build (build/test), every test;
#                format-check  the sources as clang-format formats them;
#                test-clang  the program, tests and benchmarks built with clang (build/clang);
#                tsan        the ThreadSanitizer tests of the code on the worker threads;
#                fuzz-short  every fuzz target for FUZZ_SECONDS from its seeds.
#              Each is also a target of its own. The builds of make test fail on any
#              compiler warning (-DCMAKE_COMPILE_WARNING_AS_ERROR=ON).
# make bench — release build of the benchmarks, run.
# make tsan  — the tests of the code on the worker threads (label "threads") built with
#              ThreadSanitizer (build/tsan) and run.
# make fuzz  — the libFuzzer targets and their seed corpora (build/fuzz/corpus/NAME),
#              built with clang in build/fuzz.
# make format        — formats the C++ sources with clang-format (.clang-format);
# make format-check  — lists the sources it would change and fails if there are any.
# make install   — the release build installed into $(PREFIX) (default /usr/local;
#                  DESTDIR= stages it elsewhere); make uninstall removes those files.
# make package   — the Debian package build/release/skarvo_VERSION_ARCH.deb.
.PHONY: all run test deps-all test-asan test-clang fuzz-short format format-check bench deps build-release build-data build-test tsan fuzz clean install uninstall package

# The first target is the default goal: a plain "make" builds the game.
all: build-release

deps:
	@scripts/install-deps

build-release: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARVO_TESTS=OFF -DSKARVO_BENCH=OFF
	cmake --build build/release

# The main menu opens over an attract race of one robot on the default track.
ARGS ?= --track stonebrook

run: build-release
	build/release/skarvo $(ARGS)

PREFIX ?= /usr/local

install: build-release
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# Every file the last install wrote: CMake lists them in install_manifest.txt, without
# the DESTDIR, so give the same DESTDIR= as to the install.
uninstall:
	@test -f build/release/install_manifest.txt || { echo "uninstall: nothing installed from build/release"; exit 1; }
	while IFS= read -r f || [ -n "$$f" ]; do rm -f -- "$(DESTDIR)$$f"; done < build/release/install_manifest.txt

package: build-release
	cd build/release && cpack -G DEB

# Every warning fails the builds that make test runs (ODE is built apart by
# scripts/build-ode, and the system's headers are not ours).
WERROR = -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# The parts of make test, in order: the ASan/UBSan tests first, so that their failures
# show first, then the formatting check (make format formats the tree).
TEST_PARTS = test-asan format-check test-clang tsan fuzz-short
test:
	@scripts/test-parts deps-all $(TEST_PARTS)

# What every part needs, installed at once (one apt run on a fresh machine).
deps-all:
	@scripts/install-deps clang fuzz tsan format

# The generated game data, the test track's riding lines and the icons, made once by
# the tools built without instrumentation (build/data: datagen and linegen are slow
# under a sanitizer or at -O0); the other builds of make test copy them from there and
# their tests run its datagen and saf_pack (SKARVO_DATA_FROM). Run from a build folder
# of its own (cmake --build), a build copies what build/data last made. Optimised as
# make run's build, and like it not held to warnings (GCC's -O3 warns of values it
# cannot follow); the builds that compile these sources for the tests are.
DATA_FROM = -DSKARVO_DATA_FROM=$(CURDIR)/build/data
build-data: deps
	cmake -S . -B build/data -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARVO_BENCH=OFF
	cmake --build build/data --target datagen_data datagen_tidy skarvo_game_data datagen_fixture_lines \
	  datagen_icons datagen saf_pack

build-test: deps build-data
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_SANITIZE=ON -DSKARVO_BENCH=OFF $(DATA_FROM) $(WERROR)
	cmake --build build/test

# A test of test-asan or test-clang that runs longer than ASAN_TIMEOUT or CLANG_TIMEOUT
# seconds fails. The longest take about 25 s alone on a quiet machine and 40 s beside
# the rest of the run (the gate and playback races of test_robots, the track frames,
# the hundred and sixty racing robots), so this leaves room for a machine loaded to
# three times its cores and then some; a test that needs more is made cheaper.
ASAN_TIMEOUT = 240
CLANG_TIMEOUT = 240
test-asan: build-test
	scripts/run-tests build/test $(ASAN_TIMEOUT)

# The program, the tests, the tools and the benchmarks built with clang and its
# warnings, and every test run once more on that build (without sanitizers: a few
# minutes; it catches what depends on the compiler, such as the order in which a
# call's arguments are evaluated).
test-clang: deps build-data
	@scripts/install-deps clang
	CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_BENCH=ON $(DATA_FROM) $(WERROR)
	cmake --build build/clang
	scripts/run-tests build/clang $(CLANG_TIMEOUT)

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARVO_TESTS=OFF -DSKARVO_BENCH=ON
	cmake --build build/bench
	for b in build/bench/bench/bench_*; do $$b; done

# ThreadSanitizer checks the code that runs on the worker threads: the tests labelled
# "threads" (the pool, the world step's islands, the race step's fan-outs in the
# thread-count comparisons RaceThreads*), nothing else; every other test runs in
# test-asan and test-clang. The comparisons race their fields for at most
# TSAN_AFTER_DROP ticks after the gate drop (the leaders past the first gate) and with
# at most TSAN_ROBOTS robots (still past the 80 rows of the lineup): the same code on
# the same threads, at a cost ThreadSanitizer finishes in a minute or two. The
# project's asserts (util/sk_assert.h) stay on in this optimised build. The pool's own
# tests run apart, without the suppressions for ODE's internals. A test that runs
# longer than TSAN_TIMEOUT seconds fails, so that a hang cannot hold the run: the
# longest (the 84 robots on the game thread) takes a bit over two minutes with the
# machine loaded to one and a half times its cores, which leaves room for three times.
TSAN_TESTS = test_util test_physics test_robot_races
TSAN_TIMEOUT = 600
TSAN_AFTER_DROP = 600
TSAN_ROBOTS = 84
tsan: build-data
	@scripts/install-deps tsan
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVO_TSAN=ON -DSKARVO_BENCH=OFF $(DATA_FROM) $(WERROR)
	cmake --build build/tsan --target $(TSAN_TESTS)
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan-ode.supp" \
	  LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy SKARVO_NO_SKIP=1 SKARVO_RACE_THREADS_AFTER_DROP=$(TSAN_AFTER_DROP) \
	  SKARVO_RACE_THREADS_ROBOTS=$(TSAN_ROBOTS) \
	  ctest --output-on-failure -j $$(nproc) --timeout $(TSAN_TIMEOUT) -L '^threads$$' -E '^Pool\.' && \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" SKARVO_NO_SKIP=1 \
	  ctest --output-on-failure --timeout $(TSAN_TIMEOUT) -L '^threads$$' -R '^Pool\.'

# Asserts on, optimised a little (-O1): at -O0 under the fuzzer's instrumentation the
# targets run several times slower. The seeds come from the game data, which build/data
# makes.
fuzz: build-data
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_FUZZ=ON -DSKARVO_TESTS=OFF -DSKARVO_BENCH=OFF \
	  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" $(DATA_FROM) $(WERROR)
	cmake --build build/fuzz

# Every fuzz target for a short time from its seeds (scripts/fuzz-short): a reader that
# fails on the game data's own files, or close to them, fails the run.
FUZZ_SECONDS ?= 20
fuzz-short: fuzz
	scripts/fuzz-short build/fuzz $(FUZZ_SECONDS)

format:
	@scripts/install-deps format
	scripts/format-check

format-check:
	@scripts/install-deps format
	scripts/format-check --check

clean:
	rm -rf build
