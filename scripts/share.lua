-- Asks the add-in for the share link of arg[1] and prints it. When there is none it says why on
-- one line of stderr and exits with status 1.
local addin = _G["Velquin.Addin.Hollet"]
local path = arg[1]

local function fail(why)
  io.stderr:write("share: ", why, "\n")
  os.exit(1)
end

if not path then fail("usage: share.lua FILE") end
if not addin then fail("the add-in is not loaded") end
if not addin:calc_file_cid(path) then fail("the add-in cannot read " .. path) end

local answer
local cookie
cookie = addin:start_query_url(function(answered, failed, link)
  if answered == cookie then answer = {failed = failed, link = link} end
end)
if cookie == 0 then fail("the query could not be sent") end

if not host.run_until(function() return answer ~= nil end, 30000) then
  fail("no answer from the query server")
end
if answer.failed ~= 0 then fail("the query server does not know this file") end
print(answer.link)
