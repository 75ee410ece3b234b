-- The current file when its answer arrives, against a real queryd: a file that is gone by then
-- gives no link, and a relative path keeps naming the file it named when the current directory
-- changes. arg[4] is the probe DLL, which changes the current directory.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]
local indexed, unknown = arg[1], arg[2]
local probe = assert(package.loadlib(arg[4], "luaopen_ui_probe"))()

local function read(path)
  local f = assert(io.open(path, "rb"))
  local bytes = f:read("*a")
  f:close()
  return bytes
end

local function write(path, bytes)
  local f = assert(io.open(path, "wb"))
  f:write(bytes)
  f:close()
end

-- A copy of the indexed sample has the sample's CID, which the server knows.
local sample_bytes = read(indexed .. "\\sample one.bin")

-- Starts a query for the current file, then does `meanwhile` before the answer can arrive (it
-- arrives only while messages are pumped): (failed, link).
local function ask(meanwhile)
  local answer
  local cookie
  cookie = addin:start_query_url(function(c, failed, link)
    if c == cookie then answer = {failed, link} end
  end)
  check.truthy(cookie > 0, "the query was posted")
  meanwhile()
  check.truthy(host.run_until(function() return answer ~= nil end, 20000), "an answer came")
  return answer[1], answer[2]
end

check.cases {
  {"a file deleted or moved while its query is out gives failed 1 and no link", function()
    local copy = unknown .. "\\copy of the sample.bin"
    for _, c in ipairs {
      {"deleted", function() check.truthy(os.remove(copy)) end},
      {"moved", function() check.truthy(os.rename(copy, copy .. ".moved")) end},
      {"left where it is", function() end},
    } do
      write(copy, sample_bytes)
      check.eq(#addin:calc_file_cid(copy), 40, c[1])
      local failed, link = ask(c[2])
      if c[1] == "left where it is" then
        check.eq(failed, 0, c[1])
        check.eq(link:sub(1, 8), "brask://", c[1])
      else
        check.eq(failed, 1, c[1])
        check.eq(link, "", c[1])
      end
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
    local failed, link = ask(function() end)
    check.eq(failed, 0)
    print("link: " .. link)
    print("expect: name: relative sample.bin")
    print("expect: size: 100000")
    print("expect: cid: " .. cid)
  end},
}
