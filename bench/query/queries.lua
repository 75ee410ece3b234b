-- 1,000 sequential queries through the add-in: prints one line of figures (count, total ms,
-- p50 ms, p99 ms) and the file's CID, which the native client then asks for.
-- arg[1]: a file the server knows; arg[2]: how many queries.
local addin = _G["Velquin.Addin.Hollet"]
local count = tonumber(arg[2] or "1000")
local cid = assert(addin:calc_file_cid(arg[1]), "cannot read " .. arg[1])

local times = {}
local answered
local function on_answer(_, failed) answered = failed end

local started = host.clock()
for i = 1, count do
  answered = nil
  local t0 = host.clock()
  local cookie = addin:start_query_url(on_answer)
  assert(cookie > 0, "the query was not posted")
  assert(host.run_until(function() return answered ~= nil end, 10000), "no answer")
  assert(answered == 0, "the query failed")
  times[i] = host.clock() - t0
end
local total = host.clock() - started

table.sort(times)
local function at(p) return times[math.max(1, math.ceil(p * count))] end
print(string.format("%d %.3f %.3f %.3f %s", count, total, at(0.50), at(0.99), cid))
