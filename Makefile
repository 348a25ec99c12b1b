# Set-up, build and test in two commands on a fresh Debian 12 machine:
#   make demo   installs what is missing, builds (Release) and runs the main job on the sample
#   make test   installs what is missing, builds and runs the test suite
#   make install [PREFIX=/usr/local]   builds, then installs the programs, Cest.ini and the
#               desktop entry, series file type and icon under PREFIX

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DVORN_WERROR=ON

.PHONY: all deps configure build demo test install clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)
