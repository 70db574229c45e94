# Sourced by the end-to-end scripts: a fresh home for the program (data, config and runtime
# folders of its own) in $home, removed when the script ends. $program is the first argument.
program="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
