-- every_callback_hears.lua FILE OTHER_FILE: two queries at once show how answers reach callbacks.
local addin = _G["Velquin.Addin.Hollet"]
local heard = {}
local cookies = {}

local function listener(name)
  return function(cookie, failed, link)
    local line = ("%s heard the answer for cookie %d (failed = %d)"):format(name, cookie, failed)
    if cookie == cookies[name] then line = line .. ", its own answer: let go now" end
    heard[#heard + 1] = line
  end
end

-- Each query asks for the file that is current when it is started, and remembers it.
addin:calc_file_cid(arg[1])
cookies.first = addin:start_query_url(listener("first"))
addin:calc_file_cid(arg[2])
cookies.second = addin:start_query_url(listener("second"))
print(("first query: cookie %d, second query: cookie %d"):format(cookies.first, cookies.second))

-- Two answers come. Both callbacks hear the first one to arrive; that answer lets go of its own
-- query's callback, so the other answer reaches the other callback alone.
host.run_until(function() return #heard == 3 end, 20000)
host.pump(200)
for _, line in ipairs(heard) do print(line) end
