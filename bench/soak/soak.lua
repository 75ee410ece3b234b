-- The soak run's host side. Arguments: SAMPLE QUERIES SAVE_PATH STATE_FOLDER [smoke]
--   SAMPLE        a file the server knows
--   QUERIES       how many queries (with a callback each) against the running server
--   SAVE_PATH     where the Save calls write
--   STATE_FOLDER  where the runner confirms a server change (see `server`)
--   smoke         every step with a few calls each and no waits for the workers to leave
-- Prints "figures: PHASE WORKING_SET PRIVATE_BYTES HANDLES SOURCES..." at the start, after warm-up,
-- after each workload and at the end, "rate: ..." lines for each workload, and "server: stop" / "server: start" when it
-- needs the runner to stop or start the query server.
local addin = _G["Velquin.Addin.Hollet"]
local sample, queries, save_path, state_folder = arg[1], tonumber(arg[2]), arg[3], arg[4]
local smoke = arg[5] == "smoke"
assert(sample and queries and save_path and state_folder and (smoke or arg[5] == nil),
       "usage: soak.lua SAMPLE QUERIES SAVE_PATH STATE_FOLDER [smoke]")

local cid_calls, save_calls, down_queries = 1000000, 10000, 10000
-- The warm-up's calls of each kind: queries up to 1,000 (at most QUERIES), CIDs, Saves, and
-- queries while the server is down and once it is back.
local warm_queries, warm_cids, warm_saves, warm_server_change = math.min(1000, queries), 10000, 100, 100
if smoke then
  cid_calls, save_calls, down_queries = 100, 10, 10
  warm_queries, warm_cids, warm_saves, warm_server_change = math.min(10, queries), 10, 2, 2
end
local answer_wait_ms = 20000

local function figures(phase)
  -- Only what is still reachable counts: the script's own garbage is not the host's growth.
  collectgarbage("collect")
  collectgarbage("collect")
  local f = assert(host.process_figures())
  print(string.format("figures: %s %.0f %.0f %d private bytes: %s, handles: %s", phase, f.working_set,
                      f.private_bytes, f.handles, f.private_bytes_source, f.handles_source))
  io.stdout:flush()
end

-- The client module's workers leave after 10 s without work, and a live one holds about 3 MiB
-- (its stack and connection state) until then. The two figures that are compared are taken once
-- the workers have left, so that growth is what stays behind, not a worker that is still running.
local worker_idle_ms = 10000
local function settle()
  if not smoke then host.pump(worker_idle_ms + 2000) end
end

-- Asks the runner to stop or start the server and waits until it says it has.
local changes = 0
local function server(action)
  changes = changes + 1
  print("server: " .. action)
  io.stdout:flush()
  local done = state_folder .. "\\" .. changes
  assert(host.run_until(function()
    local f = io.open(done, "r")
    if f then f:close() end
    return f ~= nil
  end, 60000), "the runner did not " .. action .. " the server")
end

local function timed(name, count, fn)
  local start = host.clock()
  fn(count)
  local ms = host.clock() - start
  print(string.format("rate: %s %d calls %.0f ms %.1f us/call", name, count, ms, ms * 1000 / math.max(count, 1)))
  io.stdout:flush()
end

local cid = assert(addin:calc_file_cid(sample), "no CID for the sample")

-- One query after another, each with a callback of its own; every answer must be as expected.
local function ask(count, want_failed)
  for i = 1, count do
    local answer
    local cookie
    cookie = addin:start_query_url(function(c, failed, link)
      if c == cookie then answer = {failed, link} end
    end)
    assert(cookie and cookie > 0, "query " .. i .. " was not posted")
    assert(host.run_until(function() return answer ~= nil end, answer_wait_ms), "no answer for query " .. i)
    assert(answer[1] == want_failed, string.format("query %d: failed is %s", i, tostring(answer[1])))
    if want_failed == 0 then
      assert(answer[2]:sub(1, 8) == "brask://", "query " .. i .. " gave no link")
    else
      assert(answer[2] == "", "query " .. i .. " gave a link from a server that is down")
    end
  end
end

local function cids(count)
  for i = 1, count do
    if addin:calc_file_cid(sample) ~= cid then error("calc_file_cid call " .. i .. " gave another CID") end
  end
end

local lines = {}
for i = 1, 100 do
  lines[i] = (i % 2 == 0) and string.format("第%d行：下载文件名称与路径", i)
                          or string.format("line %d, C:\\Downloads\\file-%d.txt", i, i)
end
local function saves(count)
  for i = 1, count do
    if addin:Save(save_path, lines) ~= 1 then error("Save call " .. i .. " failed") end
  end
end

figures("start")

-- Warm-up: every path once and then some, so that caches, pools and lazily built objects of the
-- host, the add-in, the client libraries and Wine exist before the figures that count.
ask(warm_queries, 0)
cids(warm_cids)
saves(warm_saves)
server("stop")
ask(warm_server_change, 1)
server("start")
ask(warm_server_change, 0)
settle()
figures("warm")

-- Figures after each workload too, so that growth can be put down to one of them.
timed("query", queries, function(n) ask(n, 0) end)
figures("queries")
timed("calc_file_cid", cid_calls, cids)
figures("cids")
timed("Save of 100 lines", save_calls, saves)
figures("saves")
server("stop")
timed("query to a server that is down", down_queries, function(n) ask(n, 1) end)
figures("down")
settle()
figures("end")
