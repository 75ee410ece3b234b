-- cancel_a_query.lua FILE: starts a query and cancels it; no answer comes for it.
local addin = _G["Velquin.Addin.Hollet"]
addin:calc_file_cid(arg[1])

local answers = 0
local cookie = addin:start_query_url(function() answers = answers + 1 end)
-- Cancelling lets go of this query's callback, which no answer will reach.
addin:cancel(cookie)
host.pump(1000)
print(("query %d cancelled, answers heard: %d"):format(cookie, answers))
