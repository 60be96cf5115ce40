# Helpers of the benchmarks, sourced by bench/run.sh and bench/scan.sh.

# bench_build BUILD TYPE JOBS TARGET...: configures BUILD for TYPE when it has no build yet (a
# build folder that exists keeps its own build type) and builds the targets.
bench_build() {
    local build=$1 type=$2 jobs=$3 repo
    shift 3
    repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    if [ -f "$build/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$build" >/dev/null
    else
        cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
    fi
    cmake --build "$build" -j "$jobs" --target "$@" >/dev/null
}

# Trees of the benchmarks, built by mktree.py.
# bench_tree TREES SHAPE FILES: prints the folder of that shape and size under TREES, building it
# (under a temporary name, renamed when complete) when it is not there yet. Shapes: uniform FILES
# files; wide 4 folders of FILES/10 files; deep a chain of 250 folders of FILES/2500 files; odd
# FILES/10 files with the odd entries. With EMPTY=1 every file is empty (folder name ending in
# -empty), so that a tree of millions of files fits a memory file system.
bench_tree() {
    local trees=$1 shape=$2 files=$3 here empty=()
    local dir=$trees/$shape-$files
    if [ "${EMPTY:-0}" = 1 ]; then
        empty=(--empty)
        dir=$dir-empty
    fi
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    if [ ! -d "$dir" ]; then
        echo "building the $shape tree in $dir" >&2
        rm -rf -- "$dir.part"
        case $shape in
            uniform) python3 "$here/mktree.py" "$dir.part" --files "$files" "${empty[@]}" ;;
            wide) python3 "$here/mktree.py" "$dir.part" --shape wide --folders 4 --files $((files / 10 * 4)) "${empty[@]}" ;;
            deep) python3 "$here/mktree.py" "$dir.part" --shape deep --files $((files / 10)) \
                      --per-dir $(( files / 2500 > 0 ? files / 2500 : 1 )) "${empty[@]}" ;;
            odd) python3 "$here/mktree.py" "$dir.part" --files $((files / 10)) --odd "${empty[@]}" ;;
            *) echo "unknown shape $shape (uniform, wide, deep, odd)" >&2; return 2 ;;
        esac >/dev/null || return 2
        mv "$dir.part" "$dir"
    fi
    echo "$dir"
}
