#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing:
# `ensure-packages.sh build` only those that building and running the programs need, with no
# argument those of the tests as well. As root they are installed with apt-get; otherwise the
# missing ones are named.
set -euo pipefail

# Building: the compiler and build tools, and the static archives of ncurses and libblkid that
# qxcat and qxcmd carry inside, libutf8proc-dev, with which qxfind folds names (case and
# Unicode form). Running: the terminal descriptions (ncurses-base has the common ones,
# ncurses-term those of tmux and the rest).
packages=(cmake ninja-build g++ pkg-config libncurses-dev libblkid-dev libutf8proc-dev
          ncurses-base ncurses-term)
# The tests. man-db, groff-base, dpkg-dev and lintian: the tests render the manual pages,
# build the package and check it. bash-completion: the completion is loaded from the installed
# files as a shell loads it. python3: the tests read qxfind's tab-separated values back with it.
# clang-16 with its sanitizer runtime: the fuzz targets; clang-format: the formatting check.
# util-linux: setpriv, with which the tests run a program as nobody when they run as root, and
# prlimit for the tests' resource limits. strace: the tests inject faults into single system
# calls. e2fsprogs: mkfs.ext4 for the scratch mounts of the tests that run as root.
# mtools and dosfstools: the FAT images of the tests and the fuzz seeds, and mdir to compare.
# genisoimage (with isoinfo) and xorriso: the same for ISO 9660 images, isoinfo to compare;
# fuseiso mounts one without root or a kernel driver.
# libgtest-dev and libvterm-dev: the test programs and their pseudo-terminal screen.
if [[ ${1:-} != build ]]; then
  packages+=(clang-16 libclang-rt-16-dev clang-format libgtest-dev libvterm-dev man-db
             groff-base dpkg-dev lintian bash-completion python3 util-linux strace e2fsprogs
             mtools dosfstools genisoimage xorriso fuseiso)
fi
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
if [[ $(id -u) -eq 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "These Debian packages are needed: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
