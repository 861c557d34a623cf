#!/bin/sh
# Starts KivoraScan from its installation folder: the program and its
# libraries lie beside this script.
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd) || exit 1
cd "$here" || exit 1
# Text recognition runs one engine per writer thread; Tesseract's own thread
# pool on top of those only burns CPU. It is read when the program starts.
OMP_THREAD_LIMIT=${OMP_THREAD_LIMIT:-1}
export OMP_THREAD_LIMIT
exec "$here/KivoraScan" "$@"
