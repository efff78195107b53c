# The two commands of a fresh Debian 12 machine, as root:
#   make demo   builds desinstalador.exe and shows it at work under Wine
#   make test   builds both builds and runs every test
SHELL := /bin/bash
BUILD := build
NATIVE := $(BUILD)/native
WINDOWS := $(BUILD)/windows
# ansible (beside ansible-core) brings the ansible.windows collection that the
# syntax check of the fleet playbook resolves.
PACKAGES := cmake ninja-build g++ googletest g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
            wine64 nlohmann-json3-dev python3-jsonschema ansible-core ansible
# The certificates that the Windows tests and the demonstration plant are made
# with openssl (below) and a browser's database with NSS's certutil.
PACKAGES += libnss3-tools
JOBS ?= $(shell nproc)

FUZZ := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60

.PHONY: test demo deps native windows fuzz bench clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "instalando: $$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update && apt-get install -y --no-install-recommends $$missing; \
	fi

native: deps
	cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDESINSTALADOR_SANITIZE=ON
	cmake --build $(NATIVE) -j $(JOBS)

windows: deps
	cmake -S . -B $(WINDOWS) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(WINDOWS) -j $(JOBS)

# One CTest run over both builds, so it ends with one summary line.
test: native windows
	printf 'subdirs("native" "windows")\n' > $(BUILD)/CTestTestfile.cmake
	cd $(BUILD) && ctest --output-on-failure -j 2

# Only what the demonstration runs: the program, the look-alike it starts as
# the signer, the helper that plants the service's certificates and those
# certificates, and the Wine prefix; no test program.
demo: deps
	cmake -S . -B $(WINDOWS) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(WINDOWS) -j $(JOBS) --target desinstalador sleeper plant_certificate test_certificates wineprefix
	tools/demo $(WINDOWS)

# libFuzzer needs clang; Debian 12's clang 16 also reads libstdc++ 12's <expected>.
fuzz: deps
	@[ "$$(dpkg-query -W -f='$${Status}\n' clang-16 libclang-rt-16-dev 2>/dev/null | grep -c '^install ok installed')" = 2 ] \
	  || (apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang-16 libclang-rt-16-dev)
	cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DDESINSTALADOR_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ) -j $(JOBS)
	for target in config hosts args lnk task; do \
	  mkdir -p $(FUZZ)/corpus-$$target; \
	  $(FUZZ)/$${target}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    $(FUZZ)/corpus-$$target tests/fuzz/corpus/$$target || exit 1; \
	done

# Speed and memory figures, on release builds (no sanitizers); not part of
# `make test`. docs/performance.md explains them.
bench: deps
	@dpkg-query -W -f='$${Status}\n' time 2>/dev/null | grep -q '^install ok installed' \
	  || (apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends time)
	cmake -S . -B $(BUILD)/bench-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/bench-native -j $(JOBS) --target desinstalador
	cmake -S . -B $(WINDOWS) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(WINDOWS) -j $(JOBS) --target desinstalador wineprefix
	bench/run

# The exe that support staff and fleets get: one commit gives the same bytes
# from any checkout (README, "Para quem distribui").
RELEASE := $(BUILD)/release
PACKAGES += osslsigncode faketime openssl
.PHONY: release check-release sign

release: deps
	tools/release $(RELEASE) $(JOBS)

# Builds the last commit's release twice, in two folders, and compares them.
check-release: deps
	tools/check-release $(JOBS)

# Authenticode with the fleet's own certificate; the password only from a file:
#   make sign PFX=frota.pfx [PFX_PASSWORD_FILE=senha.txt] [TIMESTAMP_URL=http://...]
sign: deps
	@[ -n "$(PFX)" ] || { echo "uso: make sign PFX=arquivo.pfx [PFX_PASSWORD_FILE=arquivo] [TIMESTAMP_URL=url]" >&2; exit 2; }
	tools/sign $(RELEASE)/desinstalador.exe "$(PFX)" "$(PFX_PASSWORD_FILE)" "$(TIMESTAMP_URL)"

clean:
	rm -rf $(BUILD)
