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
    "$src/$upper"/*.cpp | sort -u | tr '\n' ' ')
  if [ -z "$names" ]; then
    echo "oneway: no names found in $upper/"
    rc=1
    continue
  fi
  awk -v upper="$upper" -v names="$names" -v src="$src/" '
    BEGIN { n = split(names, name, " "); bad = 0 }
    {
      line = $0
      sub(/\/\/.*/, "", line)
      file = substr(FILENAME, length(src) + 1)
      if (line ~ ("#include \"(\\.\\./)?(" upper "/|zubeng/" upper "\\.h)")) {
        print "oneway: " file " includes a header of " upper "/"; bad = 1
      }
      for (i = 1; i <= n; i++)
        if (index(line, name[i]) && (" " line " ") ~ ("[^A-Za-z0-9_:]" name[i] "([^A-Za-z0-9_]|$)")) {
          print "oneway: " file " names " name[i] ", which " upper "/ defines"; bad = 1
        }
    }
    END { exit bad }' "$src/$lower"/*.cpp "$src/$lower"/*.h || rc=1
  echo "oneway: $lower/ checked against $(echo $names | wc -w) names of $upper/"
done
exit $rc
