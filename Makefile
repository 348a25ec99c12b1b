# Set-up, build and test in two commands on a fresh Debian 12 machine:
#   make demo   installs what is missing, builds (Release) and runs the main job on the sample
#   make test   installs what is missing, builds and runs the test suite
#   make cohort-demo   runs the cohort workflow (workflows/cest-cohort) on three synthetic
#               subjects and prints where the cohort table and figure are
#   make screenshots   takes the README's screenshots from the real program (on Xvfb)
#   make fuzz   installs clang, builds the fuzz harnesses with libFuzzer and the address and
#               undefined-behaviour sanitizers, and runs each for FUZZ_SECONDS (default 300)
#   make install [PREFIX=/usr/local]   builds, then installs the programs, Cest.ini and the
#               desktop entry, series file type and icon under PREFIX

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DVORN_WERROR=ON

# make fuzz FUZZ_SECONDS=600 FUZZ_HARNESSES="series_file nifti_pair" runs only those.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_HARNESSES ?=
FUZZ_CMAKE_FLAGS ?=

.PHONY: all deps configure build demo cohort-demo test screenshots install fuzz clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD_DIR)

cohort-demo: build
	@scripts/cohort-demo.sh $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

fuzz:
	@scripts/install-deps.sh --fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVORN_FUZZ=ON \
	  -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=OFF -DVORN_BUILD_GUI=OFF $(FUZZ_CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all
	scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

screenshots: build
	@scripts/screenshots.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
