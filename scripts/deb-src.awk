# Reads apt source files (one-line ".list" and deb822 ".sources") and prints, as deb822
# stanzas, a "deb-src" copy of every "deb" entry that has no "deb-src" twin yet.
function flush(   key) {
  if (types != "") {
    key = uris "|" suites "|" comps
    if (types ~ /(^| )deb-src( |$)/) have[key] = 1
    if (types ~ /(^| )deb( |$)/) { n++; want[n] = key; body[n] = stanza }
  }
  types = ""; uris = ""; suites = ""; comps = ""; stanza = ""
}
FNR == 1 { flush() }
FILENAME ~ /\.list$/ {
  sub(/#.*/, "")
  if ($1 != "deb" && $1 != "deb-src") next
  t = $1; i = 2; opts = ""
  if ($2 ~ /^\[/) {
    while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break }; i++ }
    gsub(/^ *\[ *| *\] *$/, "", opts)
  }
  u = $i; s = $(i + 1); c = ""
  for (j = i + 2; j <= NF; j++) c = c (c == "" ? "" : " ") $j
  key = u "|" s "|" c
  if (t == "deb-src") { have[key] = 1; next }
  st = "URIs: " u "\nSuites: " s "\n"
  if (c != "") st = st "Components: " c "\n"
  m = split(opts, o, " ")
  for (k = 1; k <= m; k++) {
    split(o[k], kv, "=")
    if (kv[1] == "signed-by") st = st "Signed-By: " kv[2] "\n"
    else if (kv[1] == "arch") st = st "Architectures: " kv[2] "\n"
    else if (kv[1] == "trusted") st = st "Trusted: " kv[2] "\n"
  }
  n++; want[n] = key; body[n] = st
  next
}
/^[ \t]*#/ { next }
/^[ \t]*$/ { flush(); next }
{
  line = $0
  if (line ~ /^Types:/) { types = line; sub(/^Types:[ \t]*/, "", types); next }
  if (line ~ /^URIs:/) { uris = line; sub(/^URIs:[ \t]*/, "", uris) }
  else if (line ~ /^Suites:/) { suites = line; sub(/^Suites:[ \t]*/, "", suites) }
  else if (line ~ /^Components:/) { comps = line; sub(/^Components:[ \t]*/, "", comps) }
  stanza = stanza line "\n"
}
END {
  flush()
  for (k = 1; k <= n; k++)
    if (!(want[k] in have)) printf "%sTypes: deb-src\n%s", (out++ ? "\n" : ""), body[k]
}
