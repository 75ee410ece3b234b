-- A query that cannot succeed: every callback gets (cookie, 1, "") within the client's timeout,
-- exactly once, and the host goes on working.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]
check.truthy(addin:calc_file_cid(arg[1]), "the sample's CID")

local calls = {}
local cookie = addin:start_query_url(function(c, failed, link) calls[#calls + 1] = {c, failed, link} end)
check.truthy(cookie > 0, "the query was posted")
check.truthy(host.run_until(function() return #calls > 0 end, 20000), "an answer came")
host.pump(300)
check.eq(#calls, 1, "answers")
check.eq(calls[1][1], cookie)
check.eq(calls[1][2], 1)
check.eq(calls[1][3], "")
check.eq(addin:GetFileSize(arg[1]), 80000, "the add-in still works")
print("ok - failed query delivered as (cookie, 1, \"\")")
