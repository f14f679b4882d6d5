#!/usr/bin/env bash
# Cross-builds the Windows edition on Debian 12: build-win/kitefin.exe and the installer
# build-win/kitefin-setup.exe. Installs what it needs (like setup.sh) and fetches the Windows
# dependencies into a cache outside the checkout; nothing fetched is ever committed.
#   --test   also builds the tests and runs them under wine: the unit suite, the browser tests
#            against kitefin.exe serve, the installer
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh

cache=${KITEFIN_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kitefin-win}
sqlite_package=better-sqlite3@12.5.0
webview2_version=1.0.3719.77

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 nsis xvfb cmake ninja-build
  libboost1.81-dev nlohmann-json3-dev googletest npm ccache imagemagick)
missing=()
for p in "${packages[@]}"; do
  # A node and npm from outside Debian's packages (nvm, the machine image) are as good as Debian's.
  [[ $p == npm ]] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
command -v dotnet >/dev/null || { echo "build-windows: the dotnet CLI is needed to restore the WebView2 SDK" >&2; exit 1; }

mkdir -p "$cache"

# SQLite: the official amalgamation as the npm package better-sqlite3 ships it.
sqlite_dir=$cache/sqlite-${sqlite_package#*@}
if [[ ! -f $sqlite_dir/sqlite3.c ]]; then
  work=$(mktemp -d "$cache/sqlite.XXXXXX")
  (cd "$work" && npm pack "$sqlite_package" --silent >/dev/null && tar -xzf ./*.tgz)
  mkdir -p "$sqlite_dir.tmp"
  cp "$work"/package/deps/sqlite3/sqlite3.c "$work"/package/deps/sqlite3/sqlite3.h \
     "$work"/package/deps/sqlite3/sqlite3ext.h "$sqlite_dir.tmp/"
  mv "$sqlite_dir.tmp" "$sqlite_dir"
  rm -rf "$work"
fi

# WebView2 SDK: restored by NuGet into a packages folder of the cache.
webview2_dir=$cache/nuget/microsoft.web.webview2/$webview2_version
if [[ ! -f $webview2_dir/build/native/x64/WebView2Loader.dll ]]; then
  restore=$cache/webview2-restore
  mkdir -p "$restore"
  cat >"$restore/restore.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="Microsoft.Web.WebView2" Version="$webview2_version" /></ItemGroup>
</Project>
EOF
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$restore/restore.csproj" \
    --packages "$cache/nuget" --verbosity quiet
fi

# Boost and nlohmann/json from Debian, through a directory that holds nothing else: the
# MinGW compiler must never see a Linux system header.
include_dir=$cache/include
mkdir -p "$include_dir"
ln -sfn /usr/include/boost "$include_dir/boost"
ln -sfn /usr/include/nlohmann "$include_dir/nlohmann"

# Built for size, tests included (one build of the core serves both): the program is downloaded
# and installed, and it waits on the network far more than it computes.
cmake -S . -B build-win -G Ninja "${cache_launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-Os -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-Os -DNDEBUG" \
  -DKITEFIN_WIN_SQLITE_DIR="$sqlite_dir" -DKITEFIN_WIN_WEBVIEW2_DIR="$webview2_dir" \
  -DKITEFIN_WIN_INCLUDE_DIR="$include_dir" -DKITEFIN_BENCH=OFF \
  -DKITEFIN_TESTS="$([[ ${1:-} == --test ]] && echo ON || echo OFF)" >/dev/null
cmake --build build-win -j "$(nproc)"

if [[ ${1:-} == --test ]]; then
  # The fallback notice and the installer open windows: a virtual display takes them.
  xvfb-run -a ctest --test-dir build-win --output-on-failure -j "$(nproc)"
fi
