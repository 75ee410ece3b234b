-- share_several_files.lua FILE...: asks for every file's share link at once, as a script would for
-- the files a user picked in the open dialog, then prints each file's outcome in the order given.
local addin = _G["Velquin.Addin.Hollet"]
local files = arg

local outcomes = {}  -- by position: {link = ...} or {why = ...}
local waiting = 0

for i, path in ipairs(files) do
  -- Each query remembers the file it was asked for: calc_file_cid may move on to the next file
  -- at once, and every answer still carries its own file's name, size and CID.
  if not addin:calc_file_cid(path) then
    outcomes[i] = {why = "cannot read " .. path}
  else
    local cookie
    cookie = addin:start_query_url(function(answered, failed, link)
      -- Every registered callback hears every answer: take only this query's own.
      if answered ~= cookie then return end
      outcomes[i] = failed == 0 and {link = link}
        or {why = "the query server does not know " .. path .. ", or cannot be reached"}
      waiting = waiting - 1
    end)
    if cookie == 0 then
      outcomes[i] = {why = "the query for " .. path .. " could not be sent"}
    else
      waiting = waiting + 1
    end
  end
end

-- The stand-in host waits by pumping messages; a real host's scripts return to the host instead.
host.run_until(function() return waiting == 0 end, 30000)
for i, path in ipairs(files) do
  local outcome = outcomes[i] or {why = "no answer in time for " .. path}
  print(outcome.link or ("no link: " .. outcome.why))
end
