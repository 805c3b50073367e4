# Reads an apt-get install's output (stdout and stderr together), appends every line to the file
# `logfile`, and prints what a newcomer watching the terminal needs to see that it is moving: how
# many packages it will install, apt's line when the download is done, and one line at each tenth
# of the unpacking and setting up, with both counts. A few lines however many packages there are.
#   apt-get install ... 2>&1 | awk -v logfile=LOG -f apt-progress.awk
BEGIN { total = 0; unpacked = 0; set_up = 0; shown = 0 }
{
    print >>logfile
    fflush(logfile)
}
/^[0-9]+ upgraded, [0-9]+ newly installed/ {
    total = $1 + $3
    if (total > 0) say(total " packages to fetch, unpack and set up")
    next
}
/^Fetched / { say("f" substr($0, 2)); next }
/^Unpacking / { unpacked++; tenths(); next }
/^Setting up / { set_up++; tenths(); next }

function say(text) {
    print "install-deps:   " text
    fflush()
}

# One line each time the work done (each package unpacked, then set up) passes another tenth.
function tenths(   reached) {
    if (total <= 0) return
    reached = int((unpacked + set_up) * 10 / (2 * total))
    if (reached > 10) reached = 10
    if (reached <= shown) return
    shown = reached
    say(shown * 10 "%: " unpacked " of " total " unpacked, " set_up " set up")
}
