-- Starts one query (no record can be made, so nothing is posted) with everything in use, then
-- ends the way arg[1] names: "return" lets the host close the environment and free the add-in,
-- "exit" ends the process with os.exit.
local addin = _G["Velquin.Addin.Hollet"]
assert(addin:start_query_url(function() end) == 0, "nothing can be posted")
if arg[1] == "exit" then os.exit(0) end
