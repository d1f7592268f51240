#!/bin/sh
# Fails unless the library's dynamic symbol table defines exactly the 68 PP_ exports.
lib="$1"
others=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | grep -v '^PP_')
count=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | grep -c '^PP_')
if [ -n "$others" ]; then
  echo "unexpected exports:"; echo "$others"; exit 1
fi
if [ "$count" -ne 68 ]; then
  echo "expected 68 PP_ exports, found $count"; exit 1
fi
echo "68 PP_ exports, nothing else"
