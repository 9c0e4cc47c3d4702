#!/bin/bash
# Renders the program's icons into resources/icons/<size>/<name>.png. Run by hand after changing
# the list below; the PNG files are kept in the repository, so building needs none of this.
# Needs: adwaita-icon-theme (the symbolic icons), librsvg2-bin (rsvg-convert).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ICONS="$ROOT/resources/icons"
ADWAITA=/usr/share/icons/Adwaita/scalable
SIZES=(16 24 32 48 64)

# <name in the program> <source: an Adwaita symbolic icon, or drawn/<file>.svg of our own>
ICON_LIST=(
    audio-input-microphone audio-input-microphone-symbolic
    audio-x-generic audio-x-generic-symbolic
    audio-headphones audio-headphones-symbolic
    audio-volume-high audio-volume-high-symbolic
    avatar-default avatar-default-symbolic
    dialog-error emblem-important-symbolic
    dialog-information help-about-symbolic
    dialog-warning dialog-warning-symbolic
    document-edit document-edit-symbolic
    document-export send-to-symbolic
    drive-harddisk drive-harddisk-symbolic
    edit-copy edit-copy-symbolic
    folder folder-symbolic
    folder-new folder-new-symbolic
    folder-open folder-open-symbolic
    format-justify-left format-justify-left-symbolic
    inbox drawn/inbox.svg
    list-add list-add-symbolic
    mail-folder-inbox drawn/mail-folder-inbox.svg
    media-playback-stop media-playback-stop-symbolic
    media-record media-record-symbolic
    object-select object-select-symbolic
    preferences-system emblem-system-symbolic
    system-users system-users-symbolic
    text-x-generic text-x-generic-symbolic
    user-trash user-trash-symbolic
    video-x-generic video-x-generic-symbolic
    window-close window-close-symbolic
    x-office-calendar x-office-calendar-symbolic
)

for size in "${SIZES[@]}"; do
    rm -rf "${ICONS:?}/$size"
    mkdir -p "$ICONS/$size"
done
for ((i = 0; i < ${#ICON_LIST[@]}; i += 2)); do
    name="${ICON_LIST[i]}" source="${ICON_LIST[i + 1]}"
    if [[ "$source" == drawn/* ]]; then
        svg="$ICONS/$source"
    else
        svg="$(find "$ADWAITA" -name "$source.svg" | sort | head -n 1)"
    fi
    [ -f "$svg" ] || { echo "missing source for $name: $source" >&2; exit 1; }
    for size in "${SIZES[@]}"; do
        rsvg-convert -w "$size" -h "$size" "$svg" -o "$ICONS/$size/$name.png"
    done
done
