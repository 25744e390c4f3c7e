#!/usr/bin/env bash
# Writes content/screens/*.png: every screen and panel of the game as the window client draws
# it (Mesa's software GL, SDL's offscreen video), at 1280 x 720 and at a phone's 844 x 390.
# Each picture is one run of the client from a fresh data folder, led there by a --ui script.
# Needs pngquant (Debian's pngquant) to keep the pictures small.
# Usage: content/tools/make_screens.sh [CLIENT]   (default: build/release/apps/skirmish/skirmish)
set -euo pipefail
cd "$(dirname "$0")/../.."
client=${1:-build/release/apps/skirmish/skirmish}
[ -x "$client" ] || { echo "no client at $client (build it, or name it)" >&2; exit 2; }
out=content/screens
work=$(mktemp -d /tmp/skirmish-screens.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=dummy

# shot NAME FRAMES "PRESS;PRESS;..." [CLIENT ARGS...]: one picture at each size.
shot() {
  local name=$1 frames=$2 presses=$3
  shift 3
  local size
  for size in 1280x720 844x390; do
    local w=${size%x*} h=${size#*x} dir="$work/$name-$size"
    mkdir -p "$dir"
    : > "$dir/ui"
    local IFS=';' p
    # "T@OPERATION" presses at T seconds of the scene, a bare "OPERATION" as soon as it can.
    for p in $presses; do
      [ -z "$p" ] && continue
      case $p in *@*) echo "${p%%@*} press ${p#*@}" >> "$dir/ui" ;; *) echo "0 press $p" >> "$dir/ui" ;; esac
    done
    unset IFS
    "$client" --hidden --mute --fixed-step --utc 2027-03-01T12:00:00Z --data-dir "$dir/data" --width "$w" --height "$h" --ui "$dir/ui" \
      --frames "$frames" --screenshot "$dir/shot.png" "$@" > "$dir/log" 2>&1 || { cat "$dir/log"; exit 1; }
    local suffix=""
    [ "$w" = 844 ] && suffix="_phone"
    # Small files: a palette of 128 colours is plenty for flat panels over a dimmed scene.
    pngquant --force --speed 3 128 --output "$out/$name$suffix.png" "$dir/shot.png"
  done
}

picked="_Select 3;_OK"
home="$picked;_OkComplete"
shot signin 90 ""
shot picker 200 "" --name Ada
shot daily_reward 260 "$picked" --name Ada
shot home 300 "$home" --name Ada
shot heroes 300 "$home;OpenClassesPanel" --name Ada
shot settings 300 "$home;_OpenSetting" --name Ada
shot modes 300 "$home;_SelectMode" --name Ada
shot matchmaking 400 "$home;_SelectMode;_BattleCompetitive" --name Ada
shot shop 360 "$home;_OpenShop;ItemController._SelectHere heavy_iron_cap" --name Ada
shot shop_confirm 360 "$home;_OpenShop;ItemController._SelectHere party_hat;BuyWithCoin" --name Ada
shot shop_success 420 "$home;_OpenShop;ItemController._SelectHere party_hat;BuyWithCoin;_ConfirmBuy" --name Ada
shot not_enough 360 "$home;_OpenShop;ItemController._SelectHere heavy_horned_helm;BuyWithDiamond" --name Ada
shot watch_offer 360 "$home;_GetMoreCoin" --name Ada
shot advert 900 "$home;_GetMoreCoin;6@_YesWatchAds" --name Ada
shot countdown 200 "" --play competitive --seed 3 --autopilot --match-time 20
shot match_settings 260 "_OpenSetting" --play competitive --seed 3 --autopilot --match-time 20
shot dances 260 "_OpenDancePanel" --play competitive --seed 3 --autopilot --match-time 20
shot battle 2400 "" --play competitive --seed 3 --autopilot --match-time 60
shot board 3400 "" --play competitive --seed 3 --autopilot --match-time 20
shot board_ctf 3400 "" --play ctf --seed 3 --autopilot --match-time 20
ls -la "$out"
