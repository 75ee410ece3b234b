-- A completion whose result code is not 0 is a failure, whatever its answer holds. The client
-- module here fills every answer with a GCID and reports the result codes HOLLET_QUERY_RESULTS
-- lists, in posting order: 0, then S_FALSE (1), then E_FAIL.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]
-- A current file that can be measured: without one no answer gives a link.
check.truthy(addin:calc_file_cid(arg[0]), "the script itself as the current file")

-- Posts one query and waits for its one answer: the cookie and what the callback was given.
local function answered_query()
  local calls = {}
  local cookie = addin:start_query_url(function(...) calls[#calls + 1] = {...} end)
  check.truthy(cookie > 0, "the query was posted")
  check.truthy(host.run_until(function() return #calls > 0 end, 10000), "an answer came")
  host.pump(100)
  check.eq(#calls, 1, "answers")
  check.eq(calls[1][1], cookie, "the cookie")
  return calls[1]
end

check.cases {
  {"result 0 with the GCID gives the link", function()
    local call = answered_query()
    check.eq(call[2], 0, "failed")
    check.eq(call[3]:sub(1, 8), "brask://", "the link")
  end},

  {"a result other than 0 is a failure although the answer carries a GCID", function()
    for _, result in ipairs {"S_FALSE", "E_FAIL"} do
      local call = answered_query()
      check.eq(call[2], 1, result .. ": failed")
      check.eq(call[3], "", result .. ": the link")
    end
  end},
}
