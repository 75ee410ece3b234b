-- every_callback_hears.lua FILE OTHER_FILE: two queries at once show how answers reach callbacks.
local addin = _G["Velquin.Addin.Hollet"]
local heard = {}

local function listener(name)
  return function(cookie, failed, link)
    heard[#heard + 1] = ("%s heard the answer for cookie %d (failed = %d)"):format(name, cookie, failed)
  end
end

-- Each query asks for the current file's CID when it is started.
addin:calc_file_cid(arg[1])
local first = addin:start_query_url(listener("first"))
addin:calc_file_cid(arg[2])
local second = addin:start_query_url(listener("second"))
print(("first query: cookie %d, second query: cookie %d"):format(first, second))

-- Two answers come. Both callbacks hear the first one to arrive; after it only the latest
-- registration ("second") is removed, so "first" alone hears the other answer.
host.run_until(function() return #heard == 3 end, 20000)
table.sort(heard)
for _, line in ipairs(heard) do print(line) end
