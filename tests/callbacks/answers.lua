-- Callbacks that cancel from within their call, reached by real answers: every query fails
-- (ZQ_QUERY_SERVER names a closed port on 127.0.0.1), so each answer is (cookie, 1, "").
-- Every registered callback hears every answer; an answer, or a cancel, removes the listener of
-- its own query. Answers come in any order: what each walk saw is checked against the order in
-- which the answers came. One case per process, named by arg[1].
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]

local trace = {}
local function note(text) trace[#trace + 1] = text end

local held = require("registry").holds

-- Notes name..cookie (an error raised here would be dropped, so unexpected arguments show in the
-- note); at its first call a canceller cancels the query with the cookie `cancels`.
local function callback(name, cancels)
  local first = true
  return function(cookie, failed, link)
    note((failed == 1 and link == "" and "" or "unexpected ") .. name .. cookie)
    if cancels and first then addin:cancel(cancels) end
    first = false
  end
end

-- Starts one query per callback, in order, and pumps until no answer is left to come: each query is
-- answered or was cancelled. Gives the trace of each answer's walk by cookie and the order of the
-- answers, and checks that no callback is held any longer.
local function run(callbacks, cancelled)
  for i, f in ipairs(callbacks) do check.eq(addin:start_query_url(f), i, "cookie") end
  local order, walks = {}, {}
  local function settled()
    for _, text in ipairs(trace) do
      local cookie = tonumber(text:match("%d+$"))
      if not walks[cookie] then order[#order + 1] = cookie end
      walks[cookie] = (walks[cookie] and walks[cookie] .. " " or "") .. text
    end
    trace = {}
    for cookie = 1, #callbacks do
      if not walks[cookie] and not cancelled(order, cookie) then return false end
    end
    return true
  end
  check.truthy(host.run_until(settled, 20000), "answers came")
  host.pump(300)
  check.truthy(settled(), "still settled")
  for i, f in ipairs(callbacks) do
    if type(f) == "function" then check.truthy(not held(f), "callback " .. i .. " is let go") end
  end
  return walks, table.concat(order, " ")
end

-- Whether the query with that cookie was cancelled before it was answered, given the order so far.
local function cancelled_unless_first(victim)
  return function(order, cookie) return cookie == victim and order[1] ~= victim and #order > 0 end
end

local cases = {}

-- The first cancels the second's query at its first call, under the cursor when the first answer
-- is its own; when the second is answered first, its own callback cancels the first's query.
function cases.two()
  local walks, order = run({callback("a", 2), callback("b", 1)}, function(order, cookie)
    return #order > 0 and order[1] ~= cookie
  end)
  local expected = {["1"] = {"a1"}, ["2"] = {"a2 b2"}}
  check.truthy(expected[order], "one answer heard, got " .. order)
  check.eq(walks[tonumber(order)], expected[order][1])
end

-- The second of three cancels the third's query at its first call, under the cursor unless the
-- third's answer is the first to come.
function cases.three()
  local walks, order = run({callback("a"), callback("b", 3), callback("c")}, cancelled_unless_first(3))
  local expected = {
    ["1 2"] = {[1] = "a1 b1", [2] = "b2"},
    ["2 1"] = {[2] = "a2 b2", [1] = "a1"},
    ["3 1 2"] = {[3] = "a3 b3 c3", [1] = "a1 b1", [2] = "b2"},
    ["3 2 1"] = {[3] = "a3 b3 c3", [2] = "a2 b2", [1] = "a1"},
  }
  check.truthy(expected[order], "an order of answers that cannot be: " .. order)
  for cookie = 1, 3 do check.eq(walks[cookie], expected[order][cookie], "walk " .. cookie) end
end

-- An error stops only its own callback; a value that is not a function is passed over. Each
-- callback hears the answers that come while its own query is out, its own one last. The answer
-- to the query of the value that is not a function reaches nobody once both others are answered.
function cases.error()
  local walks, order = run({function(cookie) note("e" .. cookie); error("fails") end, 42, callback("c")},
                           function(order, cookie)
    local seen = {}
    for _, c in ipairs(order) do seen[c] = true end
    return cookie == 2 and seen[1] and seen[3]
  end)
  local position, count = {}, 0
  for cookie in order:gmatch("%d+") do
    count = count + 1
    position[tonumber(cookie)] = count
  end
  -- Unheard, the second answer came after both others.
  position[2] = position[2] or count + 1
  for cookie = 1, 3 do
    local parts = {}
    if position[1] >= position[cookie] then parts[#parts + 1] = "e" .. cookie end
    if position[3] >= position[cookie] then parts[#parts + 1] = "c" .. cookie end
    check.eq(walks[cookie], parts[1] and table.concat(parts, " ") or nil, "walk " .. cookie .. " of " .. order)
  end
end

check.truthy(cases[arg[1]], "a case name")
cases[arg[1]]()
print("ok - " .. arg[1])
