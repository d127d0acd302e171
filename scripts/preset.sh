# Sourced by the scripts (after setting $root): where each preset of
# CMakePresets.json builds, and how many parallel jobs to run.

# The build folder of preset $1: $ZANRIP_BUILD_DIR or build/ for the default
# preset, the preset's own build-<preset>/ for the others.
preset_dir() {
  if [ "$1" = default ]; then
    echo "${ZANRIP_BUILD_DIR:-$root/build}"
  else
    echo "$root/build-$1"
  fi
}

jobs() { echo "${ZANRIP_JOBS:-$(nproc)}"; }
