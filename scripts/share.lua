-- share.lua FILE... | share.lua --list LIST: asks the add-in for the share link of every file (the
-- arguments, or the lines of the UTF-8 file LIST, a path per line: scripts/share gives no path with
-- a line break to the add-in) before it waits for any answer, then prints one
-- line per file in the order given: its link, or "no link: " and why. The exit status is 0 when
-- every file has a link, 1 otherwise; a failure that concerns no one file ends it at once with
-- one line on stderr and status 1.
local addin = _G["Velquin.Addin.Hollet"]

local function fail(why)
  io.stderr:write("share: ", why, "\n")
  os.exit(1)
end

local files = {}
if arg[1] == "--list" then
  if not arg[2] then fail("usage: share.lua FILE... | share.lua --list LIST") end
  local list = io.open(arg[2], "rb")
  if not list then fail("cannot read " .. arg[2]) end
  for line in list:lines() do files[#files + 1] = line:gsub("\r$", "") end
  list:close()
else
  for i = 1, #arg do files[i] = arg[i] end
end
if #files == 0 then fail("usage: share.lua FILE... | share.lua --list LIST") end
if not addin then fail("the add-in is not loaded") end

local outcomes = {}  -- per file: the link, or {why}
local waiting = 0
for i, path in ipairs(files) do
  if not addin:calc_file_cid(path) then
    outcomes[i] = {"the add-in cannot read this file"}
  else
    -- Each query remembers its file: the next calc_file_cid may follow at once.
    local cookie
    cookie = addin:start_query_url(function(answered, failed, link)
      if answered ~= cookie then return end
      outcomes[i] = failed == 0 and link or {"the query server does not know this file"}
      waiting = waiting - 1
    end)
    if cookie == 0 then
      outcomes[i] = {"the query could not be sent"}
    else
      waiting = waiting + 1
    end
  end
end

-- Every query ends within the client's own deadline, answered or failed; this is a last guard.
host.run_until(function() return waiting == 0 end, 120000)
local all = true
for i = 1, #files do
  local outcome = outcomes[i] or {"no answer from the query server"}
  if type(outcome) == "string" then
    print(outcome)
  else
    print("no link: " .. outcome[1])
    all = false
  end
end
io.stdout:flush()
os.exit(all and 0 or 1)
