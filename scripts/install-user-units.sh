#!/usr/bin/env bash
# Installs this build's systemd user units (build/systemd) into the user's unit folder and
# starts them: Orrelin now and at every login, dravel with the graphical session. Run
# scripts/build.sh first. Undo: systemctl --user disable --now orrelin dravel.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
unit_dir="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user"
mkdir -p "$unit_dir"
units=()
for unit in "$top"/build/systemd/*.service; do
  install -m 0644 "$unit" "$unit_dir/"
  units+=("$(basename "$unit")")
done
systemctl --user daemon-reload
if [[ -n "${DISPLAY:-}" ]]; then
  systemctl --user import-environment DISPLAY XAUTHORITY 2>/dev/null || true
fi
systemctl --user enable --now "${units[@]}"
