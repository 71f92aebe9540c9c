#!/bin/sh
# A compiler that also sees a copy of the project's headers after its own
# directories, as one does on a machine with the framework installed
# (/usr/include/zu): ZU_COPY_CXX is the compiler, ZU_COPY_DIR holds the copy.
exec "$ZU_COPY_CXX" "$@" -idirafter "$ZU_COPY_DIR"
