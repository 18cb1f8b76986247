#!/bin/bash
# Lower folders include nothing from the folders above them: each rule is a
# folder and the include prefixes it must not use.
# Usage: layers_test.sh <source folder>
set -u
src=$1
rules=(
  "client/core|client/windows client/controls client/app"
  "sonvia|client/"
  "platform|client/ sonvia/ media/"
)
failed=0
for rule in "${rules[@]}"; do
  folder=${rule%%|*}
  for above in ${rule#*|}; do
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$above" "$src/$folder" --include='*.h' --include='*.cpp')
    if [ -n "$hits" ]; then
      echo "FAIL: $folder includes from $above:"
      echo "$hits"
      failed=1
    fi
  done
done
[ $failed = 0 ] && echo "every folder keeps to its layer"
exit $failed
