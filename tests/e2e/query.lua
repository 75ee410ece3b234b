-- The resource query from end to end: the add-in, the host's client module and a real queryd.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]
local indexed, unknown, sample_gcid = arg[1], arg[2], arg[3]
local sample = indexed .. "\\sample one.bin"

-- Starts a query for the current file and pumps until its answer came: (failed, link).
local function ask()
  local answer
  local cookie
  cookie = addin:start_query_url(function(c, failed, link)
    if c == cookie then answer = {failed, link} end
  end)
  check.truthy(cookie > 0, "the query was posted")
  check.truthy(host.run_until(function() return answer ~= nil end, 20000), "an answer came")
  return answer[1], answer[2], cookie
end

check.cases {
  {"a known file gives its share link", function()
    local cid = addin:calc_file_cid(sample)
    check.eq(#cid, 40)
    local failed, link = ask()
    check.eq(failed, 0)
    check.eq(link:sub(1, 8), "brask://")
    print("link: " .. link)
    print("expect: name: sample one.bin")
    print("expect: cid: " .. cid)
    print("expect: size: 100000")
    print("expect: gcid: " .. sample_gcid)
    print("expect: tid: ok")
  end},

  {"a file the catalogue does not know fails with an empty link", function()
    check.truthy(addin:calc_file_cid(unknown .. "\\not indexed.bin"))
    local failed, link = ask()
    check.eq(failed, 1)
    check.eq(link, "")
  end},

  {"cookies count up from query to query", function()
    addin:calc_file_cid(sample)
    local _, _, first = ask()
    local _, _, second = ask()
    check.eq(second, first + 1)
  end},
}
