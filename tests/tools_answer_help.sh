#!/bin/sh
# Every tool in tools/ answers --help without its optional dependencies:
# run with Python's numpy hidden and nothing on PATH but a shell, Python and
# basic utilities, each must exit 0 and say something.
set -eu
tools=$(cd "$(dirname "$0")/../tools" && pwd)
bare=$(mktemp -d)
trap 'rm -rf "$bare"' EXIT
mkdir "$bare/bin" "$bare/numpy"
for command in sh bash env sed cat head dirname basename id nproc printf; do
    ln -s "$(command -v "$command")" "$bare/bin/$command"
done
# The interpreter itself, not a wrapper that looks for others on PATH.
ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$bare/bin/python3"
echo 'raise ImportError("numpy is hidden here")' > "$bare/numpy/__init__.py"

failed=0
for tool in $(find "$tools" -type f -perm -u+x | sort); do
    if ! output=$(PATH="$bare/bin" PYTHONPATH="$bare" "$tool" --help 2>&1) || [ -z "$output" ]; then
        echo "FAIL: ${tool#"$tools"/} --help: $output"
        failed=1
    else
        echo "ok: ${tool#"$tools"/} --help"
    fi
done
exit "$failed"
