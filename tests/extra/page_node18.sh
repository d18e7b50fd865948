#!/usr/bin/env bash
# Builds the page and runs its unit tests under Debian 12's own Node.js 18 and
# npm 9, whatever Node.js the machine runs otherwise, and checks that the
# bundle is the one the main build embedded.
#   Node.js: /usr/bin/node when it is Debian's 18; else Debian's nodejs and
#   libnode108 packages, fetched with apt-get download and unpacked into the
#   build folder, so that the machine's own Node.js stays as it is.
#   npm: npm 9.2.0 (the version Debian 12 ships) from the npm registry, run by
#   that Node.js.
# Usage: page_node18.sh BUILD_DIR RESULTS_DIR
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
results="${2:?results folder}"
work="$build/page-node18"
report="$results/page-node18.json"
mkdir -p "$work" "$results"

passed=0
failed=0
check() {  # check NAME COMMAND...: one counted step, its output in $work/NAME.log
  local name=$1
  shift
  if "$@" >"$work/$name.log" 2>&1; then
    passed=$((passed + 1))
    echo "page_node18: $name: ok"
  else
    failed=$((failed + 1))
    echo "page_node18: $name: FAILED (log: $work/$name.log)" >&2
    tail -n 30 "$work/$name.log" >&2
    return 1
  fi
}
finish() {
  local success=false
  ((failed == 0)) && success=true
  printf '{"numPassedTests":%d,"numFailedTests":%d,"success":%s}\n' "$passed" "$failed" "$success" >"$report"
  exit 0
}

# Debian's Node.js 18 as a `node` on PATH.
get_node() {
  mkdir -p "$work/bin"
  if [[ "$(/usr/bin/node --version 2>/dev/null)" == v18.* ]]; then
    ln -sf /usr/bin/node "$work/bin/node"
  else
    local version debs="$work/debs" unpacked="$work/nodejs"
    version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
    [[ -n "$version" ]] || { echo "apt knows no Node.js 18 (nodejs package)"; return 1; }
    if [[ ! -x "$unpacked/usr/bin/node" || "$(cat "$unpacked/.version" 2>/dev/null)" != "$version" ]]; then
      rm -rf "$debs" "$unpacked" && mkdir -p "$debs"
      # apt's download sandbox user cannot write into the build folder.
      (cd "$debs" && apt-get download -o APT::Sandbox::User=root "nodejs=$version" "libnode108=$version") || return 1
      for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$unpacked" || return 1; done
      echo "$version" >"$unpacked/.version"
    fi
    printf '#!/bin/sh\nLD_LIBRARY_PATH="%s" exec "%s" "$@"\n' \
      "$unpacked/usr/lib/x86_64-linux-gnu" "$unpacked/usr/bin/node" >"$work/bin/node"
    chmod +x "$work/bin/node"
  fi
  [[ "$("$work/bin/node" --version)" == v18.* ]] && "$work/bin/node" --version
}

get_npm() {
  if [[ ! -f "$work/npm/package/bin/npm-cli.js" ]]; then
    rm -rf "$work/npm" && mkdir -p "$work/npm"
    (cd "$work/npm" && npm pack --silent npm@9.2.0 && tar -xzf npm-9.2.0.tgz) || return 1
  fi
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$work/bin/node" "$work/npm/package/bin/npm-cli.js" >"$work/bin/npm"
  chmod +x "$work/bin/npm"
  [[ "$("$work/bin/npm" --version)" == 9.* ]] && "$work/bin/npm" --version
}

check node18 get_node || finish
check npm9 get_npm || finish
export PATH="$work/bin:$PATH"
# Every step checks first that `node` is still the 18 (npm's scripts find it on PATH).
on_node18='cd "$1" && node --version && [[ "$(node --version)" == v18.* ]] &&'

# A copy of the page's sources, so that ui/node_modules and ui/dist stay the main build's.
# The tree keeps the repository's shape: the page's tests read fixtures shared with the core.
tree="$work/tree"
page="$tree/ui"
rm -rf "$work/page" "$tree" && mkdir -p "$page" "$tree/tests/message"
tar -C "$root/ui" --exclude=./node_modules --exclude=./dist --exclude=./test-artifacts -cf - . | tar -C "$page" -xf -
cp -r "$root/tests/message/fixtures" "$tree/tests/message/"

# --engine-strict: every package of the lock must declare that it supports this Node.js.
check npm-ci bash -c "$on_node18 npm ci --no-audit --no-fund --engine-strict" _ "$page" || finish
check build bash -c "$on_node18 npm run build" _ "$page" || finish
# The same sources and lock give the same bundle whichever Node.js builds them.
if [[ -f "$root/ui/dist/index.html" ]]; then
  check same-bundle diff -r "$root/ui/dist" "$page/dist"
fi
check unit-tests bash -c "$on_node18 npm test" _ "$page"
finish
