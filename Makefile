# make run   — installs what is missing, builds the release build and its data, plays.
# make test  — installs what is missing, builds with ASan and UBSan, runs every test.
# make bench — release build of the benchmarks, run.
# make tsan  — the physics, race and robot tests built with ThreadSanitizer (build/tsan)
#              and run; by hand, it takes a while.
# make fuzz  — the libFuzzer targets and their seed corpora (build/fuzz/corpus/NAME),
#              built with clang in build/fuzz.
# make install   — the release build installed into $(PREFIX) (default /usr/local;
#                  DESTDIR= stages it elsewhere); make uninstall removes those files.
# make package   — the Debian package build/release/skarvo_VERSION_ARCH.deb.
.PHONY: run test bench deps build-release build-test tsan fuzz clean install uninstall package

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

build-test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_SANITIZE=ON -DSKARVO_BENCH=OFF
	cmake --build build/test

test: build-test
	scripts/run-tests build/test

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARVO_TESTS=OFF -DSKARVO_BENCH=ON
	cmake --build build/bench
	for b in build/bench/bench/bench_*; do $$b; done

# The whole robot races of test_robot_races (minutes even optimised) and the race of a
# hundred and sixty riders on five thread counts are left out: under ThreadSanitizer
# they would take hours; the smaller fields run the same code on the same threads.
TSAN_TESTS = test_util test_physics test_race test_robots test_robot_races
tsan:
	@scripts/install-deps tsan
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVO_TSAN=ON -DSKARVO_BENCH=OFF
	cmake --build build/tsan --target $(TSAN_TESTS) datagen_fixture_lines
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan-ode.supp" \
	  LIBGL_ALWAYS_SOFTWARE=1 \
	  SDL_AUDIODRIVER=dummy ctest --output-on-failure -j 4 --timeout 3600 -L '^(physics|race|robots)$$' \
	  -E 'StonebrookRaces|HundredSixty' && \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -R '^Pool\.'

fuzz:
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_FUZZ=ON -DSKARVO_TESTS=OFF -DSKARVO_BENCH=OFF
	cmake --build build/fuzz

clean:
	rm -rf build
