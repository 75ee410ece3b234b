-- Leaves the host with queries outstanding on a server that does not answer in time: by the end
-- of the script (arg[2] "return") or by os.exit (arg[2] "exit"). The host must exit with 0.
local addin = _G["Velquin.Addin.Hollet"]
assert(addin:calc_file_cid(arg[1]))
for _ = 1, 3 do assert(addin:start_query_url(function() error("no answer expected") end) > 0) end
host.pump(100)
if arg[2] == "exit" then os.exit(0) end
