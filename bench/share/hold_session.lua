-- hold_session.lua FILE: holds this prefix's Wine session open, as a desktop user's running host
-- does: the add-in's query client makes its window (which starts the session's desktop), then the
-- host pumps messages until it is stopped. Prints "ready" once the window is there.
local addin = _G["Velquin.Addin.Hollet"]
addin:calc_file_cid(arg[1])
print("ready")
io.stdout:flush()
host.pump(3600000)
