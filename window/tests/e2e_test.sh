#!/usr/bin/env bash
# End-to-end test of the real program in a real X server: starts regionlab on a fixture picture
# in Xvfb, picks "Color (rgb)" in the recolour box with the keyboard, clicks on the blue block of
# the picture and checks in screenshots that exactly the block turned red; then presses the right
# button over the panel and releases it over the green column, which must turn red too; undoes
# and redoes the fill with Ctrl+Z and Ctrl+Shift+Z, previews the block's region with Shift held,
# and moves the pointer over the picture with the log on, which must add lines to it. Checks
# the window titles and where the picture lies between the 17-pixel scroll bars.
# Usage: e2e_test.sh PATH/TO/regionlab      Exit 77 (skipped) when the X tools are missing.
set -euo pipefail

app="$1"
for tool in Xvfb xdotool xwd convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/deps installs it)"
        exit 77
    fi
done

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -f "$work/app.log" ]] && sed 's/^/  app: /' "$work/app.log" >&2
    exit 1
}

# Polls a command every 0.2 s until it succeeds or the seconds run out.
wait_for() {
    local seconds="$1"
    shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.2
    done
}

# Fixture: 200 x 150 white, an 80 x 60 blue block at (30, 40), a green column at x = 140.
blue="143CC8"
convert -size 200x150 xc:white +antialias \
    -fill "#$blue" -draw "rectangle 30,40 109,99" \
    -fill "#00A000" -draw "rectangle 140,0 149,149" \
    -type TrueColor BMP3:"$work/fixture.bmp"

# A display of our own; Xvfb picks a free number and reports it.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for 15 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
# The options the program keeps between runs are read from a folder of the test's own, so that
# the user's choices play no part.
export XDG_CONFIG_HOME="$work/config"

QT_QPA_PLATFORM=xcb "$app" "$work/fixture.bmp" >"$work/app.log" 2>&1 &
app_pid=$!

wid="$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n1)" ||
    fail "the window Form1 did not appear"
eval "$(xdotool getwindowgeometry --shell "$wid")" # X, Y, WIDTH, HEIGHT of the window
[[ "$WIDTH" == 934 && "$HEIGHT" == 628 ]] || fail "window is ${WIDTH}x${HEIGHT}, not 934x628"
title="$(xdotool getwindowname "$wid")"
[[ "$title" == "Form1" ]] || fail "window title is '$title', not 'Form1'"

# Screenshots of the view's area only (the status label on the panel changes too).
crop="700x600+$X+$Y"
shot() { # shot NAME: one "x,y #RRGGBB" line per pixel
    xwd -root -silent | convert xwd:- -crop "$crop" +repage -depth 8 txt:- |
        awk 'NR > 1 { sub(":", "", $1); print $1, $3 }' >"$work/$1.txt"
}
count_colour() { grep -c " #$2\$" "$work/$1.txt" || true; }
picture_shown() {
    shot before
    [[ "$(count_colour before "$blue")" == 4800 ]]
}

xdotool mousemove --sync $((X + 900)) $((Y + 600)) # pointer off the picture
wait_for 20 picture_shown || fail "the fixture did not appear in the view"

# The blue block's bounding box on screen, and its centre.
read -r bx0 by0 bx1 by1 < <(awk -v c="#$blue" '$2 == c {
        split($1, p, ","); x = p[1]; y = p[2]
        if (n++ == 0 || x < x0) x0 = x; if (n == 1 || y < y0) y0 = y
        if (x > x1) x1 = x; if (y > y1) y1 = y
    } END { print x0, y0, x1, y1 }' "$work/before.txt")
[[ $((bx1 - bx0 + 1)) == 80 && $((by1 - by0 + 1)) == 60 ]] ||
    fail "blue block on screen is not 80x60 at zoom 1"
# Centred in the viewport left by 17-pixel scroll bars: (749 - 17 - 200) / 2 = 266 and
# (628 - 17 - 150) / 2 = 230.5, drawn from 230; the block lies 30, 40 into the picture.
[[ "$bx0" == 296 && "$by0" == 270 ]] || fail "blue block at $bx0,$by0 on screen, not 296,270"

# The recolour mode with the keyboard: focus the box's edit field, one step down.
xdotool mousemove --sync $((X + 749 + 60)) $((Y + 84)) click 1
sleep 0.3
xdotool key Down
sleep 0.3

xdotool mousemove --sync $((X + (bx0 + bx1) / 2)) $((Y + (by0 + by1) / 2)) click 1
xdotool mousemove --sync $((X + 900)) $((Y + 600))
block_red() {
    shot after
    [[ "$(count_colour after "$blue")" == 0 ]]
}
wait_for 10 block_red || fail "the block did not change after the click"

# Every pixel that was blue is now pure red; every other pixel is as it was.
paste -d' ' "$work/before.txt" "$work/after.txt" | awk -v c="#$blue" '
    $1 != $3 { print "misaligned screenshots"; bad++; exit }
    $2 == c && $4 != "#FF0000" { bad++; if (bad < 5) print "not red at", $1, $4 }
    $2 != c && $4 != $2 { bad++; if (bad < 5) print "changed at", $1, $2, "->", $4 }
    $2 == c { red++ }
    END { if (red != 4800) { print "red pixels:", red; bad++ } exit bad > 0 }' ||
    fail "the screenshot shows more or less than the block turned red"

# Ctrl+Z brings the old colours back on screen, Ctrl+Shift+Z the new ones, pixel for pixel.
same_as() { # same_as NAME REFERENCE
    shot "$1"
    cmp -s "$work/$1.txt" "$work/$2.txt"
}
xdotool key ctrl+z
wait_for 10 same_as undone before || fail "Ctrl+Z did not bring the blue block back"
xdotool key ctrl+shift+z
wait_for 10 same_as redone after || fail "Ctrl+Shift+Z did not turn the block red again"

# A right press over the panel (no control there) and its release over the green column: no
# button but the left captures the mouse, so the view takes the release and fills the column.
green="00A000"
[[ "$(count_colour after "$green")" == 1500 ]] || fail "the green column is not shown whole"
xdotool mousemove --sync $((X + 749 + 92)) $((Y + 320)) mousedown 3
xdotool mousemove --sync $((X + bx0 - 30 + 145)) $((Y + by0 - 40 + 75)) mouseup 3
xdotool mousemove --sync $((X + 900)) $((Y + 600))
column_red() {
    shot column
    [[ "$(count_colour column "$green")" == 0 ]]
}
wait_for 10 column_red || fail "the green column did not change after the right release"
paste -d' ' "$work/after.txt" "$work/column.txt" | awk -v c="#$green" '
    $2 == c && $4 != "#FF0000" { bad++; if (bad < 5) print "not red at", $1, $4 }
    $2 != c && $4 != $2 { bad++; if (bad < 5) print "changed at", $1, $2, "->", $4 }
    END { exit bad > 0 }' ||
    fail "the screenshot shows more or less than the column turned red"

# Shift held over the (now red) block previews its region: every block pixel is marked, its
# border in the fill colour's complement, and nothing outside it; releasing Shift restores the
# picture on screen.
xdotool mousemove --sync $((X + bx0 + 20)) $((Y + by0 + 20))
xdotool keydown shift
xdotool mousemove --sync $((X + bx0 + 21)) $((Y + by0 + 21))
preview_shown() {
    shot preview
    paste -d' ' "$work/column.txt" "$work/preview.txt" | awk -v x0="$bx0" -v y0="$by0" '
        { split($1, p, ","); x = p[1]; y = p[2]
          inside = x >= x0 && x < x0 + 80 && y >= y0 && y < y0 + 60
          edge = inside && (x == x0 || x == x0 + 79 || y == y0 || y == y0 + 59) }
        inside && $4 == $2 { bad++ }
        edge && $4 != "#00FFFF" { bad++ }
        !inside && $4 != $2 { bad++ }
        END { exit bad > 0 }'
}
wait_for 10 preview_shown || fail "Shift over the block did not mark exactly the block"
xdotool keyup shift
xdotool mousemove --sync $((X + 900)) $((Y + 600))
wait_for 10 same_as released column || fail "releasing Shift did not restore the picture"

# With the log on (BitBtn5), pointer moves over the picture add lines to the list below it.
xdotool mousemove --sync $((X + 749 + 16 + 37)) $((Y + 392 + 12)) click 1
xdotool mousemove --sync $((X + 900)) $((Y + 600))
sleep 0.5
list_shot() { # the list box's pixels
    xwd -root -silent | convert xwd:- -crop "153x201+$((X + 749 + 16))+$((Y + 418))" +repage \
        -depth 8 txt:- >"$work/$1.txt"
}
list_shot list_before
for i in 1 2 3 4 5 6; do
    xdotool mousemove --sync $((X + 300 + 9 * i)) $((Y + 200 + 5 * i))
done
xdotool mousemove --sync $((X + 900)) $((Y + 600))
# Lines shown: the 13-pixel rows of the list that hold dark (text) pixels.
list_lines() {
    awk 'NR > 1 { split($1, p, ","); y = p[2]; sub(":", "", y)
        if ($3 ~ /^#[0-3]/) dark[int((y - 2) / 13)] = 1 } END { print length(dark) }' "$work/$1.txt"
}
lines_before=$(list_lines list_before)
list_grew() {
    list_shot list_after
    local now
    now=$(list_lines list_after)
    # six moves and the one away from the picture: at least six lines more, or the 17th line
    # emptied the list and the rest followed it
    ((now >= lines_before + 6 || (lines_before + 7 > 16 && now >= lines_before + 7 - 16)))
}
wait_for 10 list_grew || fail "pointer moves over the picture did not add a line each to the log" \
    "($lines_before lines before, $(list_lines list_after) after)"

# The picture dialog has its own title, without the program's name.
xdotool mousemove --sync $((X + 749 + 54 + 56)) $((Y + 218 + 12)) click 1
timeout 20 xdotool search --sync --onlyvisible --name '^Open$' >/dev/null ||
    fail "no picture dialog titled 'Open' appeared"
xdotool key Escape

kill -0 "$app_pid" 2>/dev/null || fail "regionlab is no longer running"
echo "PASS: the block under the click and the column under the right release turned red," \
    "nothing else changed; Ctrl+Z and Ctrl+Shift+Z undid and redid the fill on screen; Shift" \
    "previewed exactly the block; pointer" \
    "moves over the picture were logged ($lines_before lines in the log before, $(list_lines list_after) after)"
