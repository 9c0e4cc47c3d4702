#!/usr/bin/env bash
# The `layering` test: every library of src/ includes only its own headers and those of the
# folders that HACKING.md ("Floors") lets it include, links only those libraries, and, below
# src/ui, neither includes nor links Qt Widgets. The build already refuses a header of a library
# that is not linked; this test keeps the links themselves in the order.
#
#   check-layering.sh <source folder> <QtWidgets include folder>
set -uo pipefail

ROOT="$1"
WIDGETS_INCLUDE="$2"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The floors: "<folder> -> <folder> <folder> ..." lines of the "## Floors" section.
declare -A allowed
while read -r folder arrow below; do
    allowed[$folder]=" $below "
done < <(sed -n '/^## Floors/,/^## /p' "$ROOT/HACKING.md" |
    sed -n 's/^ *\([a-z][a-z]*\) *-> *\(.*\)$/\1 -> \2/p' | sed 's/([^)]*)//g')
[ ${#allowed[@]} -gt 0 ] || { echo "FAIL: no floors found in HACKING.md"; exit 1; }

may_include() { # <folder> <folder>
    [ "$1" = "$2" ] || [[ "${allowed[$1]-}" == *" $2 "* ]]
}

# Qt Widgets' public headers, by the names that code includes (<QLabel>, <qlabel.h>).
widget_headers=" "
for header in "$WIDGETS_INCLUDE"/*; do
    name="$(basename "$header")"
    # Qt Gui's own headers that Qt Widgets forwards for older code (<qaction.h>) are no widgets.
    [ -e "$WIDGETS_INCLUDE/../QtGui/$name" ] || widget_headers+="$name "
done
[ "$widget_headers" != " " ] || { echo "FAIL: no Qt Widgets headers in $WIDGETS_INCLUDE"; exit 1; }

checked=0
for dir in "$ROOT"/src/*/; do
    folder="$(basename "$dir")"
    [ -n "${allowed[$folder]+x}" ] || { fail "src/$folder has no floor in HACKING.md"; continue; }

    # The libraries it links.
    deps="$(tr '\n' ' ' <"$dir/CMakeLists.txt" | grep -o 'crm_library([^)]*)')"
    for lib in $(grep -o 'crm_[a-z]*' <<<"$deps" | sed 's/^crm_//' | sort -u); do
        [ "$lib" = library ] && continue
        may_include "$folder" "$lib" || fail "crm_$folder links crm_$lib"
    done
    if [ "$folder" != ui ] && grep -q 'Qt6::Widgets' <<<"$deps"; then
        fail "crm_$folder links Qt6::Widgets"
    fi

    # Every include of every file.
    while IFS= read -r file; do
        checked=$((checked + 1))
        relative="${file#"$ROOT"/}"
        while IFS= read -r line; do
            if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
                name="${BASH_REMATCH[1]}"
                if [[ "$name" == */* ]]; then
                    target="${name%%/*}"
                    if [ "$target" = . ] || [ "$target" = .. ]; then
                        fail "$relative includes \"$name\" by a relative path"
                    elif [ -f "$ROOT/src/$name" ] && [ "$ROOT/src/${name%/*}" = "${file%/*}" ]; then
                        fail "$relative includes \"$name\", a header of its own folder, with the folder's name"
                    elif [ -d "$ROOT/src/$target" ]; then
                        may_include "$folder" "$target" ||
                            fail "$relative includes \"$name\": $folder may not include $target"
                    fi
                elif [ ! -f "${file%/*}/$name" ]; then
                    fail "$relative includes \"$name\", which is not in its own folder"
                fi
            elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
                name="${BASH_REMATCH[1]}"
                [ "$folder" = ui ] && continue
                if [[ "$name" == QtWidgets/* || "$widget_headers" == *" $name "* ]]; then
                    fail "$relative includes <$name>: widgets live in src/ui"
                fi
            fi
        done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
    done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
done

echo "layering: $checked files of src/ checked, $failures failures"
[ "$failures" -eq 0 ]
