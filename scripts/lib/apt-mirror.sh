# shellcheck shell=bash
# Sourced by scripts/bootstrap and scripts/lib/fresh-root: apt_mirror SUITE
# prints the URI of the first "deb" entry of this machine's apt sources that
# serves SUITE with its main component (one-line entries of sources.list and
# sources.list.d/*.list first, then the deb822 stanzas of
# sources.list.d/*.sources), or nothing. A machine that uses a mirror of its own
# gets its other entries from the same one.
apt_mirror() {
  local suite=$1 file
  {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] && cat "$file"
    done | awk -v suite="$suite" '
      $1 == "deb" {
        i = 2
        # Options in brackets, which may hold blanks: [arch=amd64 signed-by=...]
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) != suite) next
        for (c = i + 2; c <= NF; c++) if ($c == "main") { print $i; exit }
      }'
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && { cat "$file"; echo; }
    done | awk -v suite="$suite" '
      BEGIN { RS = ""; FS = "\n" }
      {
        types = uris = suites = components = ""; enabled = "yes"
        for (n = 1; n <= NF; n++) {
          if ($n ~ /^[ \t]*#/ || index($n, ":") == 0) continue
          key = tolower(substr($n, 1, index($n, ":") - 1))
          value = " " substr($n, index($n, ":") + 1) " "
          gsub(/[ \t]+/, " ", value)
          if (key == "types") types = value
          else if (key == "uris") uris = value
          else if (key == "suites") suites = value
          else if (key == "components") components = value
          else if (key == "enabled") enabled = tolower(value)
        }
        if (enabled ~ /no/ || types !~ / deb / || suites !~ (" " suite " ") || components !~ / main /) next
        split(uris, uri, " ")
        print uri[1]
        exit
      }'
  } | head -n 1
}
