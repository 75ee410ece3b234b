-- Starts one query (no record can be made, so nothing is posted) with everything in use, then
-- ends: the host unloads the add-in, whose shut-down the doubles record.
local addin = _G["Velquin.Addin.Hollet"]
assert(addin:start_query_url(function() end) == 0, "nothing can be posted")
