#!/usr/bin/env bash
# Runs clang-tidy by .clang-tidy (Debian's clang-tidy package) on the
# program's C++ sources: those changed since BASE (default: where this branch
# left main), or every one with --all. A whole run takes about five minutes
# on two cores, so the test command checks the changed files only.
#   tools/tidy.sh [--all | BASE]    reads build/compile_commands.json
set -euo pipefail
cd "$(dirname "$0")/.."
command -v run-clang-tidy >/dev/null || { echo "tidy: run-clang-tidy not found (Debian package clang-tidy)" >&2; exit 2; }
build="${KELVORA_TIDY_BUILD:-build}"
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json: configure first" >&2; exit 2; }

program='^(app|check|core|cycle|db|diagnostics|firebird|settings|sql|sqlscan|statements|submit|text)/.*\.cpp$'
if [ "${1:-}" = "--all" ]; then
  mapfile -t files < <(git ls-files '*.cpp' | grep -E "$program" || true)
else
  base="${1:-$(git merge-base HEAD main 2>/dev/null || echo HEAD)}"
  mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' | grep -E "$program" || true)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "tidy: no program source to check"
  exit 0
fi
echo "tidy: ${#files[@]} files"
run-clang-tidy -p "$build" -j"$(nproc)" -quiet "${files[@]}"
