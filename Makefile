# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
DEB_BUILD  ?= build-deb
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
DESTDIR    ?=

# Debian packages the build, the tests and the benchmarks need.
PACKAGES := cmake make g++ pkg-config git \
            qt6-base-dev libzstd-dev libxxhash-dev \
            libgtest-dev libgmock-dev libbenchmark-dev \
            xvfb xauth imagemagick clang-format clang libclang-rt-14-dev \
            zstd time desktop-file-utils libxml2-utils fp-utils exfat-fuse exfatprogs \
            bash-completion shared-mime-info libglib2.0-bin scdoc man-db dpkg-dev \
            appstream ccache bsdextrautils

# What only `make run` needs: a viewer for the help file, and xdg-open, through which the program
# opens it, web pages and mail.
RUN_PACKAGES := xchm xdg-utils
# What the fidelity table sets and reads on its test tree.
FIDELITY_TOOLS := acl attr libcap2-bin e2fsprogs python3

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

# Compilations are cached by ccache across builds and clean clones: paths below the clone are
# hashed relative to it, so a clone elsewhere hits the same entries. Looked up when a build is
# configured, after `deps` has installed it.
CCACHE_LAUNCHER = $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

.PHONY: all deps deps-run install-packages build run install uninstall deb test test-sanitize \
        test-tsan fuzz fuzz-keep bench bench-scale fidelity fidelity-check format format-check clean

all: build

deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES)"

deps-run:
	@$(MAKE) --no-print-directory install-packages WANTED="$(RUN_PACKAGES)"

install-packages:
	@missing=""; \
	for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON $(CCACHE_LAUNCHER) $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Tarnwick must run as root; a non-root user is asked for the password by sudo.
run: build deps-run
	@if [ "$$(id -u)" -eq 0 ]; then $(BUILD)/bin/tarnwick; \
	else sudo --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY $(BUILD)/bin/tarnwick; fi

# Installs into PREFIX (under DESTDIR when set) what the program needs and nothing else; the list
# of installed files is kept in $(BUILD)/install_manifest.txt for uninstall.
INSTALL_SUDO = $(if $(DESTDIR),,$(SUDO))

install: deps $(BUILD)/CMakeCache.txt
	@# The desktop entry starts Tarnwick through pkexec; a staged tree is for another machine.
	$(if $(DESTDIR),,$(MAKE) --no-print-directory deps PACKAGES=pkexec)
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick_installable
	$(INSTALL_SUDO) env DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package, tarnwick_<version>_amd64.deb in $(DEB_BUILD): a release build of its own with
# Debian's hardening flags and no tests, packaged by CPack (cmake/Package.cmake), then lintian.
deb: deps
	@$(MAKE) --no-print-directory install-packages WANTED="lintian"
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DTARNWICK_HELP=ON -DTARNWICK_MANUALS=ON -DTARNWICK_WERROR=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow dpkg-buildflags --get LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/tarnwick_*.deb
	cd $(DEB_BUILD) && cpack
	lintian --allow-root $(DEB_BUILD)/tarnwick_*.deb
	@ls $(DEB_BUILD)/tarnwick_*.deb

uninstall:
	$(INSTALL_SUDO) env DESTDIR="$(DESTDIR)" cmake -DMANIFEST="$(abspath $(BUILD))/install_manifest.txt" \
	  -P cmake/Uninstall.cmake

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BUILD_BENCH=OFF -DTARNWICK_WERROR=ON $(CCACHE_LAUNCHER)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	@# The build system's own tests and the million-item tables run once, in the plain build.
	cd $(SAN_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 900 -LE build -E '^ZipExLarge[.]'

# The tests whose code runs threads, built with ThreadSanitizer: only those programs are built.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TSAN=ON -DTARNWICK_BUILD_BENCH=OFF -DTARNWICK_WERROR=ON $(CCACHE_LAUNCHER)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target threaded_tests
	# The crash tests fork and kill writers while the test's own sync threads may run, which
	# ThreadSanitizer's runtime does not survive (the child can hang); they run in the other builds.
	# The million-item tables run once, in the plain build.
	cd $(TSAN_BUILD) && ctest -j $(JOBS) -L threads -E '^(ZipExCrash|ZipExLarge)[.]' --output-on-failure --timeout 900

# The archive reader fed with libFuzzer's inputs for FUZZ_SECONDS, starting from valid archives.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON -DTARNWICK_WERROR=ON $(CCACHE_LAUNCHER)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	rm -rf $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/tests/fuzz/archive_fuzz_seeds $(FUZZ_BUILD)/corpus
	[ ! -d tests/fuzz/corpus ] || cp -r tests/fuzz/corpus/. $(FUZZ_BUILD)/corpus/
	$(FUZZ_BUILD)/tests/fuzz/archive_reader_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=20 \
	  -rss_limit_mb=2048 -print_final_stats=1 $(FUZZ_BUILD)/corpus

# After a `make fuzz`: keeps in tests/fuzz/corpus the inputs of the run that reach code the kept
# ones and the seeds do not (libFuzzer's merge), so the next run starts from there. Only those of
# at most 8 KiB, to keep the repository small: a larger one is mostly a seed's bytes. Commit them.
fuzz-keep:
	rm -rf $(FUZZ_BUILD)/kept $(FUZZ_BUILD)/seeds
	$(FUZZ_BUILD)/tests/fuzz/archive_fuzz_seeds $(FUZZ_BUILD)/seeds
	cp -r $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/kept
	mkdir -p tests/fuzz/corpus
	$(FUZZ_BUILD)/tests/fuzz/archive_reader_fuzz -merge=1 -rss_limit_mb=2048 $(FUZZ_BUILD)/kept \
	  tests/fuzz/corpus $(FUZZ_BUILD)/corpus
	cd $(FUZZ_BUILD)/kept && for f in *; do [ -e "$(CURDIR)/$(FUZZ_BUILD)/seeds/$$f" ] || \
	  [ "$$(stat -c %s "$$f")" -gt 8192 ] || cp "$$f" "$(CURDIR)/tests/fuzz/corpus/$$f"; done

bench: build
	bench/run-all.sh $(BUILD)

# The million-file table: a generated corpus of 1,000,000 tiny files (made once, about 4 GiB on
# disk) against tar + zstd. CI does not run it: it takes a while.
bench-scale: build
	@$(MAKE) --no-print-directory install-packages WANTED="python3 zstd time"
	bash bench/scale.sh $(BUILD)

# What a restore gives back of a file system, beyond the bytes: a table, one row per property.
# The tools that set and read those properties on the test tree come first.
fidelity: build
	@$(MAKE) --no-print-directory install-packages WANTED="$(FIDELITY_TOOLS)"
	bash bench/fidelity-table.sh $(BUILD)

# The same table as a check: every property it shows must be kept (a row the machine cannot show
# is skipped, with its reason).
fidelity-check: build
	@$(MAKE) --no-print-directory install-packages WANTED="$(FIDELITY_TOOLS)"
	FIDELITY_CHECK=1 bash bench/fidelity-table.sh $(BUILD)

format:
	clang-format -i $(SOURCES)

format-check: deps
	clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
