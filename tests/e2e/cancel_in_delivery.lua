-- Queries cancelled by script code that runs in the middle of a delivery: a finalizer run by a
-- collection at one of the delivery's allocations, a call hook at the start of a run of calls.
-- The cancelled query is never heard again and lets go of its callback; every other query's
-- answer reaches its own callback; the host goes on. arg[4] names the case.
--
-- A scene cancels a query while another query's answer is delivered: it has several queries to
-- cancel, of which the answer delivered can be the own answer of one at most, or it gives the query
-- whose answer it means to deliver the time to be answered first. Each scene plays five rounds and
-- must have cancelled a query before that query's own answer in one of them.
local check = require "check"
local held = require("registry").holds
local addin = _G["Velquin.Addin.Hollet"]
local indexed, case = arg[1], arg[4]
local files = {indexed .. "\\sample one.bin", indexed .. "\\short.txt"}

-- A query for path whose callback is stored from the main thread, from a coroutine, or that has
-- no function at all ("nobody" listens). q.heard counts the calls its callback had, q.owns those
-- with its own cookie; q.own is the first of these, numbered in q.heard's count.
local function ask(path, from)
  check.truthy(addin:calc_file_cid(path), "a CID for " .. path)
  local q = {heard = 0, owns = 0}
  q.callback = function(cookie, failed, link)
    q.heard = q.heard + 1
    if cookie == q.cookie then
      q.owns = q.owns + 1
      q.own = q.own or {failed = failed, link = link, at = q.heard}
    end
    if q.also then q.also(q, cookie) end
  end
  if from == "coroutine" then
    coroutine.wrap(function() q.cookie = addin:start_query_url(q.callback) end)()
  elseif from == "nobody" then
    q.cookie = addin:start_query_url(nil)
    q.callback = nil
  else
    q.cookie = addin:start_query_url(q.callback)
  end
  check.truthy(q.cookie > 0, "the query for " .. path .. " was posted")
  return q
end

-- Cancels q, noting whether that came before q's own answer.
local function cancel(q)
  q.cancelled_first = q.owns == 0
  addin:cancel(q.cookie)
end

-- A handle whose finalizer cancels q.
local function handle(q)
  local h = newproxy(true)
  getmetatable(h).__gc = function() cancel(q) end
  return h
end

-- A finalizer that runs the next collection drops what holder[key] holds, which the collection
-- after that finalizes in its turn.
local function dropper(holder, key)
  local d = newproxy(true)
  getmetatable(d).__gc = function() holder[key] = nil end
  return d
end

-- Every step of the collector a full cycle, finalizers and all: any allocation point collects. The
-- collection here makes the new pause count at once, not only after the cycle under way.
local function collect_at_every_step()
  collectgarbage("setpause", 0)
  collectgarbage("setstepmul", 0)
  collectgarbage("collect")
end
local function collect_as_by_default()
  collectgarbage("setpause", 200)
  collectgarbage("setstepmul", 200)
end

-- Pumps until state[key] is true, for about 30 s at most. The loop allocates nothing, so no
-- collection runs between answers: the first one after a full collection runs inside a delivery.
local function pump_until(state, key)
  for _ = 1, 1200 do
    host.pump(25)
    if state[key] then return true end
  end
  return false
end

-- q's own answer reached its callback once, as its last call, with a link; then it was let go.
local function answered_with_link(q)
  check.eq(q.owns, 1, "its own answers")
  check.eq(q.own.at, q.heard, "its own answer as its last call")
  check.eq(q.own.failed, 0, "failed")
  check.eq(q.own.link:sub(1, 8), "brask://", "the link")
  check.truthy(not held(q.callback), "the answered query's callback let go")
end

-- q was cancelled, or answered before its finalizer ran: either way heard at most once, let go.
local function cancelled_or_answered(q)
  check.truthy(q.owns <= 1, "its own answer heard twice")
  check.truthy(not held(q.callback), "the cancelled query's callback let go")
  return q.cancelled_first and q.owns == 0
end

-- Pumps until every query of the list settled: its own answer heard, or cancelled by its finalizer
-- (the collector is stepped meanwhile, so that a dropped handle is finalized in time).
local function settle(list)
  check.truthy(host.run_until(function()
    collectgarbage("step")
    for _, q in ipairs(list) do
      if q.cancelled_first == nil and q.owns == 0 then return false end
    end
    return true
  end, 30000), "every query settled")
  host.pump(200)  -- room for a call that should not come
end

-- Scenes: each plays one round and returns the queries it means to cancel inside a delivery (one of
-- them at least is cancelled before its own answer) and those that must be answered.
local scenes = {}

-- A query that nobody listens for, given the time to be answered first; then the oldest callback's
-- query x, on the main thread; then y, whose callback sets state.heard when it hears an answer.
local function nobody_then_two(state)
  ask(files[1], "nobody")
  host.sleep(300)  -- answers are delivered in the order they finished
  local x = ask(files[2], "main")
  local y = ask(files[1], "main")
  y.also = function() state.heard = true end
  return x, y
end

-- The oldest callback stored on the main thread; the first answer is to a query asked before it
-- that nobody listens for. A finalizer run by the link's push at the start of that delivery
-- cancels the oldest callback's query.
function scenes.finalizer_at_the_start_of_a_delivery()
  local state = {}
  local x, y = nobody_then_two(state)
  local holder = {handle(x)}
  local d = dropper(holder, 1)
  collect_at_every_step()
  d = nil
  collectgarbage("collect")
  pump_until(state, "heard")
  collect_as_by_default()
  return {x}, {y}
end

-- Callbacks stored from coroutines, each after one stored on the main thread. At its first call
-- the one on the main thread makes a finalizer due; the collection after that call runs it, and it
-- makes the next query's handle due: the collection as the run on the main thread ends cancels
-- that query just before its callback would run on its own thread. Of two such pairs, the answer
-- delivered can be the own answer of one of these queries at most.
function scenes.finalizer_between_two_runs()
  local state = {heard = false}
  local targets, others = {}, {}
  for i = 1, 2 do
    local a = ask(files[1], "main")
    local b = ask(files[2], "coroutine")
    local holder = {b = handle(b)}
    holder.d = dropper(holder, "b")
    a.also = function()
      holder.d = nil
      state.heard = true
    end
    targets[i], others[i] = b, a
  end
  collect_at_every_step()
  pump_until(state, "heard")
  collect_as_by_default()
  return targets, others
end

-- A call hook on the main thread cancels the oldest callback's query when the delivery of an
-- earlier query's answer starts its run of calls there.
function scenes.hook_at_the_start_of_a_delivery()
  local state = {}
  local x, y = nobody_then_two(state)
  local pump = host.pump
  debug.sethook(function()
    local called = debug.getinfo(2, "Sf")
    if state.hooked or called.what ~= "C" or called.func == pump then return end
    state.hooked = true
    cancel(x)
  end, "c")
  pump_until(state, "heard")
  debug.sethook()
  return {x}, {y}
end

-- Three callbacks stored from coroutines; at its first call each sets a call hook on the thread it
-- runs on, which cancels its query as the next delivery starts a run there. The first two answers
-- can be the own answers of two of them at most.
function scenes.hook_on_a_callbacks_own_thread()
  local state = {}
  local targets = {}
  for i = 1, 3 do
    local b = ask(files[i % 2 + 1], "coroutine")
    local armed
    b.also = function()
      if armed ~= nil then return end
      debug.sethook(coroutine.running(), function()
        if not armed then return end
        armed = false
        cancel(b)
        state.heard = true
      end, "c")
      armed = true
    end
    targets[i] = b
  end
  pump_until(state, "heard")
  return targets, {}
end

-- Default collector settings: rounds of 40 queries, every other callback stored from a coroutine,
-- each query's handle cancels it when it is collected. Half the handles are dropped at once, as
-- soon as the queries are out; every callback's call leaves an object with a finalizer of its own
-- behind, so that the collector is at work, finalizers and all, while the answers are delivered.
local function leave_finalized_garbage() getmetatable(newproxy(true)).__gc = function() end end

local function stress(rounds)
  for round = 1, rounds do
    local queries, handles = {}, {}
    for i = 1, 40 do
      local q = ask(files[i % 2 + 1], i % 2 == 0 and "coroutine" or "main")
      q.also = leave_finalized_garbage
      queries[i], handles[i] = q, handle(q)
    end
    for i = 1, 40, 2 do handles[i] = nil end
    settle(queries)
    for i = 2, 40, 2 do answered_with_link(queries[i]) end
    for i = 1, 40, 2 do cancelled_or_answered(queries[i]) end
    handles = nil
    collectgarbage("collect")
    for _, q in ipairs(queries) do
      check.truthy(not held(q.callback), "round " .. round .. ": a callback still held")
    end
  end
  print("ok - " .. rounds .. " rounds of 40 queries")
end

if case == "stress" then
  stress(tonumber(arg[5]) or 100)
  os.exit(0)
end

local scene = scenes[case]
check.truthy(scene, "no case " .. tostring(case))
local exercised = 0
for _ = 1, 5 do
  local targets, others = scene()
  settle(others)
  settle(targets)
  for _, q in ipairs(others) do answered_with_link(q) end
  local cancelled_first = false
  for _, q in ipairs(targets) do
    cancelled_first = cancelled_or_answered(q) or cancelled_first
  end
  if cancelled_first then exercised = exercised + 1 end
  collectgarbage("collect")
end
check.truthy(exercised > 0, "no round cancelled a query before that query's own answer")
print(string.format("ok - %s: %d of 5 rounds cancelled inside a delivery", case, exercised))
