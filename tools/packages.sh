# SPDX-License-Identifier: MIT
# The Debian packages the build and the tests need, in one place: sourced by
# tools/gallery.sh, tools/test.sh, tools/tsan.sh, tools/fuzz.sh and .ci/run.
#
# Each group is what one part needs. To add a package, append it to its
# group's line; to add a group, add a line and name the group where it is
# needed (vek_ensure_packages GROUP...). Groups in vek_lean_groups are
# installed without their recommended packages (the real hosts would
# otherwise bring whole effect collections and desktops).
declare -A vek_packages=(
  # the plug-ins, ffhost (libpng and libjpeg-turbo decode its PNG and JPEG
  # inputs) and its manual page, the tests (zlib writes their PNG files) and benchmarks
  [build]="cmake g++ make libstb-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev libgtest-dev libbenchmark-dev help2man"
  # the frei0r modules (the header) and the real frei0r hosts they are tested in
  [frei0r]="frei0r-plugins-dev melt ffmpeg"
  # Python with PyYAML for the test of the editors' descriptions of the modules
  [python]="python3 python3-yaml"
  # Pure Data with GEM under Xvfb, the FreeFrame host the plug-ins are tested in,
  # and Shotcut, which must list the frei0r filters
  [gem]="puredata-core gem xvfb shotcut"
  # the Debian packages: building, checking, installing into a scratch root
  [package]="build-essential debhelper dpkg-dev fakeroot lintian"
  # clang with its sanitizer and libFuzzer runtimes and LLVM OpenMP (tools/tsan.sh, tools/fuzz.sh)
  [clang]="clang libclang-rt-14-dev libomp-14-dev"
  # the ARM cross builds (tools/cross-test.sh): Debian's cross compilers with
  # their OpenMP runtime, qemu-user to run the tests, each target's GoogleTest
  # and the still decoders the host library links
  [cross]="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user libgtest-dev:arm64 libgtest-dev:armhf
           libpng-dev:arm64 libpng-dev:armhf libjpeg62-turbo-dev:arm64 libjpeg62-turbo-dev:armhf"
)
vek_lean_groups=" frei0r python gem cross "
# Foreign architectures a group's packages come from (dpkg --add-architecture).
declare -A vek_group_archs=([cross]="arm64 armhf")
# What tools/test.sh runs needs these groups; .ci/run adds clang and cross.
vek_test_groups=(build frei0r python gem package)

# The packages of the groups that are not installed, one per line.
vek_missing_packages() {
  local group pkg
  for group in "$@"; do
    for pkg in ${vek_packages[$group]}; do
      dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' || echo "$pkg"
    done
  done
}

# Installs what the groups lack when run as root; otherwise names it.
# Returns 1 when packages are still missing afterwards (and lists them in
# vek_still_missing), 0 when everything is there.
vek_ensure_packages() {
  local group pkg missing updated=
  vek_still_missing=()
  for group in "$@"; do
    mapfile -t missing < <(vek_missing_packages "$group")
    [ ${#missing[@]} -gt 0 ] || continue
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
      export DEBIAN_FRONTEND=noninteractive
      local arch
      for arch in ${vek_group_archs[$group]:-}; do
        if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
          dpkg --add-architecture "$arch"
          updated=
        fi
      done
      if [ -z "$updated" ]; then
        apt-get update -qq || echo "== apt-get update failed"
        updated=1
      fi
      echo "== installing ($group): ${missing[*]}"
      local opts=(-y -qq)
      [[ $vek_lean_groups == *" $group "* ]] && opts+=(--no-install-recommends)
      # One package that cannot be had must not keep out the rest of its group.
      if ! apt-get install "${opts[@]}" "${missing[@]}" >/dev/null; then
        for pkg in "${missing[@]}"; do
          apt-get install "${opts[@]}" "$pkg" >/dev/null || echo "== could not install $pkg"
        done
      fi
      mapfile -t missing < <(vek_missing_packages "$group")
    fi
    vek_still_missing+=("${missing[@]}")
  done
  if [ ${#vek_still_missing[@]} -gt 0 ]; then
    echo "== not installed: ${vek_still_missing[*]}"
    echo "   install them with: sudo apt-get install ${vek_still_missing[*]}"
    return 1
  fi
  return 0
}
