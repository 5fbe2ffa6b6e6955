#!/usr/bin/env bash
# scripts/compile-alone on a small project of its own in a scratch git
# repository (the tree itself is never touched): a source new to an earlier
# configure, found through a glob the build re-checks and through one it does
# not; sources it cannot check (in no target, missing) named and failed; names
# from other folders; --changed in fresh clones of main after a merge and of
# the branch, with a header change that breaks a source including it from
# beside it, a deleted header still included and a deleted source, and the
# files changed as scripts/changed-sources lists them; a shallow clone.
#   compilealone_test.sh SCRIPT
set -euo pipefail
script=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@localhost GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@localhost
unset GIT_DIR GIT_WORK_TREE

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect STATUS PATTERN... -- COMMAND...: the status and a line matching each pattern.
expect() {
  local want=$1 patterns=() status=0 out
  shift
  while [ "$1" != "--" ]; do
    patterns+=("$1")
    shift
  done
  shift
  out=$("$@" 2>&1) || status=$?
  local before=$failures
  [ "$status" -eq "$want" ] || fail "$* exited $status, not $want"
  for p in "${patterns[@]}"; do
    grep -qE -- "$p" <<<"$out" || fail "$* printed no line matching '$p'"
  done
  [ "$failures" -eq "$before" ] || printf '%s\n' "$out"
}

tree=$scratch/tree
mkdir -p "$tree/scripts" "$tree/lib" "$tree/app"
cp "$script" "$(dirname "$script")/changed-sources" "$tree/scripts/"
cat >"$tree/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(fixture CXX)
include_directories(${PROJECT_SOURCE_DIR})
file(GLOB lib_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lib/*.cpp)
add_library(lib STATIC ${lib_sources})
file(GLOB app_sources ${PROJECT_SOURCE_DIR}/app/*.cpp)
add_library(app STATIC ${app_sources})
EOF
cat >"$tree/lib/names.h" <<'EOF'
#pragma once
#include <string>
#include <vector>
std::vector<int> numbers();
EOF
printf '#include "lib/names.h"\nstd::vector<int> numbers() { return {1, 2}; }\n' >"$tree/lib/names.cpp"
# Takes std::string from names.h, included from beside it.
printf '#include "names.h"\nstd::string first() { return std::to_string(numbers()[0]); }\n' >"$tree/lib/first.cpp"
printf '#pragma once\ninline int extra() { return 3; }\n' >"$tree/lib/extra.h"
printf '#include "lib/extra.h"\nint run() { return extra(); }\n' >"$tree/app/run.cpp"
printf 'int old() { return 4; }\n' >"$tree/lib/old.cpp"
# Valid on its own: were it compiled, it would pass.
printf 'int stray() { return 5; }\n' >"$tree/stray.cpp"
printf 'build/\n' >"$tree/.gitignore"
git -C "$tree" init -q -b main
git -C "$tree" add -A
git -C "$tree" commit -q -m base

cd "$tree"
expect 0 '^compile-alone: 2 of 2 sources checked, 0 do not compile on their own$' -- \
  scripts/compile-alone lib/names.cpp lib/first.cpp

# A new source after that configure, using std::vector without <vector>: in a
# folder the build re-checks, then in one only a new configure sees.
for new in lib/count.cpp app/total.cpp; do
  printf 'int count() { std::vector<int> v{1}; return int(v.size()); }\n' >"$new"
  expect 1 "^$new does not compile on its own:\$" \
    '^compile-alone: 1 of 1 sources checked, 1 do not compile on their own$' -- scripts/compile-alone "$new"
done

# What it cannot check is named, never counted as checked.
expect 1 '^compile-alone: stray.cpp is in no target of the plain build, not checked$' \
  '^compile-alone: lib/gone.cpp: no such file, not checked$' \
  '^compile-alone: 1 of 3 sources checked, 0 do not compile on their own, 2 not checked$' -- \
  scripts/compile-alone lib/names.cpp stray.cpp lib/gone.cpp

# Names from the tree's root or from the current folder, wherever it runs.
cd lib
expect 1 '^lib/count.cpp does not compile on its own:$' '^compile-alone: 2 of 2 sources checked, 1 do not' -- \
  ../scripts/compile-alone lib/count.cpp names.cpp
cd "$scratch"
expect 0 '^compile-alone: 1 of 1 sources checked, 0 do not' -- tree/scripts/compile-alone lib/first.cpp
cd "$tree"
rm lib/count.cpp app/total.cpp

# A branch merged into main: its first commit deletes a source and a header
# that app/run.cpp still includes, its second drops <string> from names.h,
# which lib/first.cpp needs. --changed on main takes the merge's whole
# branch; a fresh clone is where CI runs it.
git checkout -q -b topic
git rm -q lib/old.cpp lib/extra.h
git commit -q -m 'delete'
sed -i '/<string>/d' lib/names.h
git commit -q -am 'header'
git clone -q -b topic "$tree" "$scratch/topic"
git checkout -q main
git merge -q --no-ff -m merge topic
git clone -q "$tree" "$scratch/main"
# The same in a clone of the branch alone, which has no main of its own.
for clone in main topic; do
  expect 1 '^lib/first.cpp does not compile on its own:$' '^app/run.cpp does not compile on its own:$' \
    '^compile-alone: 3 of 3 sources checked, 2 do not compile on their own$' -- \
    "$scratch/$clone/scripts/compile-alone" --changed
done

# The files themselves, a deleted one among them, as scripts/test takes them.
expect 0 '^lib/old\.cpp$' '^lib/extra\.h$' '^lib/names\.h$' -- "$scratch/main/scripts/changed-sources" --files

# A shallow clone does not hold what HEAD changed.
git clone -q --depth 1 "file://$tree" "$scratch/shallow"
expect 2 'shallow clone' -- "$scratch/shallow/scripts/compile-alone" --changed

[ "$failures" -eq 0 ] || exit 1
echo "compile-alone: all cases pass"
