-- The resource query from end to end: the add-in, the host's client module and a real queryd.
-- arg[4] is the probe DLL, which changes the current directory.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]
local indexed, unknown, sample_gcid = arg[1], arg[2], arg[3]
local sample = indexed .. "\\sample one.bin"
local probe = assert(package.loadlib(arg[4], "luaopen_ui_probe"))()

-- Starts a query for the current file, does `meanwhile` (if given) before the answer can arrive
-- (it arrives only while messages are pumped), and pumps until it came: (failed, link, cookie).
local function ask(meanwhile)
  local answer
  local cookie
  cookie = addin:start_query_url(function(c, failed, link)
    if c == cookie then answer = {failed, link} end
  end)
  check.truthy(cookie > 0, "the query was posted")
  if meanwhile then meanwhile() end
  check.truthy(host.run_until(function() return answer ~= nil end, 20000), "an answer came")
  return answer[1], answer[2], cookie
end

local file_bytes = require "file_bytes"
local read, write = file_bytes.read, file_bytes.write

-- A copy of the indexed sample has the sample's CID, which the server knows.
local sample_bytes = read(sample)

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

  {"a file deleted or moved while its query is out gives failed 1 and no link", function()
    local copy = unknown .. "\\copy of the sample.bin"
    for _, c in ipairs {
      {"deleted", function() check.truthy(os.remove(copy)) end, 1},
      {"moved", function() check.truthy(os.rename(copy, copy .. ".moved")) end, 1},
      {"left where it is", nil, 0},
    } do
      write(copy, sample_bytes)
      check.eq(#addin:calc_file_cid(copy), 40, c[1])
      local failed, link = ask(c[2])
      check.eq(failed, c[3], c[1])
      check.eq(link:sub(1, 8), failed == 0 and "brask://" or "", c[1])
    end
  end},

  {"a relative path names its file after the current directory changed", function()
    local elsewhere = unknown .. "\\elsewhere"
    check.truthy(probe.mkdir(elsewhere))
    write(unknown .. "\\relative sample.bin", sample_bytes)
    write(elsewhere .. "\\relative sample.bin", "another file of the same name")
    check.truthy(probe.chdir(unknown))
    local cid = addin:calc_file_cid("relative sample.bin")
    check.eq(#cid, 40)
    check.truthy(probe.chdir(elsewhere))
    local failed, link = ask()
    check.eq(failed, 0)
    print("link: " .. link)
    print("expect: name: relative sample.bin")
    print("expect: size: 100000")
    print("expect: cid: " .. cid)
  end},
}
