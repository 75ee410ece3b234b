-- many.lua LIST ROUNDS: shares every file named in LIST (one Windows path a line) through the
-- add-in, one at a time (each answer awaited before the next file) and all at once (every query
-- started before any answer is taken in), the two ways taking turns for ROUNDS rounds. Each
-- answer must carry a link. Prints the best time of each way and how many callback calls one
-- round of it made (every registered callback hears every answer): "one|all FILES MS CALLS".
local addin = _G["Velquin.Addin.Hollet"]
local files = {}
for line in io.lines(arg[1]) do files[#files + 1] = line end
local rounds = tonumber(arg[2] or "3")
local wait_ms = 120000

local links, calls = 0, 0
-- Starts the query for path; its own answer, with a link, counts in `links`.
local function ask(path)
  assert(addin:calc_file_cid(path), "no CID for " .. path)
  local cookie
  cookie = addin:start_query_url(function(answered, failed, link)
    calls = calls + 1
    if answered ~= cookie then return end
    assert(failed == 0 and link:sub(1, 8) == "brask://", "no link for " .. path)
    links = links + 1
  end)
  assert(cookie > 0, "the query for " .. path .. " was not posted")
end

local ways = {
  one = function()
    for i, path in ipairs(files) do
      ask(path)
      assert(host.run_until(function() return links == i end, wait_ms), "no answer for " .. path)
    end
  end,
  all = function()
    for _, path in ipairs(files) do ask(path) end
    assert(host.run_until(function() return links == #files end, wait_ms), "not every answer came")
  end,
}

-- Untimed first: the files in the page cache, and the client's workers started as all at once
-- needs them.
for _, way in pairs(ways) do
  links = 0
  way()
end

local best, made = {}, {}
for _ = 1, rounds do
  for _, name in ipairs {"one", "all"} do
    links, calls = 0, 0
    local started = host.clock()
    ways[name]()
    local ms = host.clock() - started
    best[name] = math.min(best[name] or ms, ms)
    made[name] = calls
  end
end
for _, name in ipairs {"one", "all"} do
  print(string.format("%s %d %.3f %d", name, #files, best[name], made[name]))
end
io.stdout:flush()
