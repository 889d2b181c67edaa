# Completion of qxcat, qxcmd and qxfind in bash. Installed once for each program's name, so that
# bash-completion loads it when any of them is completed first; it sets up all three.
#
# The options are read from each program's own --help, so that they are always those of the
# program installed. Catalogs are the files ending in .txt (Catalog.txt, Catalog-box-a.txt) and
# the folders on the way to them.

# The options that program $1 names in its --help: those on its usage lines (the lines that
# begin with the program's name) and those that begin a line of its table of options.
_qx_options() {
  "$1" --help 2>/dev/null | awk -v name="${1##*/}" '
    { sub(/^Usage:/, "") }
    $1 == name {
      for (i = 2; i <= NF; ++i) { word = $i; sub(/^\[/, "", word); if (word ~ /^-/) print word }
      next
    }
    { for (i = 1; i <= NF && $i ~ /^-/; ++i) print $i }' |
    sed -E 's/[],=[].*//' | grep -E '^--?[A-Za-z]' | sort -u
}

# Sets COMPREPLY to the catalogs and folders that begin with the word being completed.
_qx_catalogs() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$1"; compgen -f -X '!*.[Tt][Xx][Tt]' -- "$1")
}

# Sets COMPREPLY to the options of program $1 that begin with $2.
_qx_option_words() {
  mapfile -t COMPREPLY < <(compgen -W "$(_qx_options "$1")" -- "$2")
}

_qx_qxcat() {
  _qx_option_words "$1" "${COMP_WORDS[COMP_CWORD]}"
}

_qx_qxfind() {
  local word=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  case $previous in
    # A size or a date follows these, which nothing completes.
    --size | --newer | --older) COMPREPLY=() ;;
    *)
      if [[ $word == -* ]]; then
        _qx_option_words "$1" "$word"
      else
        _qx_catalogs "$word"
      fi
      ;;
  esac
}

# qxcmd takes /C and one DIR command, whose drive letters are the ones that have a place: a
# QXCMD_DRIVE_ variable or an entry in the drives folder. A redirection names any file.
_qx_qxcmd() {
  local word=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]} drives entry letter
  if [[ $previous == ">" || $previous == ">>" ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$word")
  elif ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "/C --help --version" -- "$word"))
  elif ((COMP_CWORD == 2)); then
    COMPREPLY=($(compgen -W "DIR" -- "$word"))
  elif ((COMP_CWORD == 3)); then
    for letter in $(compgen -v QXCMD_DRIVE_); do
      letter=${letter#QXCMD_DRIVE_}
      [[ $letter == [A-Za-z] ]] && drives+=" ${letter^}:"
    done
    for entry in "${QXCMD_DRIVES:-${XDG_CONFIG_HOME:-$HOME/.config}/qxcmd/drives}"/?:; do
      [[ -e $entry || -L $entry ]] && letter=${entry##*/} && drives+=" ${letter^}"
    done
    COMPREPLY=($(compgen -W "$drives" -- "${word^}"))
  else
    COMPREPLY=()
  fi
}

complete -F _qx_qxcat qxcat
complete -F _qx_qxfind qxfind
complete -F _qx_qxcmd qxcmd
