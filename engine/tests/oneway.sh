#!/bin/sh
# The request path's folders include one another one way only (README,
# Layout). For each pair LOWER:UPPER given, fails when a file of LOWER
# includes a header of UPPER (its own or zubeng/UPPER.h) or names, outside
# comments, a function or global that UPPER defines: a declaration written
# by hand reaches it as surely as an include.
src=${1:?usage: oneway.sh ENGINE_DIR LOWER:UPPER...}/src
shift
rc=0
for pair in "$@"; do
  lower=${pair%%:*}
  upper=${pair#*:}
  names=$(sed -n -E \
    -e 's/^[A-Za-z_][^(=]* \*?((ZUB[A-Z]+_|Zub[A-Za-z]+::)[A-Za-z_]+)\(.*/\1/p' \
    -e 's/^[A-Za-z_][^(=]* (g_[A-Za-z_]+)( *[;={].*)?$/\1/p' \
    "$src/$upper"/*.cpp | sort -u)
  if [ -z "$names" ]; then
    echo "oneway: no names found in $upper/"
    rc=1
    continue
  fi
  for f in "$src/$lower"/*.cpp "$src/$lower"/*.h; do
    code=$(sed 's|//.*||' "$f")
    if printf '%s\n' "$code" | grep -E "#include \"(\.\./)?($upper/|zubeng/$upper\.h)" >/dev/null; then
      echo "oneway: ${f#$src/} includes a header of $upper/"
      rc=1
    fi
    for n in $names; do
      if printf '%s\n' "$code" | grep -qE "(^|[^A-Za-z0-9_:])$n([^A-Za-z0-9_]|\$)"; then
        echo "oneway: ${f#$src/} names $n, which $upper/ defines"
        rc=1
      fi
    done
  done
  echo "oneway: $lower/ checked against $(echo $names | wc -w) names of $upper/"
done
exit $rc
