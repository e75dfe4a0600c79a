# What preinst and postinst share (CMake puts it into both).

quarantine_root=/var/lib/kelvora-quarantine
quarantine_dir=
quarantined=0

# A note for the administrator. Names come from whoever planted them: none
# of their control characters reaches the terminal.
say() {
    printf 'kelvora: %s' "$*" | LC_ALL=C tr '\000-\037\177-\237' '?' >&2
    echo >&2
}

# What $1 is and whose, in words: "a folder of alice's".
what_is() {
    if [ -L "$1" ]; then
        kind="a link"
    elif [ -d "$1" ]; then
        kind="a folder"
    elif [ -f "$1" ]; then
        kind="a file"
    else
        kind="a special file"
    fi
    echo "$kind of $(stat -c %U -- "$1")'s"
}

# Moves $1 into a folder that only root may enter (one for each run, below
# $quarantine_root) and says so, with the reason $2. What cannot be moved is
# removed: nothing planted stays where the package needs the name.
# Also called where set -e does not hold: every step checks for itself.
quarantine() {
    if [ -z "$quarantine_dir" ]; then
        if [ -d "$quarantine_root" ] || mkdir -m 0700 "$quarantine_root"; then
            chown root:root "$quarantine_root" && chmod 0700 "$quarantine_root" &&
                quarantine_dir=$(mktemp -d "$quarantine_root/$(date +%Y%m%d-%H%M%S)-XXXXXX") ||
                quarantine_dir=
        fi
    fi
    quarantined=$((quarantined + 1))
    kept="$quarantine_dir/$quarantined-${1##*/}"
    note=$(what_is "$1")
    if [ -n "$quarantine_dir" ] && mv -T -- "$1" "$kept" 2>/dev/null; then
        say "moved $1 ($note) to $kept: $2"
    else
        rm -rf -- "$1"
        say "removed $1 ($note): $2"
    fi
}
