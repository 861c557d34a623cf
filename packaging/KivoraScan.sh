#!/bin/sh
# Starts KivoraScan from its installation folder: the program and its
# libraries lie beside this script.
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd) || exit 1
cd "$here" || exit 1
exec "$here/KivoraScan" "$@"
